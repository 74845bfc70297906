/*
 * Tests how the phaser audio unit is built and how it answers a host: the lines make() prints and
 * the defaults it pushes to the kernel, a parameter tree that writes to and reads from the kernel,
 * property accessors that each log a line, setParameter's observer rule, and reset's effect on the
 * MIDI monitor. Most tests capture stdout through StdoutCapture or logOf and compare whole lines,
 * so any change to log text or order breaks them. Lines queued on the main queue appear only after
 * DispatchQueue::main().drain().
 */
#include "UnitTestSupport.h"

#include "extension/unit/ParameterTable.h"

namespace {

// Builds the kernel's log line for one write; the value is passed as the six-decimal text the
// kernel prints, such as "0.150000".
std::string kernelLine(int address, const char* value) {
    return "unit received parameter : address:" + std::to_string(address) + ", value:" + value;
}

}  // namespace

TEST(UnitConstruction, PrintsItsLinesInOrderAndPushesEveryDefault) {
    std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit> unit;
    StdoutCapture capture;
    NSErrorPtr error;
    unit = Quolt_Brin_Phaser_Extension_AudioUnit::make(kPhaserDescription, kAudioComponentInstantiation_LoadInProcess,
                                                       &error);
    ASSERT_TRUE(unit);
    // take() returns what was captured so far, so these are the lines make() printed directly, and
    // the later take() holds only what the drain printed.
    const auto direct = splitLines(capture.take());
    ASSERT_GE(direct.size(), 2u);
    EXPECT_EQ(direct[0], "Quolt_Brin_Phaser_Extension_AudioUnit::init()");
    EXPECT_EQ(direct[1], "VKRN : qBrp");
    std::vector<std::string> kernelWrites;
    for (const auto& line : direct)
        if (line.rfind("unit received parameter", 0) == 0) kernelWrites.push_back(line);
    // One kernel write per parameter, in address order, so index i is address i, from 0.15 at
    // address 0 to 24 at address 28.
    ASSERT_EQ(kernelWrites.size(), 29u);
    EXPECT_EQ(kernelWrites[0], kernelLine(0, "0.150000"));
    EXPECT_EQ(kernelWrites[5], kernelLine(5, "0.330000"));
    EXPECT_EQ(kernelWrites[6], kernelLine(6, "0.660000"));
    EXPECT_EQ(kernelWrites[28], kernelLine(28, "24.000000"));
    const auto limiterStart = position(direct, "System Peak Limiter AudioUnit created and initialized.");
    // The four limiter lines must be the last ones make() printed, after the last default is
    // pushed.
    ASSERT_EQ(limiterStart + 4, direct.size());
    EXPECT_GT(limiterStart, position(direct, kernelLine(28, "24.000000")));
    const std::vector<std::string> limiter(direct.begin() + long(limiterStart), direct.end());
    EXPECT_EQ(limiter,
              (std::vector<std::string>{"System Peak Limiter AudioUnit created and initialized.",
                                        "CREATING AVAUDIO ENGINE ..", "ATTACHING EFFECT ..", "DETACHING EFFECT .."}));
    DispatchQueue::main().drain();
    const auto queued = splitLines(capture.take());
    // at(1) throws rather than reading past the end if the drain printed fewer than two lines; the
    // expected line ends in 45 dashes.
    EXPECT_EQ(queued.at(1), "AUPeakLimiter::nodeDiagnostics(): " + std::string(45, '-'));
    EXPECT_TRUE(unit->monitor->autoClear);
}

TEST(UnitConstruction, RefusedDescriptionIsPassedOnAsTheError) {
    StdoutCapture quiet;
    NSErrorPtr error;
    // A value-initialized description is refused: make() returns null and passes
    // kAudioComponentErr_UnsupportedType out through error.
    auto unit = Quolt_Brin_Phaser_Extension_AudioUnit::make(AudioComponentDescription{}, 0, &error);
    EXPECT_FALSE(unit);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), kAudioComponentErr_UnsupportedType);
}

// 29 parameters, addresses equal to their index, start at the kernel's defaults in three groups of
// 7, 10 and 12; addresses 3 and 4 share a display name, and address 29 finds nothing.
TEST_F(UnitTest, TreeReadsDefaultsFromTheKernelInThreeGroups) {
    auto tree = unit->parameterTree();
    ASSERT_TRUE(tree);
    const auto all = tree->allParameters();
    ASSERT_EQ(all.size(), 29u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i]->address(), i);
        EXPECT_EQ(all[i]->identifier(), kQuoltParameters[i].identifier);
        EXPECT_EQ(all[i]->value(), kQuoltParameters[i].defaultValue);
        EXPECT_EQ(all[i]->flags(), kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable);
        EXPECT_EQ(unit->getParameter(int32_t(i)), kQuoltParameters[i].defaultValue);
    }
    ASSERT_EQ(tree->children().size(), 3u);
    std::vector<std::size_t> sizes;
    for (const auto& g : tree->children())
        sizes.push_back(std::dynamic_pointer_cast<AUParameterGroup>(g)->children().size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{7, 10, 12}));
    EXPECT_EQ(tree->children()[2]->displayName(), "Quolt Brin Phaser Controllers");
    EXPECT_EQ(all[3]->displayName(), "Output Gain");
    EXPECT_EQ(all[4]->displayName(), "Output Gain");
    EXPECT_EQ(tree->parameterWithAddress(29), nullptr);
}

TEST_F(UnitTest, TreeWritesReachTheKernelOnceAndReadsComeFromIt) {
    auto tree = unit->parameterTree();
    auto depth = tree->parameterWithAddress(7);
    // A tree write reaches the kernel exactly once, so the capture holds a single kernel line.
    const auto log = logOf([&] { depth->setValue(0.75f); });
    EXPECT_EQ(log, (std::vector<std::string>{"unit received parameter : address:7, value:0.750000"}));
    StdoutCapture quiet;
    // Writing through the adapter bypasses the tree, yet value() then reads 0.125, so the tree
    // reads the kernel rather than its own copy.
    UnitAccess::adapter(*unit).setParameterEx(7, 0.125f);
    EXPECT_EQ(depth->value(), 0.125f);
    auto companion = tree->parameterWithAddress(17);
    // Address 17 keeps -1.0 as written; it is not clamped on the way in.
    companion->setValue(-1.0f);
    EXPECT_EQ(companion->value(), -1.0f);
    const AUValue half = 0.5f;
    EXPECT_EQ(depth->stringFromValue(&half), "0.5");
    // A null pointer formats the parameter's current value, 0.125, instead of a given one.
    EXPECT_EQ(depth->stringFromValue(nullptr), "0.125");
}

// Each accessor logs exactly one line, in call order; the texts mix ": " and "() " separators, so
// they are matched verbatim.
TEST_F(UnitTest, HostPropertiesAnswerAndLogEachRead) {
    std::vector<std::string> log = logOf([&] {
        EXPECT_TRUE(unit->isMusicDeviceOrEffect());
        EXPECT_EQ(unit->virtualMIDICableCount(), 1);
        EXPECT_EQ(unit->MIDIOutputNames(), (std::vector<std::string>{"Quolt Brin Phaser MIDI Out"}));
        EXPECT_EQ(unit->latency(), 0.0);
        EXPECT_EQ(unit->tailTime(), 4.0);
        EXPECT_TRUE(unit->canPerformInput());
        EXPECT_TRUE(unit->canPerformOutput());
        EXPECT_TRUE(unit->canProcessInPlace());
        EXPECT_EQ(unit->channelCapabilities(), (std::vector<NSInteger>{2, 2}));
        // The overview list is {16} whether 5 or 0 parameters are asked for, and both calls log
        // the same line.
        EXPECT_EQ(unit->parametersForOverviewWithCount(5), (std::vector<NSInteger>{16}));
        EXPECT_EQ(unit->parametersForOverviewWithCount(0), (std::vector<NSInteger>{16}));
        EXPECT_TRUE(unit->supportsUserPresets());
    });
    const std::string n = "Quolt_Brin_Phaser_Extension_AudioUnit::";
    EXPECT_EQ(log, (std::vector<std::string>{n + "isMusicDeviceOrEffect: true", n + "virtualMIDICableCount: 1",
                                             n + "midiOutputNames: [\"Quolt Brin Phaser MIDI Out\"]",
                                             n + "latency: 0.0", n + "tailTime: 4.0", n + "canPerformInput: true",
                                             n + "canPerformOutput: true", n + "canProcessInPlace() true",
                                             n + "channelCapabilities() [2, 2]", n + "parametersForOverview()",
                                             n + "parametersForOverview()", n + "supportsUserPresets: true"}));
}

TEST_F(UnitTest, BussesAreTheLimitersAndViewConfigurationsNeedMoreThan270) {
    std::vector<std::string> log = logOf([&] {
        EXPECT_EQ(unit->inputBusses(), UnitAccess::wrapped(*unit)->inputBusses());
        EXPECT_EQ(unit->outputBusses(), UnitAccess::wrapped(*unit)->outputBusses());
        std::vector<AUAudioUnitViewConfigurationPtr> configurations{
            std::make_shared<AUAudioUnitViewConfiguration>(800, 270, false),
            std::make_shared<AUAudioUnitViewConfiguration>(800, 271, false),
            std::make_shared<AUAudioUnitViewConfiguration>(10, 400, false)};
        // Only configurations taller than 270 are supported, whatever their width: 270 is refused,
        // 271 and 400 (at width 10) are kept, giving indices 1 and 2.
        EXPECT_EQ(unit->supportedViewConfigurations(configurations), (std::set<NSUInteger>{1, 2}));
        EXPECT_TRUE(unit->supportedViewConfigurations({}).empty());
    });
    EXPECT_EQ(log.at(0), "Quolt_Brin_Phaser_Extension_AudioUnit::inputBusses: 1");
    EXPECT_EQ(log.at(1), "Quolt_Brin_Phaser_Extension_AudioUnit::outputBusses: 1");
    EXPECT_EQ(log.at(2), "Quolt_Brin_Phaser_Extension_AudioUnit::supportedViewConfigurations()");
}

TEST_F(UnitTest, SettingsAreForwardedToKernelAndLimiter) {
    auto log = logOf([&] { unit->setMaximumFramesToRender(1024); });
    EXPECT_EQ(
        log,
        (std::vector<std::string>{"Quolt_Brin_Phaser_Extension_AudioUnit::maximumFramesToRender (did set): 1024"}));
    // One setting reaches both the kernel adapter and the wrapped limiter.
    EXPECT_EQ(UnitAccess::adapter(*unit).maximumFramesToRender(), 1024u);
    EXPECT_EQ(UnitAccess::wrapped(*unit)->maximumFramesToRender(), 1024u);

    log = logOf([&] { unit->setShouldBypassEffect(true); });
    EXPECT_EQ(log, (std::vector<std::string>{"Quolt_Brin_Phaser_Extension_AudioUnit::shouldBypassEffect (did set)"}));
    EXPECT_TRUE(UnitAccess::adapter(*unit).shouldBypassEffect());
    logOf([&] { unit->setShouldBypassEffect(false); });
    EXPECT_FALSE(UnitAccess::adapter(*unit).shouldBypassEffect());

    auto tree = unit->parameterTree();
    // Replacing the tree is refused: it logs a line ending in "!!!" and parameterTree() still
    // returns the original.
    log = logOf([&] { unit->setParameterTree(AUParameterTree::createTree({})); });
    EXPECT_EQ(log, (std::vector<std::string>{"Quolt_Brin_Phaser_Extension_AudioUnit::parameterTree (set) !!!"}));
    EXPECT_EQ(unit->parameterTree(), tree);

    log = logOf([&] {
        // An empty MIDI output block is stored as given, and both the set and the get log a line.
        unit->setMIDIOutputEventBlock({});
        EXPECT_FALSE(unit->MIDIOutputEventBlock());
    });
    EXPECT_EQ(log, (std::vector<std::string>{"Quolt_Brin_Phaser_Extension_AudioUnit::midiOutputEventBlock (set) ",
                                             "Quolt_Brin_Phaser_Extension_AudioUnit::midiOutputEventBlock (get) "}));
}

TEST_F(UnitTest, SetParameterNotifiesOnlyOnChangeAndAlwaysWritesTheKernel) {
    std::vector<std::pair<AUParameterAddress, AUValue>> heard;
    unit->parameterTree()->tokenByAddingParameterObserver(
        [&](AUParameterAddress a, AUValue v) { heard.emplace_back(a, v); });
    // Writing 0.33 reaches the kernel but no observer hears it; writing 0.5 is heard once and logs
    // the kernel line twice.
    auto log = logOf([&] { unit->setParameter(7, 0.33f); });
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(log, (std::vector<std::string>{"unit received parameter : address:7, value:0.330000"}));
    log = logOf([&] { unit->setParameter(7, 0.5f); });
    EXPECT_EQ(heard, (std::vector<std::pair<AUParameterAddress, AUValue>>{{7, 0.5f}}));
    EXPECT_EQ(count(log, "unit received parameter : address:7, value:0.500000"), 2u);

    log = logOf([&] {
        // Unknown addresses, above the table or negative, are warned about and ignored; reading
        // one returns 0 and logs an error.
        unit->setParameter(40, 1.0f);
        unit->setParameter(-3, 1.0f);
        EXPECT_EQ(unit->getParameter(40), 0.0f);
    });
    EXPECT_EQ(log,
              (std::vector<std::string>{
                  "Quolt_Brin_Phaser_Extension_AudioUnit::setParameter() : WARNING: The parameter address 40 is "
                  "unknown and was ignored.",
                  "Quolt_Brin_Phaser_Extension_AudioUnit::setParameter() : WARNING: The parameter address -3 is "
                  "unknown and was ignored.",
                  "Quolt_Brin_Phaser_Extension_AudioUnit::getParameter() : ERROR: The parameter could not be found."}));
}

TEST_F(UnitTest, ResetEmptiesTheMonitor) {
    // Controller 64 at 127, the MIDI standard's sustain pedal on, and a note-on give reset() a
    // sustained channel and a running note to clear.
    unit->monitor->addMonitoring(AUMIDIEventEx(AURenderEventMIDI, {0xB0, 0x40, 0x7F}, 3, 0));
    unit->monitor->addMonitoring(AUMIDIEventEx(AURenderEventMIDI, {0x90, 0x3C, 0x64}, 3, 0));
    const auto log = logOf([&] { unit->reset(); });
    EXPECT_EQ(log, (std::vector<std::string>{"Quolt_Brin_Phaser_Extension_AudioUnit::reset()"}));
    EXPECT_EQ(unit->monitor->getSize(), 0);
    EXPECT_EQ(unit->monitor->getRunningNotesCount(), 0);
    EXPECT_EQ(unit->monitor->isSustained, std::vector<bool>(16, false));
    // After reset the monitor has no events to hand out, so getMonitorEvents() returns null.
    EXPECT_EQ(unit->getMonitorEvents(), nullptr);
}
