/*
 * Tests Config and its file format: constructor defaults against those set by init, and a saved
 * file read back into a reset record. It also checks limits applied to values as they are read,
 * and that missing or malformed files change nothing; one test runs a preset rescan. The shared
 * config and presetsstore objects are reset around every test. Files are written into a temporary
 * folder that each test owns.
 */
#include <gtest/gtest.h>

#include "audio/fx/misc/Config.h"
#include "audio/fx/misc/PresetsStore.h"
#include "foundation/Print.h"
#include "support/TempFolder.h"

#include <cstdio>
#include <string>

namespace {

class ConfigTest : public testing::Test {
protected:
    // Resetting the global config before and after keeps settings from one test out of the next.
    void SetUp() override { config.reset(); }
    void TearDown() override {
        config.reset();
        // presetsstore is reset too, since one test rescans presets into it.
        presetsstore.reset();
    }

    // A configuration file holding only the given "par" elements.
    std::string configFile(const std::string& pars) {
        // The file carries the default configuration name and wraps the given elements in the root
        // and CONFIGURATION elements; the returned string is the written file's path.
        return folder
            .write("quoltfxXML.cfg", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QuoltFX-data>\n<CONFIGURATION>\n" +
                                         pars + "</CONFIGURATION>\n</QuoltFX-data>\n")
            .string();
    }

    StdoutCapture capture;  // reads print trace lines
    TempFolder folder;
};

}  // namespace

TEST_F(ConfigTest, ConstructionAndInitDefaults) {
    // Construction sets numeric defaults but leaves every text field null.
    Config fresh;
    EXPECT_EQ(fresh.settings.sampleRate, 48000);
    EXPECT_EQ(fresh.settings.soundBufferSize, 256);
    EXPECT_EQ(fresh.settings.oscilSize, 4096);
    EXPECT_EQ(fresh.settings.gzipCompression, 3);
    EXPECT_EQ(fresh.settings.interpolation, 1);
    EXPECT_EQ(fresh.settings.virtualKeyboardLayout, 1);
    EXPECT_EQ(fresh.settings.dumpFile, nullptr);
    EXPECT_EQ(fresh.settings.presetRoots[0], nullptr);

    // init replaces some numbers, for example buffer and oscillator sizes of 512, and makes the
    // text buffers.
    fresh.init();
    EXPECT_EQ(fresh.settings.soundBufferSize, 512);
    EXPECT_EQ(fresh.settings.oscilSize, 512);
    EXPECT_EQ(fresh.settings.dumpAppend, 1);
    EXPECT_EQ(fresh.settings.interpolation, 0);
    EXPECT_EQ(fresh.settings.checkPadEngine, 1);
    EXPECT_STREQ(fresh.settings.dumpFile, "quoltfx_dump.txt");
    EXPECT_STREQ(fresh.settings.currentBank, "/QFX/banks");
    EXPECT_STREQ(fresh.settings.bankRoots[1], "/banks");
    EXPECT_STREQ(fresh.settings.presetRoots[0], "./");
    EXPECT_STREQ(fresh.settings.presetRoots[2], "presets");
    EXPECT_EQ(fresh.settings.presetRoots[3], nullptr);

    char name[32];
    // Writes the name into the caller's buffer, bounded by the size given.
    fresh.getConfigFileName(name, sizeof name);
    EXPECT_STREQ(name, "quoltfxXML.cfg");
}

TEST_F(ConfigTest, NoPresetFolderAfterConstruction) {
    // With construction-state settings, which hold no preset folders, a rescan leaves the first
    // preset without a file name.
    presetsstore.rescanPresets("Peffect");
    EXPECT_EQ(presetsstore.presets[0].fileName, nullptr);
}

TEST_F(ConfigTest, SavedConfigurationReadsBack) {
    config.init();
    config.settings.sampleRate = 96000;
    config.settings.swapStereo = 1;
    config.settings.gzipCompression = 7;
    config.settings.userInterfaceMode = 2;
    // After init, dumpFile is a buffer of kTextSize characters, so it can be written in place.
    std::snprintf(config.settings.dumpFile, Config::kTextSize, "%s", "dump here.txt");
    config.clearbankrootdirlist();
    config.settings.bankRoots[0] = new char[Config::kTextSize]();
    // Only slots 0 and 5 exist after clearing; slot 0 stays empty, to show that empty text is
    // still saved.
    config.settings.bankRoots[5] = new char[Config::kTextSize]();
    std::snprintf(config.settings.bankRoots[5], Config::kTextSize, "%s", "/five");
    const std::string path = (folder.path() / "saved.cfg").string();
    config.saveConfig(path.c_str());
    EXPECT_EQ(config.settings.gzipCompression, 7);  // saving leaves the level alone

    const std::string text = readFile(path);
    EXPECT_EQ(text.rfind("<?xml", 0), 0u) << "saved as plain text";
    EXPECT_NE(text.find("<BANKROOT id=\"0\">"), std::string::npos);
    EXPECT_NE(text.find("<BANKROOT id=\"5\">\n<string name=\"bank_root\">/five</string>"), std::string::npos);
    // Each non-null bank root is written under its own id, and null slots such as 1 are left out.
    EXPECT_EQ(text.find("<BANKROOT id=\"1\">"), std::string::npos);
    EXPECT_NE(text.find("<par name=\"gzip_compression\" value=\"7\" />"), std::string::npos);

    config.reset();
    config.readConfig(path.c_str());  // buffers are made where init() never ran
    EXPECT_EQ(config.settings.sampleRate, 96000);
    EXPECT_EQ(config.settings.swapStereo, 1);
    EXPECT_EQ(config.settings.gzipCompression, 7);
    EXPECT_EQ(config.settings.userInterfaceMode, 2);
    // 512 comes back from the file, where init had placed it before saving.
    EXPECT_EQ(config.settings.oscilSize, 512);
    EXPECT_STREQ(config.settings.dumpFile, "dump here.txt");
    EXPECT_STREQ(config.settings.currentBank, "/QFX/banks");
    EXPECT_STREQ(config.settings.bankRoots[5], "/five");
    EXPECT_STREQ(config.settings.bankRoots[0], "");
    // Slots absent from the file remain null after reading.
    EXPECT_EQ(config.settings.bankRoots[1], nullptr);
    EXPECT_STREQ(config.settings.presetRoots[1], "/presets");

    config.readConfig(path.c_str());  // replaces the folder texts without losing the old ones
    EXPECT_STREQ(config.settings.bankRoots[5], "/five");
}

TEST_F(ConfigTest, ReadValuesAreLimited) {
    struct Case {
        const char* name;
        const char* key;
        int value;
        // A member pointer lets one loop check a different field per case.
        int Config::Settings::*field;
        int expected;
    } cases[] = {
        {"oscil size raised to a power of two", "oscil_size", 1000, &Config::Settings::oscilSize, 1024},
        {"oscil size power of two stays", "oscil_size", 4096, &Config::Settings::oscilSize, 4096},
        {"oscil size above a power of two", "oscil_size", 4097, &Config::Settings::oscilSize, 8192},
        {"oscil size lower limit", "oscil_size", 100, &Config::Settings::oscilSize, 256},
        {"oscil size upper limit", "oscil_size", 200000, &Config::Settings::oscilSize, 131072},
        {"sample rate lower limit", "sample_rate", 2000, &Config::Settings::sampleRate, 4000},
        {"keyboard layout upper limit", "virtual_keyboard_layout", 50, &Config::Settings::virtualKeyboardLayout, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config.reset();
        // Each case starts from init's values, so every key absent from the file should keep them.
        config.init();
        const std::string path =
            configFile("<par name=\"" + std::string(c.key) + "\" value=\"" + std::to_string(c.value) + "\"/>\n");
        config.readConfig(path.c_str());
        EXPECT_EQ(config.settings.*c.field, c.expected);
        EXPECT_STREQ(config.settings.dumpFile, "quoltfx_dump.txt") << "missing keys keep their values";
        EXPECT_EQ(config.settings.soundBufferSize, 512);
    }
}

TEST_F(ConfigTest, UnreadableFileLeavesTheRecord) {
    config.init();
    // 1000 is no power of two, so it surviving shows that no reading or limiting took place.
    config.settings.oscilSize = 1000;
    config.readConfig((folder.path() / "missing.cfg").c_str());
    // The closing tag does not match the opening one, so the document cannot be parsed.
    config.readConfig(folder.write("bad.cfg", "<a></b>").c_str());
    EXPECT_EQ(config.settings.oscilSize, 1000);
    EXPECT_STREQ(config.settings.presetRoots[0], "./");
}
