/*
 * Holds the engine settings in the global `config` and moves them to and from an XML document
 * under a CONFIGURATION branch. Text settings are kTextSize-byte heap buffers owned by the record
 * and freed by `release`, `reset` and the destructor. Folder lists use their array index as the
 * branch id. `readConfig` reads the integers through a table of pointers to members with limits
 * for each key, then rounds the oscillator size up to a power of two. The constructor and `init`
 * give different defaults.
 */
#include "audio/fx/misc/Config.h"

#include "audio/fx/misc/XMLwrapper.h"
#include "foundation/FileIO.h"
#include "foundation/Print.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

Config config;

namespace {

// Returns a zero-filled buffer of kTextSize bytes; longer text is cut to kTextSize - 1 characters.
char* newText(const char* text) {
    char* buffer = new char[Config::kTextSize]();
    std::snprintf(buffer, Config::kTextSize, "%s", text);
    return buffer;
}

// Frees the buffer and nulls the pointer, so a second release or a later delete[] does nothing.
void release(char*& text) {
    delete[] text;
    text = nullptr;
}

// Integer keys with their read limits, in the record's order.
struct IntegerKey {
    const char* key;
    int Config::Settings::*field;
    int min, max;
};

// Each key is read with its own min and max, and the current field value is passed as the default.
const IntegerKey kIntegerKeys[] = {
    {"sample_rate", &Config::Settings::sampleRate, 4000, 1024000},
    {"sound_buffer_size", &Config::Settings::soundBufferSize, 16, 8192},
    {"oscil_size", &Config::Settings::oscilSize, 256, 131072},
    {"swap_stereo", &Config::Settings::swapStereo, 0, 1},
    {"bank_window_auto_close", &Config::Settings::bankWindowAutoClose, 0, 1},
    {"dump_notes_to_file", &Config::Settings::dumpNotesToFile, 0, 1},
    {"dump_append", &Config::Settings::dumpAppend, 0, 1},
    {"gzip_compression", &Config::Settings::gzipCompression, 0, 9},
    {"interpolation", &Config::Settings::interpolation, 0, 1},
    {"check_pad_engine", &Config::Settings::checkPadEngine, 0, 1},
    {"user_interface_mode", &Config::Settings::userInterfaceMode, 0, 2},
    {"virtual_keyboard_layout", &Config::Settings::virtualKeyboardLayout, 0, 10},
};

// Reads the "string" key into text, making the buffer when there is none yet; a key the
// file lacks keeps the current text.
void readText(XMLwrapper& xml, const char* key, char*& text) {
    if (!text) text = new char[Config::kTextSize]();
    char read[Config::kTextSize];
    xml.getParameter_String(key, read, Config::kTextSize);
    if (xml.node) std::memcpy(text, read, Config::kTextSize);
}

// Reads branch `branch` id n's "string" key into every folder entry found.
void readFolders(XMLwrapper& xml, const char* branch, const char* key, char** folders) {
    for (int n = 0; n < Config::kMaxFolders; ++n) {
        // Ids missing from the file are skipped, so those entries keep their current folder.
        if (!xml.enterBranch(branch, n)) continue;
        char* folder = new char[Config::kTextSize]();
        xml.getParameter_String(key, folder, Config::kTextSize);
        delete[] folders[n];  // the entry it replaces
        folders[n] = folder;
        xml.exitBranch();
    }
}

void writeFolders(XMLwrapper& xml, const char* branch, const char* key, char** folders) {
    for (int n = 0; n < Config::kMaxFolders; ++n) {
        // Null entries write nothing, and each written branch keeps id n, so gaps in the list
        // survive a save and a read.
        if (!folders[n]) continue;
        xml.beginBranch(branch, n);
        xml.addParameter_String(key, folders[n]);
        xml.endBranch();
    }
}

}  // namespace

// These construction defaults differ from `init`: buffer 256 vs 512, oscillator 4096 vs 512,
// dump_append 0 vs 1, interpolation 1 vs 0, and check_pad_engine 0 vs 1.
Config::Settings::Settings()
    // clang-format off
    : sampleRate(48000), soundBufferSize(256), oscilSize(4096), swapStereo(0),
      bankWindowAutoClose(0), dumpNotesToFile(0), dumpAppend(0), gzipCompression(3),
      interpolation(1), dumpFile(nullptr), bankRoots{}, currentBank(nullptr), presetRoots{},
      checkPadEngine(0), userInterfaceMode(0), virtualKeyboardLayout(1)
{
}
// clang-format on

Config::Config() = default;

Config::~Config() { reset(); }

// The texts are released first, because assigning a fresh Settings only nulls the pointers and
// would drop the buffers without freeing them.
void Config::reset() {
    release(settings.dumpFile);
    release(settings.currentBank);
    clearbankrootdirlist();
    clearpresetsdirlist();
    settings = Settings();
}

void Config::init() {
    settings.sampleRate = 48000;
    settings.soundBufferSize = 512;
    settings.oscilSize = 512;
    settings.swapStereo = 0;
    settings.bankWindowAutoClose = 0;
    settings.dumpNotesToFile = 0;
    settings.dumpAppend = 1;
    settings.gzipCompression = 3;
    settings.interpolation = 0;
    settings.checkPadEngine = 1;
    settings.userInterfaceMode = 0;
    settings.virtualKeyboardLayout = 1;

    // Both texts are replaced and their old buffers freed, so calling `init` again does not pile
    // up buffers.
    delete[] settings.dumpFile;
    settings.dumpFile = newText("quoltfx_dump.txt");
    delete[] settings.currentBank;
    settings.currentBank = newText("/QFX/banks");

    // A root list is filled only when its entry 0 is empty, so folders already read or set
    // survive.
    if (!settings.bankRoots[0]) {
        settings.bankRoots[0] = newText("./");
        settings.bankRoots[1] = newText("/banks");
        settings.bankRoots[2] = newText("banks");
    }
    if (!settings.presetRoots[0]) {
        settings.presetRoots[0] = newText("./");
        settings.presetRoots[1] = newText("/presets");
        settings.presetRoots[2] = newText("presets");
    }
}

void Config::save() {
    char name[kTextSize];
    getConfigFileName(name, kTextSize);
    saveConfig(name);
}

void Config::getConfigFileName(char* buffer, int size) {
    // Always writes the fixed name, cut to fit `size`; a null buffer or a size of 0 or less writes
    // nothing.
    if (buffer && size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", "quoltfxXML.cfg");
}

void Config::saveConfig(const char* path) {
    XMLwrapper xml;
    xml.beginBranch("CONFIGURATION");
    xml.addParameter_Int("sample_rate", settings.sampleRate);
    xml.addParameter_Int("sound_buffer_size", settings.soundBufferSize);
    xml.addParameter_Int("oscil_size", settings.oscilSize);
    xml.addParameter_Int("swap_stereo", settings.swapStereo);
    xml.addParameter_Int("bank_window_auto_close", settings.bankWindowAutoClose);
    xml.addParameter_Int("dump_notes_to_file", settings.dumpNotesToFile);
    xml.addParameter_Int("dump_append", settings.dumpAppend);
    xml.addParameter_String("dump_file", settings.dumpFile);
    xml.addParameter_Int("gzip_compression", settings.gzipCompression);
    xml.addParameter_Int("check_pad_engine", settings.checkPadEngine);
    xml.addParameter_String("bank_current", settings.currentBank);
    xml.addParameter_Int("user_interface_mode", settings.userInterfaceMode);
    xml.addParameter_Int("virtual_keyboard_layout", settings.virtualKeyboardLayout);
    writeFolders(xml, "BANKROOT", "bank_root", settings.bankRoots);
    writeFolders(xml, "PRESETSROOT", "presets_root", settings.presetRoots);
    xml.addParameter_Int("interpolation", settings.interpolation);
    xml.endBranch();
    // Documents are always saved as plain text; the compression setting stays as it is.
    if (xml.saveXMLfile(path) != 0)
        stdoutPrintf("Config: could not save the configuration to %s: %s\n", path ? path : "(no file)",
                     describeWriteError(errno).c_str());
}

void Config::readConfig(const char* path) {
    XMLwrapper xml;
    // A file that fails to load leaves every setting as it was, the oscillator size included.
    if (xml.loadXMLfile(path) < 0) return;
    if (xml.enterBranch("CONFIGURATION")) {
        for (const IntegerKey& k : kIntegerKeys)
            settings.*k.field = xml.getParameter(k.key, settings.*k.field, k.min, k.max);
        readText(xml, "dump_file", settings.dumpFile);
        readText(xml, "bank_current", settings.currentBank);
        readFolders(xml, "BANKROOT", "bank_root", settings.bankRoots);
        readFolders(xml, "PRESETSROOT", "presets_root", settings.presetRoots);
        xml.exitBranch();
    }
    // Raised to the next power of two in integers: the logarithm form lands on 2^k itself
    // for 2^k + 1 wherever log(2^k) / log(2) comes out exact.
    int size = 1;
    while (size < settings.oscilSize && size < (1 << 30)) size <<= 1;
    // For example, 1000 becomes 1024, 1024 stays, and 4097 becomes 8192. The 2^30 cap keeps the
    // shift from overflowing int, and a size of 1 or less becomes 1.
    settings.oscilSize = size;
}

void Config::clearbankrootdirlist() {
    // Frees every bank root and leaves each entry null.
    for (char*& folder : settings.bankRoots) release(folder);
}

void Config::clearpresetsdirlist() {
    for (char*& folder : settings.presetRoots) release(folder);
}
