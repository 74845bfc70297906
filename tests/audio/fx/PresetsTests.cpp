/*
 * Tests the Presets base class and the global presetsstore through the small Knobs subclass.
 * Covered are clipboard copy and paste of whole objects and of single sections, saving named
 * presets as files in a configured preset folder, and rescanning folders into a sorted list.
 * Presets are pasted and deleted by 1-based number. The global config and presetsstore are reset
 * before and after each test, so no list, clipboard or folder setting carries over. Printed store
 * messages are read through stdout capture, and each test gets its own temporary folder.
 */
#include <gtest/gtest.h>

#include "audio/fx/misc/Config.h"
#include "audio/fx/misc/Presets.h"
#include "audio/fx/misc/XMLwrapper.h"
#include "foundation/Print.h"
#include "support/TempFolder.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// A saveable object with two whole-object values and three sections.
struct Knobs : Presets {
    // The type string decides both the clipboard type and the file suffix that copy uses.
    explicit Knobs(const char* type) { setpresettype(type); }

    void add2XML(XMLwrapper* xml) override {
        xml->addParameter_Int("a", a);
        xml->addParameter_Int("b", b);
    }
    void getFromXML(XMLwrapper* xml) override {
        // On load a missing key falls back to the current value, so absent data leaves the field
        // unchanged.
        a = xml->getParameter_Int("a", a);
        b = xml->getParameter_Int("b", b);
    }
    void defaults() override { a = b = 0; }
    // Section save and load touch only slot n, chosen via setElement.
    void add2XMLsection(XMLwrapper* xml, int n) override { xml->addParameter_Int("s", section[n]); }
    void getFromXMLsection(XMLwrapper* xml, int n) override { section[n] = xml->getParameter_Int("s", section[n]); }
    void defaults(int n) override { section[n] = 0; }

    int a = 0, b = 0;
    int section[3] = {};
};

class PresetsTest : public testing::Test {
protected:
    void SetUp() override {
        presetsstore.reset();
        config.reset();
    }
    void TearDown() override {
        presetsstore.reset();
        config.reset();
    }

    // Gives root slot index a zero-filled buffer of Config::kTextSize holding the folder path;
    // snprintf truncates longer paths to fit.
    void usePresetFolder(const std::filesystem::path& folder, int index = 0) {
        delete[] config.settings.presetRoots[index];
        config.settings.presetRoots[index] = new char[Config::kTextSize]();
        std::snprintf(config.settings.presetRoots[index], Config::kTextSize, "%s", folder.c_str());
    }

    // number is 1-based as the tests use it; an entry with no presetName is an empty list slot and
    // reads "(none)".
    std::string name(int number) const {
        const char* n = presetsstore.presets[number - 1].presetName;
        return n ? n : "(none)";
    }

    StdoutCapture capture;  // reads print trace lines
    TempFolder folder;
};

}  // namespace

// copy(nullptr) goes to the clipboard rather than a file and records the object's type. paste(0)
// reads the clipboard, but only when that type matches; an empty clipboard changes nothing.
TEST_F(PresetsTest, ClipboardCopyAndPaste) {
    Knobs source("Peffect"), target("Peffect"), filter("Pfilter");
    source.a = 11;
    source.b = 22;
    target.paste(0);  // empty clipboard
    EXPECT_EQ(target.a, 0);

    source.copy(nullptr);
    EXPECT_STREQ(presetsstore.clipboardType, "Peffect");
    EXPECT_TRUE(target.checkClipboardType());
    // b is changed so that the paste visibly overwrites it with 22.
    target.b = 99;
    target.paste(0);
    EXPECT_EQ(target.a, 11);
    EXPECT_EQ(target.b, 22);

    filter.a = 5;
    EXPECT_FALSE(filter.checkClipboardType());
    filter.paste(0);
    EXPECT_EQ(filter.a, 5);
}

TEST_F(PresetsTest, LfoTypesShareTheClipboard) {
    // A fresh store accepts the empty type.
    EXPECT_TRUE(presetsstore.checkClipboardType(""));
    Knobs first("PlfoAmp"), second("PlfoFreq");
    first.a = 3;
    first.copy(nullptr);
    // Both LFO types copy as Plfo, so amplitude and frequency LFO data paste into each other.
    EXPECT_STREQ(presetsstore.clipboardType, "Plfo");
    EXPECT_TRUE(second.checkClipboardType());
    second.paste(0);
    EXPECT_EQ(second.a, 3);
    // A type that merely contains Plfo also matches, so the check is by containment, not by
    // prefix.
    EXPECT_TRUE(presetsstore.checkClipboardType("xPlfoy"));
}

TEST_F(PresetsTest, SectionCopyUsesItsOwnType) {
    Knobs source("Peffect"), target("Peffect");
    source.section[2] = 77;
    source.a = 1;
    // setElement picks one section for the next copy: it is stored under the type plus "n", and
    // element returns to -1 afterwards.
    source.setElement(2);
    source.copy(nullptr);
    EXPECT_EQ(source.element, -1);
    EXPECT_STREQ(presetsstore.clipboardType, "Peffectn");

    target.paste(0);  // whole-object type does not match
    EXPECT_EQ(target.a, 0);
    // Selecting the same section makes the paste match "Peffectn" and fill only section[2]; a
    // stays 0 and element resets again.
    target.setElement(2);
    target.paste(0);
    EXPECT_EQ(target.section[2], 77);
    EXPECT_EQ(target.a, 0);
    EXPECT_EQ(target.element, -1);
}

TEST_F(PresetsTest, NamedPresetFileNameIsCleaned) {
    Knobs knobs("Peffect");
    // Named copies save only when a preset folder is set, as <cleaned name>.<type>.xpz.
    knobs.copy("no folder");  // no preset folder configured: nothing is saved
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    struct Case {
        const char* name;
        // Slash, colon, dot and each byte of a multi-byte character become '_', while letters,
        // digits, spaces and '-' stay.
        const char* file;
    } cases[] = {
        {"my/preset:1", "my_preset_1.Peffect.xpz"},
        {"Keep - these 9", "Keep - these 9.Peffect.xpz"},
        {"../up", "___up.Peffect.xpz"},
        {"caf\xc3\xa9", "caf__.Peffect.xpz"},
    };
    // The folder is tried without and with a trailing slash, and both must put the file at the
    // same path.
    for (const char* root : {"", "/"}) {
        usePresetFolder(folder.path().string() + root);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            knobs.copy(c.name);
            const auto path = folder.path() / c.file;
            EXPECT_TRUE(std::filesystem::exists(path));
            const std::string text = readFile(path);
            EXPECT_NE(text.find("<Peffect>"), std::string::npos);
            // Each file is removed after its check, so the final emptiness check catches any stray
            // file.
            std::filesystem::remove(path);
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(PresetsTest, APresetNameTakenByAFifoIsNotWrittenAndSaysSo) {
    // A link in the preset folder to a FIFO elsewhere: refused, the FIFO stays.
    TempFolder elsewhere;
    const auto pipe = elsewhere.path() / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const auto link = folder.path() / "x.Peffect.xpz";
    std::filesystem::create_symlink(pipe, link);
    usePresetFolder(folder.path());
    // Drops output gathered before the save, so only the save's message is compared.
    capture.take();
    Knobs("Peffect").copy("x");
    // The store refuses a target that is not a regular file, prints the reason, and leaves both
    // the link and the FIFO as they were.
    EXPECT_EQ(capture.take(), "PresetsStore: could not save the preset to " + link.string() + ": not a regular file\n");
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_EQ(std::filesystem::read_symlink(link), pipe);
}

// Saves b and A into root 0, adds a foreign Pfilter file, then points root 5 at a second folder; a
// named copy still saves into root 0 while rescan reads both roots.
TEST_F(PresetsTest, RescanListsSortsPastesAndDeletes) {
    Knobs knobs("Peffect");
    usePresetFolder(folder.path());
    knobs.a = 10;
    knobs.copy("b");
    knobs.a = 20;
    knobs.copy("A");
    folder.write("c.Pfilter.xpz", "<QuoltFX-data/>");
    TempFolder second;
    usePresetFolder(second.path().string() + "/", 5);
    knobs.a = 30;
    knobs.copy("ignored");  // saved into folder 0
    second.write("a0.Peffect.xpz", "<QuoltFX-data/>");

    // Entries are sorted by name and only Peffect files are listed; fileName keeps the full path.
    knobs.rescanPresets();
    EXPECT_EQ(name(1), "A");
    EXPECT_EQ(name(2), "a0");
    EXPECT_EQ(name(3), "b");
    EXPECT_EQ(name(4), "ignored");
    EXPECT_EQ(name(5), "(none)");
    EXPECT_EQ(std::string(presetsstore.presets[0].fileName), (folder.path() / "A.Peffect.xpz").string());
    // Root 5 was set with a trailing slash, yet the stored path has a single separator.
    EXPECT_EQ(std::string(presetsstore.presets[1].fileName), (second.path() / "a0.Peffect.xpz").string());

    Knobs target("Peffect");
    // paste(n) loads list entry n from its file instead of the clipboard.
    target.paste(1);
    EXPECT_EQ(target.a, 20);
    target.paste(3);
    EXPECT_EQ(target.a, 10);
    // Entry 5 is empty and 1001 is past the list, so a keeps 10.
    target.paste(5);  // no such entry
    target.paste(1001);
    EXPECT_EQ(target.a, 10);
    XMLwrapper xml;
    EXPECT_FALSE(presetsstore.pastePreset(&xml, 0));
    EXPECT_FALSE(presetsstore.pastePreset(&xml, 1001));

    // deletePreset removes the file but not the list entry; numbers 0 and 1001 are ignored.
    knobs.deletePreset(1);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "A.Peffect.xpz"));
    EXPECT_EQ(name(1), "A");  // until the next rescan
    knobs.deletePreset(0);
    knobs.deletePreset(1001);
    knobs.rescanPresets();
    EXPECT_EQ(name(1), "a0");

    Knobs filter("Pfilter");
    // A rescan for another type rebuilds the list from scratch and shows only the Pfilter file.
    filter.rescanPresets();
    EXPECT_EQ(name(1), "c");
    EXPECT_EQ(name(2), "(none)");
}

TEST_F(PresetsTest, PasteOfAnotherTypeFileChangesNothing) {
    usePresetFolder(folder.path());
    Knobs filter("Pfilter");
    filter.a = 4;
    filter.copy("f");
    Knobs knobs("Peffect");
    // Rescans as Pfilter so entry 1 is the Pfilter file, then switches back to Peffect before
    // pasting.
    knobs.setpresettype("Pfilter");
    knobs.rescanPresets();
    knobs.setpresettype("Peffect");
    knobs.a = 8;
    knobs.paste(1);  // the file holds no "Peffect" branch
    EXPECT_EQ(knobs.a, 8);
}
