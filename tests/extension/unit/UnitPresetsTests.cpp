/*
 * Checks how the unit saves, restores and lists its state. This covers full-state dictionaries
 * passed between units, user presets written to and read from Documents/Presets/User, and files in
 * Documents/Presets offered as factory presets. Each test drives the UnitTest fixture's unit
 * inside logOf, which captures the lines the calls print, and then compares those lines with the
 * resulting parameter values. installFixturePresets puts the fixture presets in place for the
 * tests that list or select them. Refusals are checked by showing that parameter 7 keeps its
 * starting 0.33.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "UnitTestSupport.h"
#include "foundation/FileManager.h"
#include "foundation/PropertyListSerialization.h"

namespace fs = std::filesystem;

namespace {

// Prefix of the unit's own log lines; every expected line from the unit is built on it.
const std::string kName = "Quolt_Brin_Phaser_Extension_AudioUnit";

// Asks FileManager for the user's documents directory and takes the first URL; at(0) throws
// std::out_of_range if the search answers none. All preset paths in these tests hang below it.
fs::path documents() {
    const auto urls = FileManager::defaultManager()->urls(NSSearchPathDirectory::documentDirectory, userDomainMask);
    return urls.at(0).path();
}

// Copies QBP_FIXTURES/unit/Presets recursively into documents()/Presets. Without overwrite options
// fs::copy throws when a target file already exists, so each test calls it once, before adding its
// own files to that folder.
void installFixturePresets() {
    fs::create_directories(documents());
    fs::copy(fs::path(QBP_FIXTURES) / "unit" / "Presets", documents() / "Presets", fs::copy_options::recursive);
}

// Reduces presets to (number, name) pairs in the given order, so a whole listing is compared with
// one EXPECT_EQ.
std::vector<std::pair<NSInteger, std::string>> listing(const std::vector<AUAudioUnitPresetPtr>& presets) {
    std::vector<std::pair<NSInteger, std::string>> out;
    for (const auto& p : presets) out.emplace_back(p->number, p->name);
    return out;
}

}  // namespace

TEST_F(UnitTest, FullStateRoundTripsBetweenTwoInstances) {
    logOf([&] {
        unit->setParameter(7, 0.8f);
        unit->setParameter(20, -1.0f);
        unit->setParameter(0, 0.4f);
    });
    // Reading the state twice must give equal dictionaries, so taking the state changes nothing it
    // reports.
    std::optional<PlistDictionary> state, again;
    logOf([&] {
        state = unit->fullState();
        again = unit->fullState();
    });
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, *again);
    // The dictionary carries version 1 and the unit's fixed preset name, whatever the parameter
    // values.
    EXPECT_EQ(state->find("version")->integerValue(), 1);
    EXPECT_EQ(*state->find("name")->asString(), "Quolt Brin Phaser Preset");

    auto other = makeUnit();
    // A fresh unit must apply the state without any fullState error line.
    const auto log = logOf([&] { other->setFullState(state); });
    EXPECT_EQ(position(log, kName + "::fullState : ERROR"), std::string::npos);
    // Addresses 0 to 28 are the 29 parameters. Each must agree both through getParameter and
    // through the parameter tree, so applying a state updates both views.
    for (int32_t address = 0; address < 29; ++address) {
        SCOPED_TRACE(address);
        EXPECT_EQ(other->getParameter(address), unit->getParameter(address));
        EXPECT_EQ(other->parameterTree()->parameterWithAddress(AUParameterAddress(address))->value(),
                  unit->getParameter(address));
    }
}

TEST_F(UnitTest, RefusedStateChangesNothing) {
    std::optional<PlistDictionary> state;
    logOf([&] { state = unit->fullState(); });
    // A foreign subtype makes the component description mismatch. The changed param 0 value would
    // show if any part of the refused state leaked through.
    state->set("subtype", PlistValue(fourCharCode("lmtr")));
    PlistDictionary* group = state->find("group 1")->asDictionary();
    ASSERT_TRUE(group);
    group->find("param 0")->asDictionary()->set("value", PlistValue(0.99));

    // The edited state and an empty optional must both be refused in the same way.
    for (const auto& candidate : {state, std::optional<PlistDictionary>()}) {
        const auto log = logOf([&] { unit->setFullState(candidate); });
        // The kernel gets the unit's own values again, printed at once; then the queued error.
        ASSERT_GE(log.size(), 2u);
        // Every line but the last is a resent value, printed at once. They run from address 0 at
        // 0.15 to address 28 at 24, with parameter 7 sent once at 0.33.
        const std::vector<std::string> resent(log.begin(), log.end() - 1);
        EXPECT_EQ(resent.front(), "unit received parameter : address:0, value:0.150000");
        EXPECT_EQ(resent.back(), "unit received parameter : address:28, value:24.000000");
        EXPECT_EQ(count(resent, "unit received parameter : address:7, value:0.330000"), 1u);
        EXPECT_EQ(log.back(), kName + "::fullState : ERROR: The component description of the patch does not match.");
        EXPECT_EQ(unit->getParameter(7), 0.33f);
    }
}

TEST_F(UnitTest, SavedUserPresetsLoadBack) {
    logOf([&] { unit->setParameter(9, 0.9f); });
    bool saved = false;
    logOf([&] { saved = unit->savePreset("Warm"); });
    ASSERT_TRUE(saved);
    // A saved user preset lands as documents()/Presets/User/<name>.aupreset.
    EXPECT_TRUE(fs::exists(documents() / "Presets" / "User" / "Warm.aupreset"));
    // Cold is saved at 0.1, and then the value moves to 0.5, so loading Warm must bring 0.9 back.
    logOf([&] {
        unit->setParameter(9, 0.1f);
        EXPECT_TRUE(unit->savePreset("Cold"));
        unit->setParameter(9, 0.5f);
    });
    logOf([&] { EXPECT_TRUE(unit->loadPreset("Warm")); });
    EXPECT_EQ(unit->getParameter(9), 0.9f);

    // A second unit loads Cold by file URL; each unit keeps its own parameters afterwards.
    auto other = makeUnit();
    logOf([&] {
        EXPECT_TRUE(other->loadPresetFile(URL::fileURLWithPath((documents() / "Presets/User/Cold.aupreset").string())));
    });
    EXPECT_EQ(other->getParameter(9), 0.1f);
    EXPECT_EQ(unit->getParameter(9), 0.9f);  // the other unit's load stays with it

    // A name with no file fails with exactly one updateParameters line.
    auto log = logOf([&] { EXPECT_FALSE(unit->loadPreset("Nope")); });
    EXPECT_EQ(log, (std::vector<std::string>{kName + "::updateParameters() : ERROR: The preset does not exist."}));

    // The Foreign fixture carries another component description. loadPresetFile refuses it with
    // one line, and parameter 7 keeps 0.33.
    const auto foreign = URL::fileURLWithPath(std::string(QBP_FIXTURES) + "/unit/Foreign/Foreign.aupreset");
    log = logOf([&] { EXPECT_FALSE(unit->loadPresetFile(foreign)); });
    EXPECT_EQ(log, (std::vector<std::string>{
                       kName +
                       "::loadPresetFile() : ERROR: The component description of the loaded preset does not match."}));
    EXPECT_EQ(unit->getParameter(7), 0.33f);
}

TEST_F(UnitTest, PresetNamesThatCouldLeaveTheirFolderOrMakeNoFileNameAreRefused) {
    struct Case {
        std::string name, why;
    };
    // Each case is a name that saving must refuse, paired with the reason the error text must
    // give. The NUL case uses the length constructor so the byte stays inside the string. 246
    // bytes plus the 9 of ".aupreset" make 255, so 247 is one over.
    for (const Case& c :
         {Case{"", "is empty"}, Case{"   ", "is made only of blanks or invisible characters"},
          Case{"../escape", "contains \"/\""}, Case{"a/b", "contains \"/\""}, Case{".hidden", "starts with \".\""},
          Case{std::string("nul\0byte", 8), "contains a control character"},
          Case{"My \xFF\xFE Sweep", "is not UTF-8 text"}, Case{std::string(247, 'n'), "is longer than 246 bytes"}}) {
        const std::string& name = c.name;
        SCOPED_TRACE(c.why);
        NSErrorPtr saveError;
        // Both saving and loading are tried, and two lines are expected: the save refusal first,
        // then the load's.
        std::vector<std::string> log = logOf([&] {
            EXPECT_FALSE(unit->savePreset(name, &saveError));
            EXPECT_FALSE(unit->loadPreset(name));
        });
        ASSERT_TRUE(saveError);
        EXPECT_EQ(saveError->code(), NSFileWriteInvalidFileNameError);
        // The description is built as "The name " plus the reason plus a full stop.
        EXPECT_EQ(saveError->localizedDescription(), "The name " + c.why + ".");
        EXPECT_EQ(log.size(), 2u);
        EXPECT_EQ(log.at(0), kName + "::savePreset() : ERROR: The preset name '" + name + "' is not allowed.");
        NSErrorPtr error;
        // presetStateFor refuses the same names with kAudioUnitErr_InvalidFilePath.
        logOf([&] { EXPECT_FALSE(unit->presetStateFor(AUAudioUnitPreset::make(0, name), &error)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), kAudioUnitErr_InvalidFilePath);
    }
    // No refused name, including "../escape", left a file above the User folder or inside it.
    EXPECT_FALSE(fs::exists(documents() / "Presets" / "escape.aupreset"));
    const fs::path user = documents() / "Presets" / "User";
    EXPECT_TRUE(!fs::exists(user) || fs::is_empty(user));
    // The longest name that leaves room for the extension in a file name is saved.
    logOf([&] { EXPECT_TRUE(unit->savePreset(std::string(246, 'n'))); });
    EXPECT_TRUE(fs::exists(user / (std::string(246, 'n') + ".aupreset")));
}

// A name made only of blanks and invisible characters of any kind is refused for a new
// preset, but a file saved under one before that is a preset like any other: listed,
// selected, read and loaded.
TEST_F(UnitTest, NamesWithNothingVisibleAreRefusedForSavingWhileFilesSavedUnderThemStayListedAndLoad) {
    // The names are made of no-break spaces, an ideographic space, a zero-width space, and a mix
    // of blanks with a byte-order mark, a soft hyphen and a C1 control.
    const std::string spaces = "   ", noBreak = "\u00A0\u00A0", ideographic = "\u3000";
    const std::string zeroWidth = "\u200B", invisibleAmongBlanks = " \uFEFF\u00AD\u0090 ";
    const fs::path user = documents() / "Presets" / "User";
    for (const std::string& name : {spaces, noBreak, ideographic, zeroWidth, invisibleAmongBlanks}) {
        SCOPED_TRACE(name);
        NSErrorPtr error;
        const auto log = logOf([&] { EXPECT_FALSE(unit->savePreset(name, &error)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), NSFileWriteInvalidFileNameError);
        EXPECT_EQ(error->localizedDescription(), "The name is made only of blanks or invisible characters.");
        EXPECT_EQ(log, std::vector<std::string>{kName + "::savePreset() : ERROR: The preset name '" + name +
                                                "' is not allowed."});
        EXPECT_FALSE(fs::exists(user / (name + ".aupreset")));
    }

    // Files are then put in place by the file system, not by savePreset. Copies of fixture presets
    // go into User under the invisible names, and Deep Sweep is renamed to three spaces in the
    // factory folder.
    installFixturePresets();
    const fs::path folder = documents() / "Presets";
    fs::copy_file(folder / "Deep Sweep.aupreset", user / (noBreak + ".aupreset"));
    fs::copy_file(folder / "Stray Address.aupreset", user / (ideographic + ".aupreset"));
    fs::copy_file(folder / "Stray Address.aupreset", user / (zeroWidth + ".aupreset"));
    fs::rename(folder / "Deep Sweep.aupreset", folder / (spaces + ".aupreset"));
    // Loading goes by the stored name. Deep Sweep sets parameter 7 to 0.9, and Stray Address sets
    // parameter 9 to 0.7. That value is reset to 0.2 between the last two loads, so the second
    // load shows its effect.
    logOf([&] { EXPECT_TRUE(unit->loadPreset(noBreak)); });
    EXPECT_EQ(unit->getParameter(7), 0.9f);
    logOf([&] { EXPECT_TRUE(unit->loadPreset(ideographic)); });
    EXPECT_EQ(unit->getParameter(9), 0.7f);
    unit->setParameter(9, 0.2f);
    logOf([&] { EXPECT_TRUE(unit->loadPreset(zeroWidth)); });
    EXPECT_EQ(unit->getParameter(9), 0.7f);

    // A new unit lists the blank-named file first, numbered 0, and selecting it applies Deep
    // Sweep's values.
    auto other = makeUnit();
    std::optional<std::vector<AUAudioUnitPresetPtr>> presets;
    logOf([&] { presets = other->factoryPresets(); });
    ASSERT_TRUE(presets);
    EXPECT_EQ(listing(*presets),
              (std::vector<std::pair<NSInteger, std::string>>{{0, spaces}, {1, "Other Maker"}, {2, "Stray Address"}}));
    logOf([&] { other->setCurrentPreset((*presets)[0]); });
    EXPECT_EQ(other->currentPreset(), (*presets)[0]);
    EXPECT_EQ(other->getParameter(7), 0.9f);
    NSErrorPtr error;
    std::optional<PlistDictionary> state;
    // A preset numbered -1 is found by name in the Presets folder; the name stored inside the file
    // is still Deep Sweep.
    logOf([&] { state = other->presetStateFor(AUAudioUnitPreset::make(-1, spaces), &error); });
    ASSERT_TRUE(state);
    EXPECT_EQ(*state->find("name")->asString(), "Deep Sweep");
}

TEST_F(UnitTest, FactoryPresetsListPresetFilesOnlyAndSelect) {
    installFixturePresets();
    std::optional<std::vector<AUAudioUnitPresetPtr>> presets;
    logOf([&] { presets = unit->factoryPresets(); });
    ASSERT_TRUE(presets);
    // Numbers run from 0 in listed order, and names are the file names without ".aupreset".
    EXPECT_EQ(listing(*presets), (std::vector<std::pair<NSInteger, std::string>>{
                                     {0, "Deep Sweep"}, {1, "Other Maker"}, {2, "Stray Address"}}));

    auto log = logOf([&] { unit->setCurrentPreset((*presets)[0]); });
    EXPECT_EQ(unit->currentPreset(), (*presets)[0]);
    EXPECT_EQ(unit->getParameter(7), 0.9f);
    EXPECT_EQ(unit->getParameter(16), 0.8f);
    // Parameter 8 is read through the tree to show that selection updates the tree as well.
    EXPECT_EQ(unit->parameterTree()->parameterWithAddress(8)->value(), 0.75f);

    struct Refusal {
        AUAudioUnitPresetPtr preset;
        std::string line;
    };
    // Other Maker has a foreign component description, and number 7 is past the listed range. Each
    // is refused with one line and leaves the current preset and parameter 7 as they were.
    const Refusal refusals[] = {
        {(*presets)[1], kName + "::currentPreset : ERROR: The component description of the preset does not match."},
        {AUAudioUnitPreset::make(7, "Deep Sweep"), kName + "::currentPreset : ERROR: The preset number 7 is invalid."},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.line);
        log = logOf([&] { unit->setCurrentPreset(r.preset); });
        EXPECT_EQ(log, std::vector<std::string>{r.line});
        EXPECT_EQ(unit->currentPreset(), (*presets)[0]);
        EXPECT_EQ(unit->getParameter(7), 0.9f);
    }

    // Stray Address holds a parameter at address 99. That entry is warned about once and skipped,
    // while the rest, such as parameter 9, applies.
    log = logOf([&] { unit->setCurrentPreset((*presets)[2]); });
    EXPECT_EQ(count(log, kName + "::setParameter() : WARNING: The parameter address 99 is unknown and was ignored."),
              1u);
    EXPECT_EQ(unit->getParameter(9), 0.7f);

    // Clearing the current preset keeps the parameters last applied.
    logOf([&] { unit->setCurrentPreset(nullptr); });
    EXPECT_EQ(unit->currentPreset(), nullptr);
    EXPECT_EQ(unit->getParameter(9), 0.7f);
}

TEST_F(UnitTest, FactoryPresetFileRemovedAfterListingKeepsTheCurrentPreset) {
    installFixturePresets();
    std::optional<std::vector<AUAudioUnitPresetPtr>> presets;
    logOf([&] { presets = unit->factoryPresets(); });
    // The listing is taken before the file goes, so its entry points at a missing file. The
    // current preset then becomes nullptr rather than staying on the stale entry.
    fs::remove(documents() / "Presets" / "Deep Sweep.aupreset");
    const auto log = logOf([&] { unit->setCurrentPreset((*presets)[0]); });
    EXPECT_EQ(log, (std::vector<std::string>{
                       kName + "::currentPreset : ERROR: The preset file 'Deep Sweep.aupreset' does not exist."}));
    EXPECT_EQ(unit->currentPreset(), nullptr);
}

TEST_F(UnitTest, EmptyPresetFolderListsNothing) {
    std::optional<std::vector<AUAudioUnitPresetPtr>> presets;
    logOf([&] { presets = unit->factoryPresets(); });
    ASSERT_TRUE(presets);
    // With no preset files the list is empty, yet afterwards a Presets directory exists.
    EXPECT_TRUE(presets->empty());
    EXPECT_TRUE(fs::is_directory(documents() / "Presets"));
}

TEST_F(UnitTest, PresetStateIsAQueryAndMissingPresetsGiveTheirError) {
    installFixturePresets();
    NSErrorPtr error;
    std::optional<PlistDictionary> state;
    // presetStateFor reads a preset's dictionary without applying it, so parameter 7 stays at
    // 0.33.
    logOf([&] { state = unit->presetStateFor(AUAudioUnitPreset::make(0, "Deep Sweep"), &error); });
    ASSERT_TRUE(state);
    EXPECT_EQ(*state->find("name")->asString(), "Deep Sweep");
    EXPECT_EQ(unit->getParameter(7), 0.33f);

    auto log = logOf([&] { state = unit->presetStateFor(AUAudioUnitPreset::make(0, "Missing"), &error); });
    EXPECT_FALSE(state);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), NSOSStatusErrorDomain);
    EXPECT_EQ(error->code(), -66742);
    EXPECT_EQ(log, (std::vector<std::string>{
                       kName + "::presetState() : ERROR: The preset file 'Missing.aupreset' does not exist."}));

    // Selecting a missing preset adds a currentPreset line after presetState's, and the current
    // preset becomes nullptr.
    log = logOf([&] { unit->setCurrentPreset(AUAudioUnitPreset::make(-1, "Missing")); });
    EXPECT_EQ(log, (std::vector<std::string>{
                       kName + "::presetState() : ERROR: The preset file 'Missing.aupreset' does not exist.",
                       kName + "::currentPreset : ERROR: Unable to restore set for preset Missing"}));
    EXPECT_EQ(unit->currentPreset(), nullptr);

    const auto user = AUAudioUnitPreset::make(-1, "Deep Sweep");
    // The same -1 number with an existing name is selected and kept as the very preset object
    // passed in.
    logOf([&] { unit->setCurrentPreset(user); });
    EXPECT_EQ(unit->currentPreset(), user);
    EXPECT_EQ(unit->getParameter(7), 0.9f);
}

TEST_F(UnitTest, FactoryPresetsListOnlyWhatCanBeSelected) {
    installFixturePresets();
    const fs::path folder = documents() / "Presets";
    // Beside the fixtures, the folder gets a directory, a FIFO, a hidden copy, links to the FIFO
    // and to Deep Sweep, a non-plist file, and oversized sparse files.
    fs::create_directory(folder / "Folder.aupreset");
    ASSERT_EQ(mkfifo((folder / "Pipe.aupreset").c_str(), 0600), 0);
    fs::copy_file(folder / "Deep Sweep.aupreset", folder / ".Hidden.aupreset");
    fs::create_symlink(folder / "Pipe.aupreset", folder / "Linked Pipe.aupreset");
    fs::create_symlink(folder / "Deep Sweep.aupreset", folder / "Linked.aupreset");
    { std::ofstream(folder / "Broken.aupreset") << "not a property list"; }
    // Sparse files above the reader's limit, one by a byte and one by far, and a link to one.
    for (const auto& [name, size] :
         {std::pair<const char*, std::uintmax_t>{"Just Over.aupreset", kMaxPropertyListFileBytes + 1},
          std::pair<const char*, std::uintmax_t>{"Huge.aupreset", std::uintmax_t(3) << 30}}) {
        // Creating the file and then resizing it makes a sparse file of the wanted size without
        // writing its bytes; 3 << 30 is 3 GiB.
        std::ofstream(folder / name).close();
        fs::resize_file(folder / name, size);
    }
    fs::create_symlink(folder / "Huge.aupreset", folder / "Linked Huge.aupreset");
    std::optional<std::vector<AUAudioUnitPresetPtr>> presets;
    logOf([&] { presets = unit->factoryPresets(); });
    ASSERT_TRUE(presets);
    // Only the regular non-hidden files within the limit, and the link to one of them, are listed.
    // Broken is listed even though selecting it fails below.
    EXPECT_EQ(listing(*presets),
              (std::vector<std::pair<NSInteger, std::string>>{
                  {0, "Broken"}, {1, "Deep Sweep"}, {2, "Linked"}, {3, "Other Maker"}, {4, "Stray Address"}}));

    // Selecting the link applies Deep Sweep's values, with parameter 7 at 0.9.
    logOf([&] { unit->setCurrentPreset((*presets)[2]); });
    EXPECT_EQ(unit->currentPreset(), (*presets)[2]);
    EXPECT_EQ(unit->getParameter(7), 0.9f);

    // A listed file that cannot be read is reported as such, and changes nothing.
    const auto log = logOf([&] { unit->setCurrentPreset((*presets)[0]); });
    EXPECT_EQ(log.back(), kName + "::currentPreset : ERROR: The preset file 'Broken.aupreset' is not readable.");
    EXPECT_EQ(unit->currentPreset(), (*presets)[2]);
}

TEST_F(UnitTest, UnreadablePresetFilesAreReportedAsUnreadable) {
    const fs::path user = documents() / "Presets" / "User";
    fs::create_directories(user);
    { std::ofstream(user / "Broken.aupreset") << "not a property list"; }
    ASSERT_EQ(mkfifo((user / "Pipe.aupreset").c_str(), 0600), 0);
    // A non-plist file and a FIFO in User must each fail as unreadable, never as a component
    // mismatch.
    for (const std::string name : {"Broken", "Pipe"}) {
        SCOPED_TRACE(name);
        const auto log = logOf([&] { EXPECT_FALSE(unit->loadPreset(name)); });
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), kName + "::loadPresetFile() : ERROR: The preset file '" +
                                  (user / (name + ".aupreset")).string() + "' is not readable.");
        EXPECT_EQ(position(log, kName + "::loadPresetFile() : ERROR: The component description"), std::string::npos);
    }
    fs::create_directories(documents() / "Presets");
    // The same broken file in the Presets folder gives presetState's unreadable line and the
    // invalid-file-path code, and changes nothing.
    fs::copy_file(user / "Broken.aupreset", documents() / "Presets" / "Broken.aupreset");
    NSErrorPtr error;
    const auto log = logOf([&] { EXPECT_FALSE(unit->presetStateFor(AUAudioUnitPreset::make(-1, "Broken"), &error)); });
    EXPECT_EQ(log.back(), kName + "::presetState() : ERROR: The preset file 'Broken.aupreset' is not readable.");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), kAudioUnitErr_InvalidFilePath);
    EXPECT_EQ(unit->getParameter(7), 0.33f);
}

TEST_F(UnitTest, SavePresetAnswersFalseWhenTheWriteFails) {
    const fs::path user = documents() / "Presets" / "User";
    // A directory with content already sits at Taken.aupreset, so the write fails. The error names
    // the file and the system reason, the directory survives, and a later save under another name
    // still works.
    fs::create_directories(user / "Taken.aupreset" / "inside");
    NSErrorPtr error;
    std::vector<std::string> log = logOf([&] { EXPECT_FALSE(unit->savePreset("Taken", &error)); });
    EXPECT_NE(position(log, "QuoltPreset::saveToFile() : ERROR: Could not save the file"), std::string::npos);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(),
              "The file \u201cTaken.aupreset\u201d couldn\u2019t be saved: Is a directory.");
    EXPECT_TRUE(fs::is_directory(user / "Taken.aupreset" / "inside"));
    logOf([&] { EXPECT_TRUE(unit->savePreset("Free")); });
}

// A parameter whose address does not fit the unit is logged once and skipped; the rest of
// the state applies, by every road a state is read.
TEST_F(UnitTest, AStateWithAnAddressAbove2To63AppliesTheRestAndLogsItOnce) {
    std::optional<PlistDictionary> state;
    // The state is taken with 7 at 0.8 and 9 at 0.6, and then both return to their starting
    // values.
    logOf([&] {
        unit->setParameter(7, 0.8f);
        unit->setParameter(9, 0.6f);
        state = unit->fullState();
        unit->setParameter(7, 0.33f);
        unit->setParameter(9, 0.5f);
    });
    PlistDictionary* group = state->find("group 1")->asDictionary();
    ASSERT_TRUE(group);
    // The address 1 << 63 prints as 9223372036854775808 in the expected warning; the entry's
    // identifier "far" is quoted there too.
    group->set("param 99",
               PlistDictionary{{"address", PlistValue(uint64_t(1) << 63)}, {"identifier", "far"}, {"value", 0.5}});
    const std::string warning =
        "QuoltPreset::foundParameter() : WARNING: Ignoring the parameter 'far' with the address 9223372036854775808.";

    const fs::path user = documents() / "Presets" / "User";
    fs::create_directories(user);
    NSErrorPtr error;
    // The same state is written as an XML plist to User and copied to the Presets folder, so that
    // every road reads it.
    ASSERT_TRUE(writePropertyListFile(user / "Far.aupreset", *state, PropertyListFormat::xml, &error));
    fs::create_directories(documents() / "Presets");
    fs::copy_file(user / "Far.aupreset", documents() / "Presets" / "Far.aupreset",
                  fs::copy_options::overwrite_existing);
    const std::pair<std::string, std::function<void()>> roads[] = {
        {"setFullState", [&] { unit->setFullState(state); }},
        {"loadPreset", [&] { EXPECT_TRUE(unit->loadPreset("Far")); }},
        {"user preset", [&] { unit->setCurrentPreset(AUAudioUnitPreset::make(-1, "Far")); }},
        {"factory preset",
         [&] {
             const auto presets = unit->factoryPresets();
             // The copied file must be the only factory preset listed.
             ASSERT_TRUE(presets && presets->size() == 1);
             unit->setCurrentPreset(presets->front());
         }},
    };
    // Both parameters are reset before each road, so passing shows that this road applied them; no
    // line may report a description mismatch.
    for (const auto& [road, read] : roads) {
        SCOPED_TRACE(road);
        logOf([&] {
            unit->setParameter(7, 0.33f);
            unit->setParameter(9, 0.5f);
        });
        const auto log = logOf(read);
        EXPECT_EQ(count(log, warning), 1u);
        for (const auto& line : log) EXPECT_EQ(line.find("does not match"), std::string::npos) << line;
        EXPECT_EQ(unit->getParameter(7), 0.8f);
        EXPECT_EQ(unit->getParameter(9), 0.6f);
    }
}
