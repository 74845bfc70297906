#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/ExitingHost.h"
#include "support/ProcessUsage.h"
#include "support/TempFolder.h"
#include "support/TextLines.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio/fx/misc/Globals.h"
#include "audiotoolbox/AudioComponent.h"
#include "coreaudiokit/AUViewController.h"
#include "dispatch/Dispatch.h"
#include "extension/unit/RenderHost.h"
#include "foundation/Print.h"
#include "foundation/RunLoop.h"

#if defined(__SANITIZE_ADDRESS__)
// Freed memory goes back to the allocator at once, so the resident size shows what lives.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=0"; }
#endif

namespace {

const AudioComponentDescription kSearch{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"),
                                        kAudioComponentFlag_SandboxSafe, 0};

// Children under ThreadSanitizer are slow: where a test says so, at most 40 run there.
constexpr int fewerUnderThreadSanitizer(int runs) {
#if defined(__SANITIZE_THREAD__)
    return std::min(runs, 40);
#else
    return runs;
#endif
}

// Runs `runs` children as the exit tests do, each with the arguments `argsOf` gives it:
// how those that failed ended (an exit that met the exit guard's bound among them), or ""
// when none did.
std::string failedRuns(int runs, const std::function<std::vector<std::string>(int run)>& argsOf) {
    TempFolder folder;
    return failedExits(runs, argsOf, folder.path());
}

// What a child printed as "exiting at <n>" (the steady clock's nanoseconds, shared by
// every process) until `ended`; nothing when it printed no such line.
std::optional<std::chrono::nanoseconds> exitTook(const std::string& log, std::chrono::steady_clock::time_point ended) {
    for (const auto& line : splitLines(log)) {
        long long at = 0;
        if (std::sscanf(line.c_str(), "exiting at %lld", &at) == 1)
            return ended.time_since_epoch() - std::chrono::nanoseconds(at);
    }
    return std::nullopt;
}

// Bounds an exit that waits for nothing, at half the hosts' bound for one that waits for a
// hold (a minute, support/ExitingHost.h), which such an exit lasts in full: the sanitizers
// stretch the fork and the exit of a process this large, on a loaded machine to several
// seconds, and ThreadSanitizer sleeps a second of its own at every exit (`atexit_sleep_ms`).
constexpr auto kPromptExit = std::chrono::seconds(kExitingHostBound) / 2;

const char* const kViewRefused = "AUViewController: ERROR: the view cannot be loaded: the process is exiting.";

bool hasLine(const std::string& log, const std::string& line) {
    const auto lines = splitLines(log);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class PlugInHost : public testing::Test {
protected:
    void SetUp() override { setenv("AU_COMPONENT_PATH", QBP_PLUGINS_FOLDER, 1); }
    void TearDown() override {
        StdoutCapture quiet;
        DispatchQueue::main().drain();
    }

    // Instantiates as hosts do: asynchronously, the unit arriving on another thread.
    AUAudioUnitPtr instantiate() {
        std::promise<std::pair<AUAudioUnitPtr, NSErrorPtr>> delivered;
        AUAudioUnit::instantiateWithComponentDescription(kSearch, 0, [&](AUAudioUnitPtr unit, NSErrorPtr error) {
            delivered.set_value({unit, error});
        });
        auto [unit, error] = delivered.get_future().get();
        EXPECT_FALSE(error) << error->localizedDescription();
        return unit;
    }
};

}  // namespace

TEST_F(PlugInHost, FindsTheBundleByItsDescription) {
    AudioComponent component = AudioComponentFindNext(nullptr, &kSearch);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(AudioComponentCopyName(component), "VKRN: Quolt Brin Phaser Extension");
    AudioComponentDescription found{};
    AudioComponentGetDescription(component, &found);
    EXPECT_EQ(found.componentType, fourCharCode("aumf"));
    EXPECT_EQ(found.componentSubType, fourCharCode("qBrp"));
    EXPECT_EQ(found.componentManufacturer, fourCharCode("VKRN"));
    EXPECT_EQ(AudioComponentFindNext(component, &kSearch), nullptr);
}

TEST_F(PlugInHost, InstantiatesAndRendersAtTheHostsRates) {
    StdoutCapture capture;
    auto unit = instantiate();
    ASSERT_TRUE(unit);
    const auto constructed = splitLines(capture.take());
    // The unit is made first; the editor's view waits for a host to ask for it.
    ASSERT_GE(constructed.size(), 1u);
    EXPECT_EQ(constructed[0], "Quolt_Brin_Phaser_Extension_AudioUnit::init()");
    EXPECT_EQ(std::count(constructed.begin(), constructed.end(),
                         "AudioUnitViewController: WARNING: The audio unit plugin is nil (yet?)."),
              0);
    EXPECT_EQ(unit->componentName(), "VKRN: Quolt Brin Phaser Extension");
    ASSERT_TRUE(unit->parameterTree());
    EXPECT_EQ(unit->parameterTree()->allParameters().size(), 29u);

    std::vector<SentMIDI> sent;
    unit->setMIDIOutputEventBlock([&](AUEventSampleTime t, uint8_t cable, NSInteger length, const uint8_t* bytes) {
        sent.push_back({t, cable, std::vector<uint8_t>(bytes, bytes + length)});
        return noErr;
    });
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        sent.clear();
        auto format = AVAudioFormat::standardFormat(rate, 2);
        NSErrorPtr error;
        unit->deallocateRenderResources();
        ASSERT_TRUE((*unit->inputBusses())[0]->setFormat(format, &error));
        ASSERT_TRUE((*unit->outputBusses())[0]->setFormat(format, &error));
        ASSERT_TRUE(unit->allocateRenderResources(&error));
        const auto render = unit->internalRenderBlock();

        AudioTimeStamp stamp;
        for (int buffer = 0; buffer < 8; ++buffer) {
            StereoIO io(512, unsigned(buffer));
            EventList events;
            events.parameter(stamp.mSampleTime + 100, 12, 0.8f);
            events.midi(AUEventSampleTime(stamp.mSampleTime) + 300, {0xB0, 15, 127});
            ASSERT_EQ(render(nullptr, &stamp, 512, 0, io.output(), events.head(), io.pull()), noErr);
            for (float s : io.left) ASSERT_TRUE(std::isfinite(s) && std::fabs(s) <= 1.0f);
            stamp.mSampleTime += 512;
        }
        EXPECT_EQ(sent.size(), 8u);
        EXPECT_EQ(sent.at(0), (SentMIDI{AUEventSampleTimeImmediate + 300, 0, {0xB0, 15, 127}}));
        DispatchQueue::main().drain();
        EXPECT_EQ(unit->parameterTree()->parameterWithAddress(12)->value(), 0.8f);
        EXPECT_EQ(unit->parameterTree()->parameterWithAddress(7)->value(), 1.0f);

        StereoIO io(64);
        std::fill(io.left.begin(), io.left.end(), 0.5f);
        EXPECT_EQ(render(nullptr, &stamp, 64, 1, io.output(), nullptr, io.pull()), noErr);
        EXPECT_EQ(io.left, std::vector<float>(64, 0.5f));
        StereoIO big(5000);
        EXPECT_EQ(render(nullptr, &stamp, 5000, 0, big.output(), nullptr, big.pull()),
                  kAudioUnitErr_TooManyFramesToProcess);
        capture.take();
    }
}

TEST_F(PlugInHost, FullStateRoundTripsBetweenTwoInstances) {
    StdoutCapture quiet;
    auto first = instantiate();
    auto second = instantiate();
    ASSERT_TRUE(first && second);
    first->parameterTree()->parameterWithAddress(10)->setValue(0.2f);
    first->parameterTree()->parameterWithAddress(26)->setValue(-1.0f);
    second->setFullState(first->fullState());
    EXPECT_EQ(second->parameterTree()->parameterWithAddress(10)->value(), 0.2f);
    EXPECT_EQ(second->parameterTree()->parameterWithAddress(26)->value(), -1.0f);
}

TEST_F(PlugInHost, KeepsItsPresetsInItsOwnDocumentsFolderNotTheHosts) {
    auto unit = instantiate();
    ASSERT_TRUE(unit);
    {
        StdoutCapture quiet;
        unit->factoryPresets();
        DispatchQueue::main().drain();
    }
    const std::string data = std::getenv("XDG_DATA_HOME");
    EXPECT_TRUE(std::filesystem::is_directory(
        data + "/com.vkrn.Quolt-Brin-Phaser.Quolt-Brin-Phaser-Extension/Documents/Presets"));
    EXPECT_FALSE(std::filesystem::exists(data + "/" + program_invocation_short_name + "/Documents/Presets"));
}

TEST_F(PlugInHost, ThePlugInKeepsToItsOwnEngineGlobals) {
    // This host has an effect engine of its own, with exported symbols and no denormal buffer.
    ASSERT_EQ(denormalKillBufferHolders(), 0);
    auto unit = instantiate();
    ASSERT_TRUE(unit);
    StdoutCapture quiet;
    NSErrorPtr error;
    ASSERT_TRUE(unit->allocateRenderResources(&error));
    const auto render = unit->internalRenderBlock();
    AudioTimeStamp stamp;
    StereoIO io(512);
    ASSERT_EQ(render(nullptr, &stamp, 512, 0, io.output(), nullptr, io.pull()), noErr);
    for (float s : io.left) ASSERT_TRUE(std::isfinite(s));
    EXPECT_EQ(denormalKillBufferHolders(), 0);
    EXPECT_EQ(denormalkillbuf, nullptr);
    EXPECT_EQ(SAMPLE_RATE, 48000);
}

TEST_F(PlugInHost, ADroppedUnitTakesItsEditorAndTheEditorsTimerWithIt) {
    StdoutCapture quiet;
    auto clock = std::make_shared<ManualClock>();
    const auto hostClock = RunLoop::main().clock();
    RunLoop::main().setClock(clock);
    AudioComponent component = AudioComponentFindNext(nullptr, &kSearch);
    ASSERT_NE(component, nullptr);

    // One instantiation with its editor requested, then dropped; true when all went.
    const auto cycle = [&] {
        std::weak_ptr<AUAudioUnit> held, unitItself;
        std::weak_ptr<AUViewController> editor;
        {
            NSErrorPtr error;
            AUAudioUnitPtr unit = AudioComponentInstantiateUnit(component, 0, &error);
            if (!unit) return false;
            held = unit;
            unitItself = unit->weak_from_this();
            std::vector<AUViewControllerPtr> answers;
            for (int i = 0; i < 2; ++i)
                AUAudioUnitRequestViewController(unit, [&](AUViewControllerPtr c) { answers.push_back(c); });
            DispatchQueue::main().drain();
            // A live unit's editor is the one that made it, every time it is asked for.
            if (answers.size() != 2 || !answers[0] || answers[0] != answers[1]) return false;
            editor = answers[0];
            if (AUViewControllerEditorOfUnit(unit.get()) != answers[0]) return false;
        }
        DispatchQueue::main().drain();
        return held.expired() && unitItself.expired() && editor.expired();
    };

    for (int i = 0; i < 20; ++i) ASSERT_TRUE(cycle()) << "cycle " << i;
    quiet.take();
    const long before = residentBytes();
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(cycle()) << "cycle " << i;
        quiet.take();
    }
    const long grown = residentBytes() - before;
    EXPECT_LT(grown, 2L << 20) << grown << " bytes";
    // No editor timer is left to fire.
    EXPECT_FALSE(RunLoop::main().timeUntilNextTimer());
    EXPECT_EQ(RunLoop::main().advance(1.0), 0u);
    RunLoop::main().setClock(hostClock);
}

TEST_F(PlugInHost, AProcessThatEndsWhileTwoLoadsAreUnderWayExitsCleanly) {
    // Each process ends 0 to 50 ms after it starts its loads; a few run at once.
    EXPECT_EQ(failedRuns(200,
                         [](int run) {
                             return std::vector<std::string>{QBP_EXIT_WHILE_LOADING, std::to_string(run % 51)};
                         }),
              "");
}

TEST_F(PlugInHost, AProcessWhoseSecondThreadExitsWhileThePlugInIsSearchedForExitsCleanly) {
    // Once the host's first search has returned, the exit may begin before the second
    // search, during it or during the load.
    const char* const kExitAfterMilliseconds[] = {"0", "1", "2", "4"};
    EXPECT_EQ(
        failedRuns(fewerUnderThreadSanitizer(200),
                   [&](int run) {
                       return std::vector<std::string>{QBP_EXIT_FROM_ANOTHER_THREAD, kExitAfterMilliseconds[run % 4]};
                   }),
        "");
}

TEST_F(PlugInHost, NoUnitIsMadeOnceALibraryHasBegunToEnd) {
    // The host links first a library whose end lasts until the load has answered, so that
    // the libraries begin to end with it. Once the host's first search has returned, the
    // exit comes 0 to 4 ms into a second search (before it, during it or during the load),
    // or that search begins only once that library's end has: a unit made after it began
    // ends the child with 3.
    const char* const kWhen[] = {"0", "1", "2", "4", "during-the-slowed-step"};
    EXPECT_EQ(
        failedRuns(fewerUnderThreadSanitizer(80),
                   [&](int run) {
                       return std::vector<std::string>{QBP_EXIT_PAST_A_SLOWED_STEP, kWhen[run % std::size(kWhen)]};
                   }),
        "");
}

TEST_F(PlugInHost, AnExitAsTheEditorsViewLoadsLetsTheDrawingLibrarysOpenFinishOrRefusesIt) {
    // GLib is in the host before the request, as in a GTK host: a drawing library opened
    // once GLib has ended would register GLib's types again, which aborts. The exit comes
    // as the drawing library's open begins (which goes on once GLib has ended, or the exit
    // waits for it), or 0 to 5 ms after the request.
    EXPECT_EQ(
        failedRuns(
            fewerUnderThreadSanitizer(200),
            [](int run) {
                if (run % 2 == 0) return std::vector<std::string>{QBP_EXIT_AS_THE_VIEW_LOADS, "open"};
                return std::vector<std::string>{QBP_EXIT_AS_THE_VIEW_LOADS, "request", std::to_string(run / 2 % 6)};
            }),
        "");
}

TEST_F(PlugInHost, AnEditorAskedForOnceExitIsUnderWayIsRefusedWithTheErrorLogged) {
    // Asked for at the end of main, in a step registered with atexit: the drawing library
    // is not opened, and the request answers null.
    TempFolder folder;
    ChildProcess child({QBP_EXIT_AS_THE_VIEW_LOADS, "late"}, folder.path() / "log");
    ASSERT_EQ(child.wait(), 0) << readFile(folder.path() / "log");
    const std::string log = readFile(folder.path() / "log");
    for (const char* line : {kViewRefused, "editor: none"}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(hasLine(log, line)) << log;
    }
}

TEST_F(PlugInHost, ALoadAskedForOnceExitIsUnderWayIsRefusedWithAnError) {
    // Each refusal names the component as the registry knows it: by its name once a search
    // has read its bundle, before that by its four-character codes, never by numbers.
    const std::string refused =
        "refused " + std::to_string(kAudioUnitErr_FailedInitialization) + " The process is exiting: ";
    const std::string byName = refused + "VKRN: Quolt Brin Phaser Extension was not loaded.\n";
    const std::string byCodes = refused + "aumf qBrp VKRN was not loaded.\n";
    const struct {
        const char* host;
        std::string log;
    } cases[] = {
        {"late", "direct: " + byName + "asynchronous: " + byName},
        {"at-once", "asynchronous: " + byCodes + "direct: " + byName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        TempFolder folder;
        ChildProcess child({QBP_EXIT_WHILE_LOADING, c.host}, folder.path() / "log");
        ASSERT_EQ(child.wait(), 0);
        EXPECT_EQ(readFile(folder.path() / "log"), c.log);
    }
}

TEST_F(PlugInHost, AnExitFromALoadsCompletionOrAsTheCompletionWaitsForTheMainThreadEndsAtOnce) {
    // The completion exits with 1 for a missing component and 0 for the plug-in, by either
    // road; or it hands its unit to the main thread as the main thread returns 5.
    const struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"unit", "missing"}, 1},
        {{"unit", "plug-in"}, 0},
        {{"node", "missing"}, 1},
        {{"node", "plug-in"}, 0},
        {{"main"}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args.back() : ""));
        TempFolder folder;
        std::vector<std::string> args{QBP_EXIT_FROM_A_COMPLETION};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildProcess child(args, folder.path() / "log");
        const auto status = child.waitAtMost(std::chrono::seconds(60));
        const auto ended = std::chrono::steady_clock::now();
        const std::string log = readFile(folder.path() / "log");
        ASSERT_EQ(status, c.status) << child.ending() << "\n" << log;
        const auto took = exitTook(log, ended);
        ASSERT_TRUE(took) << log;
        EXPECT_LT(*took, kPromptExit) << std::chrono::duration_cast<std::chrono::milliseconds>(*took).count() << " ms";
    }
}

TEST_F(PlugInHost, AChildForkedDuringALoadOrAViewRequestEndsAtOnceWithItsStatus) {
    // The child's exec fails and it calls exit(127) while, in its parent, another thread is
    // within the load or the request.
    for (const char* during : {"load", "view"}) {
        SCOPED_TRACE(during);
        TempFolder folder;
        ChildProcess host({QBP_FORK_DURING_A_HOLD, during}, folder.path() / "log");
        ASSERT_EQ(host.wait(), 0) << host.ending() << "\n" << readFile(folder.path() / "log");
        const std::string log = readFile(folder.path() / "log");
        int status = -1;
        long long milliseconds = -1;
        for (const auto& line : splitLines(log))
            std::sscanf(line.c_str(), "child: exit %d in %lld ms", &status, &milliseconds);
        EXPECT_EQ(status, 127) << log;
        EXPECT_LT(std::chrono::milliseconds(milliseconds), kPromptExit) << log;
    }
}

TEST_F(PlugInHost, AnEditorsViewTakenOnceExitHasBegunStandsInWithTheErrorLogged) {
    // In a step of exit as main returns 7, or 0.1 to 0.3 ms after another thread's exit(7)
    // has begun: a plain view stands in. As another thread calls exit(7): the view loads
    // (the exit waits for it) or stands in. Never a stop. Taken with the unit's connection
    // to its editor still queued, then the main queue run (in a step of exit, or in the
    // main loop while another thread's exit waits for a load): nothing that waits for the
    // real view runs as if it had loaded.
    const struct Case {
        std::vector<std::string> args;
        int runs;
        bool mayLoad = false;
        bool runsTheMainQueue = false;
    } cases[] = {
        {{QBP_EXIT_AS_THE_VIEW_LOADS, "view-late"}, 4},
        {{QBP_EXIT_AS_THE_VIEW_LOADS, "view-after-exit", "100"}, 4},
        {{QBP_EXIT_AS_THE_VIEW_LOADS, "view-after-exit", "200"}, 4},
        {{QBP_EXIT_AS_THE_VIEW_LOADS, "view-after-exit", "300"}, 4},
        {{QBP_EXIT_AS_THE_VIEW_LOADS, "view-as-exit"}, fewerUnderThreadSanitizer(24), true},
        {{QBP_VIEW_TAKEN_AS_THE_PROCESS_EXITS, "at-exit"}, 4, false, true},
        {{QBP_VIEW_TAKEN_AS_THE_PROCESS_EXITS, "main-loop", "direct"}, 4, false, true},
        {{QBP_VIEW_TAKEN_AS_THE_PROCESS_EXITS, "main-loop", "asynchronous"}, 4, false, true},
    };
    for (const auto& c : cases) {
        std::string name = std::filesystem::path(c.args.front()).filename();
        for (std::size_t i = 1; i < c.args.size(); ++i) name += " " + c.args[i];
        SCOPED_TRACE(name);
        TempFolder folder;
        EXPECT_EQ(failedExits(
                      c.runs, [&](int) { return c.args; }, folder.path(),
                      [&](int status, const std::string& log) -> std::string {
                          if (status != 7) return "not exit 7";
                          if (c.runsTheMainQueue && !hasLine(log, "main queue: run")) return "the main queue not run";
                          if (c.mayLoad && hasLine(log, "view: loaded")) return "";
                          if (!hasLine(log, "view: stands in")) return "no stand-in view";
                          return hasLine(log, kViewRefused) ? "" : "the refusal not logged";
                      }),
                  "");
    }
}
