/*
 * Implements the clipboard and the preset list on top of XMLwrapper documents. copyClipboard keeps
 * the document's text and pasteClipboard parses it back. rescanPresets fills the fixed table with
 * heap texts that clearpresets frees. pastePreset and deletePreset address that table by 1-based
 * number through entry(). copyPreset writes only to the first configured folder, while
 * rescanPresets reads all of them.
 */
#include "audio/fx/misc/PresetsStore.h"

#include "audio/fx/misc/Config.h"
#include "audio/fx/misc/XMLwrapper.h"
#include "foundation/FileIO.h"
#include "foundation/Print.h"

#include <dirent.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

// constinit together with the constexpr constructor makes the global ready before any dynamic
// initialiser runs.
constinit PresetsStore presetsstore;

namespace {

// The texts are zero-filled and sized kTextSize, the bound every snprintf into them uses.
char* newText() { return new char[PresetsStore::kTextSize](); }

// Both slash kinds count, so a folder given with either one gets no second separator.
bool endsWithSeparator(const char* folder) {
    const size_t n = std::strlen(folder);
    return n > 0 && (folder[n - 1] == '/' || folder[n - 1] == '\\');
}

}  // namespace

PresetsStore::~PresetsStore() {
    std::free(clipboardData);
    clipboardData = nullptr;
    clearpresets();
}

// The pointers are nulled after freeing, so a second call or the destructor frees nothing twice.
void PresetsStore::clearpresets() {
    for (Entry& e : presets) {
        delete[] e.fileName;
        delete[] e.presetName;
        e.fileName = e.presetName = nullptr;
    }
}

void PresetsStore::reset() {
    std::free(clipboardData);
    clipboardData = nullptr;
    clipboardType[0] = '\0';
    clearpresets();
}

void PresetsStore::copyClipboard(XMLwrapper* xml, const char* type) {
    // A null type is stored as empty. The old document is freed and replaced; if getXMLdata
    // returns null, the clipboard is left empty and pasteClipboard fails.
    std::snprintf(clipboardType, sizeof clipboardType, "%s", type ? type : "");
    std::free(clipboardData);
    clipboardData = xml->getXMLdata();
}

bool PresetsStore::pasteClipboard(XMLwrapper* xml) {
    if (!clipboardData) return false;
    xml->putXMLdata(clipboardData);
    return true;
}

bool PresetsStore::checkClipboardType(const char* type) {
    if (!type) return false;
    // Any two types containing "Plfo" match, with or without the section "n"; all other types must
    // match exactly.
    if (std::strstr(type, "Plfo") && std::strstr(clipboardType, "Plfo")) return true;
    return std::strcmp(type, clipboardType) == 0;
}

void PresetsStore::rescanPresets(const char* type) {
    clearpresets();
    char suffix[64];
    // For example, type "Pabc" gives ".Pabc.xpz". The preset name is the file name up to where the
    // suffix is found, so "Warm.Pabc.xpz" lists as "Warm".
    std::snprintf(suffix, sizeof suffix, ".%s.xpz", type ? type : "");

    // k counts filled entries across all folders, so the table holds at most kMaxPresets files in
    // total.
    int k = 0;
    for (const char* folder : config.settings.presetRoots) {
        if (!folder) continue;
        DIR* dir = opendir(folder);
        if (!dir) continue;
        const char* separator = endsWithSeparator(folder) ? "" : "/";
        while (dirent* item = readdir(dir)) {
            const char* found = std::strstr(item->d_name, suffix);
            if (!found) continue;
            presets[k].fileName = newText();
            presets[k].presetName = newText();
            std::snprintf(presets[k].fileName, kTextSize, "%s%s%s", folder, separator, item->d_name);
            std::snprintf(presets[k].presetName, kTextSize, "%.*s", static_cast<int>(found - item->d_name),
                          item->d_name);
            if (++k >= kMaxPresets) {
                closedir(dir);
                return;  // the list stays in the order found
            }
        }
        closedir(dir);
    }

    // This is an exchange sort over the whole table. Null entries fail the test and are never
    // moved, and the filled entries sit at the front, so those end up ordered by name, ignoring
    // case.
    for (int i = 0; i < kMaxPresets - 1; ++i)
        for (int j = i + 1; j < kMaxPresets; ++j)
            if (presets[i].presetName && presets[j].presetName &&
                strcasecmp(presets[j].presetName, presets[i].presetName) < 0)
                std::swap(presets[i], presets[j]);
}

void PresetsStore::copyPreset(XMLwrapper* xml, const char* type, const char* name) {
    const char* folder = config.settings.presetRoots[0];
    if (!folder || !name) return;
    // Only digits, letters, "-" and blanks reach the file name: no separators, no "..".
    char cleaned[kTextSize];
    std::snprintf(cleaned, sizeof cleaned, "%s", name);
    // For example, "a/b.c" becomes "a_b_c".
    for (char* c = cleaned; *c; ++c) {
        const unsigned char b = static_cast<unsigned char>(*c);
        const bool keep =
            (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '-' || b == ' ';
        if (!keep) *c = '_';
    }
    char path[kTextSize];
    // For example, folder "/p", name "Warm" and type "Pabc" give "/p/Warm.Pabc.xpz".
    const int n = std::snprintf(path, sizeof path, "%s%s%s.%s.xpz", folder, endsWithSeparator(folder) ? "" : "/",
                                cleaned, type ? type : "");
    // A cut path would name another file than the preset's.
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return;
    if (xml->saveXMLfile(path) != 0)
        stdoutPrintf("PresetsStore: could not save the preset to %s: %s\n", path, describeWriteError(errno).c_str());
}

PresetsStore::Entry* PresetsStore::entry(int number) {
    // Numbers are 1-based: 1 is presets[0] and 1000 is presets[999]. An entry the last rescan did
    // not fill gives null.
    if (number < 1 || number > kMaxPresets) return nullptr;
    Entry* e = &presets[number - 1];
    return e->fileName ? e : nullptr;
}

bool PresetsStore::pastePreset(XMLwrapper* xml, int number) {
    Entry* e = entry(number);
    // loadXMLfile returns 0 on success and a negative code on failure, so >= 0 means a parsed
    // document.
    return e && xml->loadXMLfile(e->fileName) >= 0;
}

void PresetsStore::deletePreset(int number) {
    if (Entry* e = entry(number)) std::remove(e->fileName);
}
