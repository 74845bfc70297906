#include <filesystem>

#include "UnitTestSupport.h"
#include "foundation/FileManager.h"

namespace fs = std::filesystem;

namespace {

const std::string kName = "Quolt_Brin_Phaser_Extension_AudioUnit";

fs::path documents() {
    const auto urls = FileManager::defaultManager()->urls(NSSearchPathDirectory::documentDirectory, userDomainMask);
    return urls.at(0).path();
}

void installFixturePresets() {
    fs::create_directories(documents());
    fs::copy(fs::path(QBP_FIXTURES) / "unit" / "Presets", documents() / "Presets", fs::copy_options::recursive);
}

std::vector<std::pair<NSInteger, std::string>> listing(const std::vector<AUAudioUnitPresetPtr>& presets) {
    std::vector<std::pair<NSInteger, std::string>> out;
    for (const auto& p : presets) out.emplace_back(p->number, p->name);
    return out;
}

} // namespace

TEST_F(UnitTest, FullStateRoundTripsBetweenTwoInstances) {
    logOf([&] {
        unit->setParameter(7, 0.8f);
        unit->setParameter(20, -1.0f);
        unit->setParameter(0, 0.4f);
    });
    std::optional<PlistDictionary> state, again;
    logOf([&] {
        state = unit->fullState();
        again = unit->fullState();
    });
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, *again);
    EXPECT_EQ(state->find("version")->integerValue(), 1);
    EXPECT_EQ(*state->find("name")->asString(), "Quolt Brin Phaser Preset");

    auto other = makeUnit();
    const auto log = logOf([&] { other->setFullState(state); });
    EXPECT_EQ(position(log, kName + "::fullState : ERROR"), std::string::npos);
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
    state->set("subtype", PlistValue(fourCharCode("lmtr")));
    PlistDictionary* group = state->find("group 1")->asDictionary();
    ASSERT_TRUE(group);
    group->find("param 0")->asDictionary()->set("value", PlistValue(0.99));

    for (const auto& candidate : {state, std::optional<PlistDictionary>()}) {
        const auto log = logOf([&] { unit->setFullState(candidate); });
        // The kernel gets the unit's own values again, printed at once; then the queued error.
        ASSERT_GE(log.size(), 2u);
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
    EXPECT_TRUE(fs::exists(documents() / "Presets" / "User" / "Warm.aupreset"));
    logOf([&] {
        unit->setParameter(9, 0.1f);
        EXPECT_TRUE(unit->savePreset("Cold"));
        unit->setParameter(9, 0.5f);
    });
    logOf([&] { EXPECT_TRUE(unit->loadPreset("Warm")); });
    EXPECT_EQ(unit->getParameter(9), 0.9f);

    auto other = makeUnit();
    logOf([&] { EXPECT_TRUE(other->loadPresetFile(URL::fileURLWithPath((documents() / "Presets/User/Cold.aupreset").string()))); });
    EXPECT_EQ(other->getParameter(9), 0.1f);
    EXPECT_EQ(unit->getParameter(9), 0.9f);  // the other unit's load stays with it

    auto log = logOf([&] { EXPECT_FALSE(unit->loadPreset("Nope")); });
    EXPECT_EQ(log, (std::vector<std::string>{kName + "::updateParameters() : ERROR: The preset does not exist."}));

    const auto foreign = URL::fileURLWithPath(std::string(QBP_FIXTURES) + "/unit/Foreign/Foreign.aupreset");
    log = logOf([&] { EXPECT_FALSE(unit->loadPresetFile(foreign)); });
    EXPECT_EQ(log, (std::vector<std::string>{kName + "::loadPresetFile() : ERROR: The component description of the loaded preset does not match."}));
    EXPECT_EQ(unit->getParameter(7), 0.33f);
}

TEST_F(UnitTest, PresetNamesThatCouldLeaveTheirFolderAreRefused) {
    for (const std::string& name : {std::string(), std::string("../escape"), std::string("a/b"),
                                   std::string(".hidden"), std::string("nul\0byte", 8)}) {
        SCOPED_TRACE(name);
        std::vector<std::string> log = logOf([&] {
            EXPECT_FALSE(unit->savePreset(name));
            EXPECT_FALSE(unit->loadPreset(name));
        });
        EXPECT_EQ(log.size(), 2u);
        EXPECT_EQ(log.at(0), kName + "::savePreset() : ERROR: The preset name '" + name + "' is not allowed.");
        NSErrorPtr error;
        logOf([&] { EXPECT_FALSE(unit->presetStateFor(AUAudioUnitPreset::make(0, name), &error)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), kAudioUnitErr_InvalidFilePath);
    }
    EXPECT_FALSE(fs::exists(documents() / "Presets" / "escape.aupreset"));
}

TEST_F(UnitTest, FactoryPresetsListPresetFilesOnlyAndSelect) {
    installFixturePresets();
    std::optional<std::vector<AUAudioUnitPresetPtr>> presets;
    logOf([&] { presets = unit->factoryPresets(); });
    ASSERT_TRUE(presets);
    EXPECT_EQ(listing(*presets), (std::vector<std::pair<NSInteger, std::string>>{
                                     {0, "Deep Sweep"}, {1, "LOUD"}, {2, "Other Maker"}, {3, "Stray Address"}}));

    auto log = logOf([&] { unit->setCurrentPreset((*presets)[0]); });
    EXPECT_EQ(unit->currentPreset(), (*presets)[0]);
    EXPECT_EQ(unit->getParameter(7), 0.9f);
    EXPECT_EQ(unit->getParameter(16), 0.8f);
    EXPECT_EQ(unit->parameterTree()->parameterWithAddress(8)->value(), 0.75f);

    struct Refusal {
        AUAudioUnitPresetPtr preset;
        std::string line;
    };
    const Refusal refusals[] = {
        {(*presets)[1], kName + "::currentPreset : ERROR: The preset file 'LOUD.aupreset' does not exist."},
        {(*presets)[2], kName + "::currentPreset : ERROR: The component description of the preset does not match."},
        {AUAudioUnitPreset::make(7, "Deep Sweep"), kName + "::currentPreset : ERROR: The preset number 7 is invalid."},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.line);
        log = logOf([&] { unit->setCurrentPreset(r.preset); });
        EXPECT_EQ(log, std::vector<std::string>{r.line});
        EXPECT_EQ(unit->currentPreset(), (*presets)[0]);
        EXPECT_EQ(unit->getParameter(7), 0.9f);
    }

    log = logOf([&] { unit->setCurrentPreset((*presets)[3]); });
    EXPECT_EQ(count(log, kName + "::setParameter() : WARNING: The parameter address 99 is unknown and was ignored."), 1u);
    EXPECT_EQ(unit->getParameter(9), 0.7f);

    logOf([&] { unit->setCurrentPreset(nullptr); });
    EXPECT_EQ(unit->currentPreset(), nullptr);
    EXPECT_EQ(unit->getParameter(9), 0.7f);
}

TEST_F(UnitTest, FactoryPresetFileRemovedAfterListingKeepsTheCurrentPreset) {
    installFixturePresets();
    std::optional<std::vector<AUAudioUnitPresetPtr>> presets;
    logOf([&] { presets = unit->factoryPresets(); });
    fs::remove(documents() / "Presets" / "Deep Sweep.aupreset");
    const auto log = logOf([&] { unit->setCurrentPreset((*presets)[0]); });
    EXPECT_EQ(log, (std::vector<std::string>{kName + "::currentPreset : ERROR: The preset file 'Deep Sweep.aupreset' does not exist."}));
    EXPECT_EQ(unit->currentPreset(), nullptr);
}

TEST_F(UnitTest, EmptyPresetFolderListsNothing) {
    std::optional<std::vector<AUAudioUnitPresetPtr>> presets;
    logOf([&] { presets = unit->factoryPresets(); });
    ASSERT_TRUE(presets);
    EXPECT_TRUE(presets->empty());
    EXPECT_TRUE(fs::is_directory(documents() / "Presets"));
}

TEST_F(UnitTest, PresetStateIsAQueryAndMissingPresetsGiveTheirError) {
    installFixturePresets();
    NSErrorPtr error;
    std::optional<PlistDictionary> state;
    logOf([&] { state = unit->presetStateFor(AUAudioUnitPreset::make(0, "Deep Sweep"), &error); });
    ASSERT_TRUE(state);
    EXPECT_EQ(*state->find("name")->asString(), "Deep Sweep");
    EXPECT_EQ(unit->getParameter(7), 0.33f);

    auto log = logOf([&] { state = unit->presetStateFor(AUAudioUnitPreset::make(0, "Missing"), &error); });
    EXPECT_FALSE(state);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), NSOSStatusErrorDomain);
    EXPECT_EQ(error->code(), -66742);
    EXPECT_EQ(log, (std::vector<std::string>{kName + "::presetState() : ERROR: The preset file 'Missing.aupreset' does not exist."}));

    log = logOf([&] { unit->setCurrentPreset(AUAudioUnitPreset::make(-1, "Missing")); });
    EXPECT_EQ(log, (std::vector<std::string>{
                       kName + "::presetState() : ERROR: The preset file 'Missing.aupreset' does not exist.",
                       kName + "::currentPreset : ERROR: Unable to restore set for preset Missing"}));
    EXPECT_EQ(unit->currentPreset(), nullptr);

    const auto user = AUAudioUnitPreset::make(-1, "Deep Sweep");
    logOf([&] { unit->setCurrentPreset(user); });
    EXPECT_EQ(unit->currentPreset(), user);
    EXPECT_EQ(unit->getParameter(7), 0.9f);
}
