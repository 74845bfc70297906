/*
 * Tests AudioUnitBase, which hosts an audio unit in an AVAudioEngine, builds its parameter map,
 * forwards MIDI and parameter changes to a delegate, and saves or loads the unit's full state.
 * Parameter notifications and part of the printed output are posted to the main dispatch queue, so
 * the fixture drains that queue before reading captured stdout. AudioUnitBase::make also stores
 * the newest instance in the global externalAudioUnit, which midi_static forwards to; TearDown
 * clears it so no instance reaches the next test.
 */
#include <gtest/gtest.h>

#include "support/TextLines.h"

#include <algorithm>

#include "audiounits/AudioUnitBase.h"
#include "dispatch/Dispatch.h"
#include "foundation/Print.h"
#include "foundation/PropertyListSerialization.h"
#include "support/TempFolder.h"

namespace {

// Counts lines equal to the given text as a whole.
std::size_t count(const std::vector<std::string>& all, const std::string& line) {
    return std::size_t(std::count(all.begin(), all.end(), line));
}

// A unit with a nested tree (group A holding p1 and group B with p2) and a MIDI output.
class NestedUnit : public AUAudioUnit {
public:
    // Installs the tree before the base initialiser runs; p2 sits in group B, which is itself
    // inside group A.
    bool initWithComponentDescription(const AudioComponentDescription& d, AudioComponentInstantiationOptions o,
                                      NSErrorPtr* e) override {
        // Each parameter is readable only, ranges from 0 to 1 with a generic unit, and uses its
        // name as identifier.
        auto p = [](const char* id, AUParameterAddress a) {
            return AUParameterTree::createParameter(id, id, a, 0, 1, kAudioUnitParameterUnit_Generic, std::nullopt,
                                                    kAudioUnitParameterFlag_IsReadable, std::nullopt, std::nullopt);
        };
        auto b = AUParameterTree::createGroup("B", "Group B", {p("p2", 2)});
        auto a = AUParameterTree::createGroup("A", "Group A", {p("p1", 1), b});
        setParameterTree(AUParameterTree::createTree({a}));
        return AUAudioUnit::initWithComponentDescription(d, o, e);
    }
    // A non-empty list of output names makes isMIDIGenerator report true.
    std::vector<std::string> MIDIOutputNames() const override { return {"Nested Out"}; }
};

// Delegate that counts creations and records MIDI bytes and parameter changes for later
// comparison.
struct Recorder : AudioUnitBaseDelegate {
    int created = 0;
    std::vector<std::vector<uint8_t>> midi;
    std::vector<std::pair<AUParameterAddress, AUValue>> parameters;
    void onAudioUnitCreated(AudioUnitBase&) override { ++created; }
    void onAudioUnitMIDI(AudioUnitBase&, AUEventSampleTime, uint8_t, NSInteger length, const uint8_t* data) override {
        // Copies length bytes so the recorded message does not depend on the caller's buffer.
        midi.emplace_back(data, data + length);
    }
    void onAudioUnitParameter(AudioUnitBase&, AUParameterAddress address, AUValue value) override {
        parameters.emplace_back(address, value);
    }
};

struct BaseTest : testing::Test {
    AVAudioEnginePtr engine = AVAudioEngine::make();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    StdoutCapture capture;

    // Runs queued main-queue work first so its printed lines are captured, then returns the output
    // one entry per line.
    std::vector<std::string> drained() {
        DispatchQueue::main().drain();
        return splitLines(capture.take());
    }
    // Creates a hosted unit with the recorder as delegate and drains once, discarding the creation
    // log so later checks see only their own output.
    std::shared_ptr<AudioUnitBase> hosted(const std::string& name) {
        auto base = AudioUnitBase::make(engine);
        base->delegate = recorder;
        base->create(name);
        drained();
        return base;
    }
    void TearDown() override {
        DispatchQueue::main().drain();
        // Clearing the global instance stored by make keeps it from reaching later tests.
        externalAudioUnit = nullptr;
    }
};

}  // namespace

TEST_F(BaseTest, CreateHostsANamedNodeAndReportsIt) {
    auto base = AudioUnitBase::make(engine);
    base->delegate = recorder;
    base->create("Host A");
    const auto log = drained();
    ASSERT_TRUE(base->audioUnit());
    EXPECT_EQ(base->audioUnit()->contextName(), "Host A");
    EXPECT_TRUE(engine->isAttached(base->audioNode()));
    EXPECT_EQ(recorder->created, 1);
    EXPECT_EQ(count(log, "AudioUnitBase::makeParameters(): Retriving parameters from the audio unit (Host A): "), 1u);
    EXPECT_EQ(count(log, "AudioUnitBase::extractParameters(): Extracting the parameter tree for Host A, level 0: "),
              1u);
    EXPECT_EQ(count(log, "AudioUnitBase::makeParameters(): Connected parameters to the observer (Host A)."), 1u);
    // The node diagnostics are framed by two identical dashed header lines.
    EXPECT_EQ(count(log, "AudioUnitBase::nodeDiagnostics(): " + std::string(45, '-')), 2u);
    EXPECT_EQ(
        count(log, "AudioUnitBase:create(): The audio unit reports MIDI output names. Assigning a handling block."),
        0u);
    // The limiter's parameters sit directly in its tree: none is printed, all are taken.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.find("printParameter") != std::string::npos; }),
              0);
    // The value matches the decay default that the peak limiter sets on construction.
    EXPECT_EQ(base->getParameter(1), 0.024f);
}

TEST_F(BaseTest, ParametersByAddressAndTheirNotifications) {
    auto early = AudioUnitBase::make(engine);
    // Before create there is no parameter tree, so the read returns 0 and the write is ignored,
    // each with an error line.
    EXPECT_EQ(early->getParameter(0), 0.0f);
    early->setParameter(0, 1.0f);
    EXPECT_EQ(drained(), (std::vector<std::string>{
                             "AudioUnitBase::getParameter(): ERROR: The parameter tree is not initialized.",
                             "AudioUnitBase::setParameter(): ERROR: The parameter tree is not initialized."}));
    auto base = hosted("Lim");
    base->setParameter(0, 0.02f);
    // The delegate hears of the change only after the main queue runs.
    EXPECT_TRUE(recorder->parameters.empty());
    drained();
    EXPECT_EQ(recorder->parameters, (std::vector<std::pair<AUParameterAddress, AUValue>>{{0, 0.02f}}));
    EXPECT_EQ(base->getParameter(0), 0.02f);
    // An unknown address reads as 0 with a log line, and writing it changes nothing.
    EXPECT_EQ(base->getParameter(9), 0.0f);
    base->setParameter(9, 1.0f);
    EXPECT_EQ(drained(), (std::vector<std::string>{
                             "AudioUnitBase::getParameter(): ERROR: The parameter address 9 is not therein Lim.",
                             "AudioUnitBase::setParameter(): ERROR: The parameter address 9 is not there in Lim."}));
}

TEST_F(BaseTest, MIDIReachesTheDelegateOnlyForStatusBytes) {
    auto base = AudioUnitBase::make(engine);
    // A first byte below 0x80 is not a status byte, so the message is dropped before any delegate
    // check; only the note causes the warning.
    const uint8_t data[] = {0x7F, 0x40};
    EXPECT_EQ(base->midi(0, 0, 2, data), noErr);
    const uint8_t note[] = {0x90, 0x3C, 0x64};
    EXPECT_EQ(base->midi(5, 1, 3, note), noErr);
    EXPECT_EQ(drained(), (std::vector<std::string>{"WARNING: No delegate defined for Audio Unit MIDI messages."}));
    base->delegate = recorder;
    base->midi(5, 1, 3, note);
    EXPECT_EQ(recorder->midi, (std::vector<std::vector<uint8_t>>{{0x90, 0x3C, 0x64}}));

    const uint8_t zero[] = {0x00, 0x01};
    const uint8_t low[] = {0x40, 0x01};
    // midi_static forwards to the instance stored by the latest make, here base; only the note
    // starts with a status byte, so one more message reaches the recorder.
    EXPECT_EQ(midi_static(0, 0, 2, zero), noErr);
    EXPECT_EQ(midi_static(0, 0, 2, low), noErr);
    EXPECT_EQ(midi_static(0, 0, 3, note), noErr);
    EXPECT_EQ(recorder->midi.size(), 2u);
    auto second = AudioUnitBase::make(engine);
    // Each make replaces the global instance.
    EXPECT_EQ(externalAudioUnit, second);
    externalAudioUnit = nullptr;
    // With no global instance the call warns just as a unit without a delegate does.
    midi_static(0, 0, 3, note);
    EXPECT_EQ(drained(), (std::vector<std::string>{"WARNING: No delegate defined for Audio Unit MIDI messages."}));
}

TEST_F(BaseTest, NestedGroupsPrintTheirParametersOncePerEnclosingGroup) {
    auto unit = AUAudioUnit::make<NestedUnit>({kAudioUnitType_Effect, fourCharCode("nest"), fourCharCode("Test"), 0, 0},
                                              0, nullptr);
    ASSERT_TRUE(unit);
    auto base = AudioUnitBase::make(engine);
    base->contextName = "N";
    base->setAudioNode(std::make_shared<AVAudioUnit>(unit));
    // True because NestedUnit reports an output name, which is also the first logged line.
    EXPECT_TRUE(base->isMIDIGenerator());
    base->makeParameters();
    const auto log = drained();
    EXPECT_EQ(log.at(0), " - 'Nested Out'");
    const std::string found = "AudioUnitBase::printParameter(): Folllowing AU parameter N was found... ";
    // p2 is printed once while walking A and once more, one level deeper, while walking B.
    EXPECT_EQ(count(log, "\t" + found), 2u);    // p1 and p2 under A
    EXPECT_EQ(count(log, "\t\t" + found), 1u);  // p2 again under B
    EXPECT_EQ(count(log, "-> A"), 1u);
    EXPECT_EQ(count(log, "\t-> A.B"), 1u);
    EXPECT_EQ(count(log, "\t\t- address: 2"), 1u);
    EXPECT_EQ(count(log, "\t\t - flag_IsReadable"), 1u);
    EXPECT_EQ(count(log, "\t- unit: (type 0) generic"), 2u);

    // A node that is not an AVAudioUnit clears the stored unit.
    base->setAudioNode(std::make_shared<AVAudioNode>());
    EXPECT_EQ(base->avAudioUnit, nullptr);
}

TEST_F(BaseTest, ObserverOfAGoneObjectReportsIt) {
    auto unit = AUAudioUnit::make<NestedUnit>({kAudioUnitType_Effect, fourCharCode("nest"), fourCharCode("Test"), 0, 0},
                                              0, nullptr);
    {
        auto base = AudioUnitBase::make(engine);
        base->setAudioNode(std::make_shared<AVAudioUnit>(unit));
        base->makeParameters();
        // Clears the global reference so the base is destroyed at the end of the scope while the
        // unit and its parameter observer stay alive.
        externalAudioUnit = nullptr;
    }
    drained();
    // Changing a value afterwards runs the observer, which finds its weak reference gone and logs
    // instead of notifying.
    unit->parameterTree()->parameterWithAddress(1)->setValue(0.5f);
    EXPECT_EQ(drained(), (std::vector<std::string>{"AudioUnitBase::observer(): ERROR: Weak self is nil."}));
}

TEST_F(BaseTest, FullStateFilesRoundTripAndBadFilesChangeNothing) {
    TempFolder folder;
    auto base = hosted("State");
    const URL file = URL::fileURLWithPath((folder.path() / "state.plist").string());
    base->saveFullState(file);
    const auto saved = readFile(folder.path() / "state.plist");
    // The saved state is an XML property list.
    EXPECT_EQ(saved.rfind("<?xml", 0), 0u);
    EXPECT_NE(saved.find("<key>type</key>"), std::string::npos);

    // Saves the unit's state plus an extra key as a binary plist, so the load shows that binary
    // files are read and their values applied.
    PlistDictionary state = *base->audioUnit()->fullState();
    state.set("custom", PlistValue(5));
    ASSERT_TRUE(
        writePropertyListFile(folder.path() / "binary.plist", PlistValue(state), PropertyListFormat::binary, nullptr));
    base->loadFullState(URL::fileURLWithPath((folder.path() / "binary.plist").string()));
    EXPECT_EQ(base->audioUnit()->fullState()->find("custom")->integerValue(), 5);

    folder.write("junk.plist", "not a property list");
    base->loadFullState(URL::fileURLWithPath((folder.path() / "junk.plist").string()));
    const std::string missing = (folder.path() / "missing.plist").string();
    base->loadFullState(URL::fileURLWithPath(missing));
    // The unparsable and the missing file each log one line and leave the loaded state, with
    // custom still 5, in place.
    const auto log = drained();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].rfind("AudioUnitBase::loadFullState(): FEHLER: Die Datei konnte nicht eingelesen werden: ", 0),
              0u);
    EXPECT_EQ(log[1],
              "AudioUnitBase::loadFullState(): ERROR: The path " + missing + " for loading presets does not exist.");
    EXPECT_EQ(base->audioUnit()->fullState()->find("custom")->integerValue(), 5);
}

TEST_F(BaseTest, DestroyDetachesOnceAndQueriesWithoutAUnitFail) {
    auto base = hosted("Gone");
    auto node = base->audioNode();
    EXPECT_FALSE(base->isMIDIReceiver());
    base->destroy();
    EXPECT_FALSE(engine->isAttached(node));
    EXPECT_EQ(base->audioNode(), nullptr);
    // A second destroy does nothing and prints nothing.
    base->destroy();
    EXPECT_TRUE(drained().empty());
    // Queries after destroy find no unit, return false and log an error.
    EXPECT_FALSE(base->isMIDIGenerator());
    EXPECT_EQ(drained(),
              (std::vector<std::string>{"AudioUnitBase::isMIDIGenerator(): ERROR: The audio unit (Gone) is nil."}));
}
