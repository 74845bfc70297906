// The app itself run in a window on a real display, as a process, and driven as a person
// drives it: what becomes of its output files (a sound file that fails, an output's name
// where no file can be written, a file the user may write there) and how its run ends (the
// window closed on a stalled disk or while the plug-in loads, a run stopped and continued).
// Skipped without a display.

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/window/WindowTestSupport.h"
#include "support/AppTake.h"
#include "support/ChildProcess.h"
#include "support/CommandOutput.h"
#include "support/FailureOutcome.h"
#include "support/FileSizeLimit.h"
#include "support/NextRun.h"
#include "support/SlowDisk.h"
#include "support/SlowLoad.h"
#include "support/StoppedRun.h"
#include "support/TakeJudging.h"
#include "support/TempFolder.h"
#include "support/UnusableName.h"

namespace {

// A picture of the window as the display shows it.
void shootWindow(const std::string& window, const std::string& name) {
    GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), std::stoul(window));
    ASSERT_TRUE(foreign);
    GdkPixbuf* picture =
        gdk_pixbuf_get_from_window(foreign, 0, 0, gdk_window_get_width(foreign), gdk_window_get_height(foreign));
    g_object_unref(foreign);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(gdk_pixbuf_save(picture, snapshotPath(name).c_str(), "png", nullptr, nullptr));
    g_object_unref(picture);
}

}  // namespace

// The app in a window, with its sound going to a file under a file-size limit (ulimit -f
// 512): the file that cannot be written whole is removed and reported as it fails, on
// standard error and in an alert, before anyone presses Stop; after OK, Stop and closing
// the window the app exits with 1.
TEST(AppWindowRun, ASoundFileThatFailsIsShownAtOnceAndTheRunEndsWithStatus1) {
    REQUIRE_DISPLAY();
    TempFolder folder;
    const std::filesystem::path out = folder.path() / "out", log = folder.path() / "log",
                                errors = folder.path() / "errors";
    const std::filesystem::path wav = out / "quolt_brin_phaser.wav";
    std::unique_ptr<ChildProcess> app;
    {
        FileSizeLimit full(512 << 10);
        app = std::make_unique<ChildProcess>(
            std::vector<std::string>{QBP_APP_EXECUTABLE, "--offline", "--demo", "--output-dir", out.string()}, log,
            std::vector<std::string>{std::string("DISPLAY=") + std::getenv("DISPLAY")}, errors);
    }
    const std::string lead = "AVAudioEngine: could not write " + wav.string() + ": File too large; ";
    ASSERT_TRUE(awaitText(*app, errors, "\n")) << readFile(log);
    const std::string said = readFile(errors), failed = said.substr(0, said.find('\n'));
    const std::string outcome = outcomeAfter(failed, lead);
    ASSERT_TRUE(tellsWhatBecameOf(outcome, "the file is removed")) << failed;
    const std::string alert = "Alert: The sound file is not written : Could not write " + wav.string() +
                              ": File too large. T" + outcome.substr(1) + "; the sound plays on.";
    ASSERT_TRUE(awaitText(*app, log, alert)) << readFile(log);
    // Reported by the failure itself, while the sound plays: nothing has stopped it.
    EXPECT_TRUE(goneAsSaid(outcome, wav));
    EXPECT_EQ(readFile(errors), failed + "\n");
    std::string output = readFile(log);
    EXPECT_LT(output.find(failed), output.find(alert));
    EXPECT_EQ(output.find("Audio engine stopping."), std::string::npos) << output;

    const std::string window = windowOf(*app);
    ASSERT_NE(window, "");
    shootWindow(window, "app-sound-file-failed.png");
    // OK on the alert (Escape answers it), Stop (the bar's first button), then close; as
    // real input through XTest, to the window raised and focused.
    ASSERT_TRUE(xdotool("windowraise " + window + " windowfocus --sync " + window + " key Escape"));
    ASSERT_TRUE(awaitText(*app, log, "Alert was accepted.")) << readFile(log);
    ASSERT_TRUE(clickIn(window, kPlayButton));
    ASSERT_TRUE(awaitText(*app, log, "Audio engine stopping.")) << readFile(log);
    askToClose(window);
    EXPECT_EQ(app->wait(), 1) << app->ending() << "\n" << readFile(log);
    EXPECT_FALSE(std::filesystem::exists(wav));
    EXPECT_EQ(readFile(errors), failed + "\n");
}

namespace {

// The app in a window for three seconds, run as the user of the names' table (an
// unprivileged one for a test run as root), or as this process, with this display and a
// copy of its key the user may read.
ChildProcess runInAWindowAsUser(const std::filesystem::path& out, const TempFolder& folder,
                                bool asThisProcess = false) {
    const std::filesystem::path home = folder.path() / "home";
    std::vector<std::string> environment = {std::string("DISPLAY=") + std::getenv("DISPLAY")};
    if (UnusableName::makeUsersFolder(folder, "home"))
        if (const char* key = std::getenv("XAUTHORITY"))
            if (UnusableName::writeFile(home / ".Xauthority", 0600, readFile(key), UnusableName::user()))
                environment.push_back("XAUTHORITY=" + (home / ".Xauthority").string());
    const std::vector<std::string> args = {QBP_APP_EXECUTABLE, "--offline", "--demo", "--seconds", "3",
                                           "--output-dir",     out.string()};
    return ChildProcess(asThisProcess ? UnusableName::commandAsThisProcess(args, folder, "home", environment)
                                      : UnusableName::commandAsUser(args, folder, "home", environment),
                        folder.path() / "log", {}, folder.path() / "errors");
}

// What the app run by `runInAWindowAsUser` in `folder` said, and how it ended if it has.
std::string accountOf(ChildProcess& app, const TempFolder& folder) {
    return (app.ended() ? app.ending() : std::string("running")) + "\n" + readFile(folder.path() / "errors") +
           readFile(folder.path() / "log");
}

// The app's two outputs in `out`, as the window tests name them.
struct Output {
    const char* name;
    const char* file;
    bool inPlace;  // else a file there is replaced whole
};
const Output kOutputs[] = {{"the sound file", "quolt_brin_phaser.wav", true},
                           {"the picture", "main_screen.png", false}};

}  // namespace

// The app in a window, run as a user, an output's name taken by something no file can be
// written to (the guarded rows as in the headless run): the sound file and the reason are shown in an alert as Play
// finds them, and on standard error; the picture, written as the window goes, is named on standard error. The run ends
// in its time with status 1, and what stands there is left as it is, byte for byte. Each
// kind of name is a test of its own: every run waits for its plug-in's load, which a loaded
// machine may take a minute over.
class AppWindowRunUnusableName : public testing::TestWithParam<UnusableName::Kind> {};

TEST_P(AppWindowRunUnusableName, AnOutputsNameWhereNoFileCanBeWrittenIsShownAndLeftAsItIs) {
    REQUIRE_DISPLAY();
    UnusableName::sayWhatIsLeftOut();
    const auto row = UnusableName::rowOf(GetParam());
    if (!row) GTEST_SKIP() << "left out here, as said above";
    for (const Output& output : kOutputs) {
        SCOPED_TRACE(std::string(output.name) + ", " + row->name);
        TempFolder folder;
        const std::filesystem::path out = folder.path() / "out", log = folder.path() / "log",
                                    errors = folder.path() / "errors";
        ASSERT_TRUE(UnusableName::makeUsersFolder(folder, "out"));
        const std::filesystem::path path = out / output.file;
        UnusableName there(row->kind, path);
        ChildProcess app = runInAWindowAsUser(out, folder);
        std::string line = "Quolt_Brin_Phaser: could not write " + path.string() + ": " + row->reason;
        if (output.inPlace) {
            line =
                "AVAudioEngine: could not write " + path.string() + ": " + row->reason + "; nothing is written there.";
            const std::string alert = "Alert: The sound file is not written : Could not write " + path.string() + ": " +
                                      row->reason + ". Nothing is written there; the sound plays on.";
            ASSERT_TRUE(awaitText(app, log, alert)) << accountOf(app, folder);
            if (row->kind == UnusableName::Kind::fifo) {
                const std::string window = windowOf(app);
                ASSERT_NE(window, "");
                // The picture only: once the window has drawn the alert and the playing state.
                ASSERT_TRUE(awaitText(app, log, "Audio engine starting.")) << readFile(log);
                std::this_thread::sleep_for(std::chrono::seconds(1));
                // Held stopped for the picture: on a loaded machine its three seconds may be
                // up by now, and the window gone with them.
                if (app.stopWith(SIGSTOP)) {
                    const std::string shown = commandOutput("xdotool search --onlyvisible --pid " +
                                                            std::to_string(app.pid()) + " 2>/dev/null");
                    if (!shown.empty()) shootWindow(window, "app-sound-file-name-unusable.png");
                }
                app.signal(SIGCONT);
            }
        }
        // Its three seconds and the plug-in's load, which on a loaded machine with
        // sanitizers takes up to a minute: the bound only tells an app that never ends.
        const auto status = app.waitAtMost(std::chrono::minutes(3));
        ASSERT_TRUE(status) << "still running after three minutes\n" << readFile(log);
        EXPECT_EQ(*status, 1) << app.ending() << "\n" << readFile(log);
        EXPECT_EQ(readFile(errors), line + "\n");
        EXPECT_NE(readFile(log).find(line), std::string::npos) << readFile(log);
        if (!output.inPlace) {
            EXPECT_EQ(readFile(log).find("Alert:"), std::string::npos);
        }
        EXPECT_EQ(there.changed(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(EachKind, AppWindowRunUnusableName, testing::ValuesIn(UnusableName::kKinds),
                         UnusableName::nameOf);

// The app in a window, run as a user, with a file the user may write at an output's name,
// or a link to one, and no alert: the take is written into the sound file in place (the
// file keeps its owner, its mode and its other link) and the picture replaced whole, with
// its permission bits; the link stays a link. A set-ID program of the user's at the
// picture's name, replaced by the app run as root, becomes a file of root's with no set-ID
// bit.
TEST(AppWindowRun, AFileAtAnOutputsNameIsWrittenWhenTheUserMayWriteIt) {
    REQUIRE_DISPLAY();
    for (const Output& output : kOutputs) {
        for (const auto& row : output.inPlace ? WritableName::rows() : WritableName::rowsReplacedWhole()) {
            SCOPED_TRACE(std::string(output.name) + ", " + row.name);
            TempFolder folder;
            const std::filesystem::path out = folder.path() / "out", log = folder.path() / "log";
            ASSERT_TRUE(UnusableName::makeUsersFolder(folder, "out"));
            WritableName there(row, out / output.file);
            ChildProcess app = runInAWindowAsUser(out, folder, row.byThisProcess);
            ASSERT_NE(windowOf(app), "") << accountOf(app, folder);
            const auto status = app.waitAtMost(std::chrono::minutes(3));
            ASSERT_TRUE(status) << "still running after three minutes\n" << readFile(log);
            EXPECT_EQ(*status, 0) << app.ending() << "\n" << readFile(log);
            EXPECT_EQ(readFile(folder.path() / "errors"), "");
            EXPECT_EQ(readFile(log).find("Alert:"), std::string::npos);
            const std::string bytes = readFile(there.file());
            if (!output.inPlace) {
                EXPECT_EQ(there.replaced(), "");
                EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
                continue;
            }
            EXPECT_EQ(there.changed(), "");
            // A whole WAV file of more than a second.
            ASSERT_GT(bytes.size(), AppTake::kHeaderBytes + AppTake::kRate * AppTake::kFrameBytes);
            uint32_t riffBytes = 0;
            std::memcpy(&riffBytes, bytes.data() + 4, 4);
            EXPECT_EQ(bytes.substr(0, 4), "RIFF");
            EXPECT_EQ(riffBytes, bytes.size() - 8);
        }
    }
}

// The app in a window on a disk that stops answering (every write of the app held): the
// sound file is named, on standard error and in an alert, with what becomes of it. The
// window, closed or at the end of its seconds, goes at once, though the app then waits
// for the disk, which it says on standard error; SIGINT during that wait, or as soon as
// the window has gone, ends the run at once with status 1 and the line that the file is
// left unfinished, as the disk then holds it: made, with nothing written into it.
TEST(AppWindowRun, AWindowClosedOnAStalledDiskGoesAtOnceAndASignalEndsTheWait) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* name;
        std::vector<std::string> seconds;  // else the window is closed
        bool signalOnceGone;               // else once the app says it waits
    };
    for (const Case& c : {Case{"closed", {}, false}, Case{"closed, SIGINT as it goes", {}, true},
                          Case{"at the end of its seconds", {"--seconds", "6"}, false}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::filesystem::path out = folder.path() / "out", log = folder.path() / "log",
                                    errors = folder.path() / "errors";
        const std::filesystem::path wav = out / "quolt_brin_phaser.wav";
        std::vector<std::string> args = {QBP_APP_EXECUTABLE, "--offline", "--demo", "--output-dir", out.string()};
        args.insert(args.end(), c.seconds.begin(), c.seconds.end());
        std::vector<std::string> environment = SlowDisk::childEnvironment("hold");
        environment.push_back(std::string("DISPLAY=") + std::getenv("DISPLAY"));
        ChildProcess app(args, log, environment, errors);
        const std::string lost = "AVAudioEngine: could not write " + wav.string() +
                                 ": the sound came faster than the disk took it; the file is removed once the disk "
                                 "answers, or left unfinished if the app ends first.";
        const std::string alert = "Alert: The sound file is not written : Could not write " + wav.string() +
                                  ": the sound came faster than the disk took it. The file is removed once the disk "
                                  "answers, or left unfinished if the app ends first; the sound plays on.";
        const std::string waiting =
            "Quolt_Brin_Phaser: waiting for the disk to take the sound file, at most 5 s without progress and 30 s in "
            "all (Ctrl+C ends the wait)";
        const std::string unfinished = "AVAudioEngine: could not finish " + wav.string() +
                                       ": SIGINT came while the app waited for the disk; the file is left unfinished.";
        ASSERT_TRUE(awaitText(app, errors, lost)) << readFile(log);
        ASSERT_TRUE(awaitText(app, log, alert)) << readFile(log);
        const std::string window = windowOf(app);
        ASSERT_NE(window, "");
        const auto shown = [&] {
            return !commandOutput("xdotool search --onlyvisible --pid " + std::to_string(app.pid()) + " 2>/dev/null")
                        .empty();
        };
        const auto closed = std::chrono::steady_clock::now();
        if (c.seconds.empty()) {
            askToClose(window);
        } else {
            ASSERT_TRUE(awaitText(app, errors, waiting)) << readFile(log);
        }
        for (int i = 0; i < 600 && shown(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto sent = std::chrono::steady_clock::now();
        if (c.signalOnceGone) app.signal(SIGINT);
        // Gone while the app still waits (the signal ends that wait), and at once, with room
        // for a loaded machine (at a load of 60 on 8 cores an app took up to 3 s to end): less
        // than the five seconds it may wait for the disk.
        constexpr auto kAtOnce = std::chrono::seconds(4);
        EXPECT_FALSE(shown());
        if (c.seconds.empty()) {
            EXPECT_LT(sent - closed, kAtOnce);
        }
        if (!c.signalOnceGone) {
            ASSERT_TRUE(awaitText(app, errors, waiting)) << readFile(log);
            sent = std::chrono::steady_clock::now();
            app.signal(SIGINT);
        }
        const auto status = app.waitAtMost(std::chrono::minutes(1));
        ASSERT_TRUE(status) << "still running a minute after SIGINT";
        EXPECT_LT(std::chrono::steady_clock::now() - sent, kAtOnce);
        EXPECT_EQ(*status, 1) << app.ending() << "\n" << readFile(log);
        EXPECT_EQ(readFile(errors), lost + "\n" + waiting + "\n" + unfinished + "\n");
        EXPECT_TRUE(std::filesystem::exists(wav));
        EXPECT_EQ(std::filesystem::file_size(wav), 0u);
    }
}

// The app in a window whose plug-in still loads (held half a minute, or for ever), Play
// pressed before the wiring and the window closed once a second is on disk: the window and
// the process go at once, with the take finished whole, nothing said on standard error and
// status 0; nothing of the run stands in a next run's way, which writes its take into the
// same folder.
TEST(AppWindowRun, AWindowClosedWhileThePlugInLoadsLeavesNothingInTheNextRunsWay) {
    REQUIRE_DISPLAY();
    for (const char* hold : {"30", "hold"}) {
        SCOPED_TRACE(std::string("held ") + hold);
        TempFolder folder;
        const std::filesystem::path out = folder.path() / "out", log = folder.path() / "log",
                                    errors = folder.path() / "errors", held = folder.path() / "held";
        const std::filesystem::path wav = out / "quolt_brin_phaser.wav";
        std::vector<std::string> environment = SlowLoad::childEnvironment(hold, held);
        environment.push_back(std::string("DISPLAY=") + std::getenv("DISPLAY"));
        ChildProcess app({QBP_APP_EXECUTABLE, "--offline", "--output-dir", out.string()}, log, environment, errors);
        const std::string window = windowOf(app);
        ASSERT_NE(window, "") << app.ending() << "\n" << readFile(log);
        ASSERT_NO_FATAL_FAILURE(pressPlayWhileTheLoadIsHeld(app, window, held, log));
        // A second of sound on disk; a generous bound only keeps a broken app from hanging
        // the test.
        const auto aSecondOnDisk = Take::awaitSound(
            app, wav, Take::Measure::bytes, AppTake::kRate * AppTake::kFrameBytes + 1, std::chrono::minutes(1), log);
        ASSERT_TRUE(aSecondOnDisk) << aSecondOnDisk.account << "\n" << readFile(log);
        const auto closed = std::chrono::steady_clock::now();
        askToClose(window);
        const auto status = app.waitAtMost(std::chrono::minutes(4));
        ASSERT_TRUE(status) << "still running\n" << readFile(log);
        // At once, with room for a loaded machine: far below the half minute of the hold.
        EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(10));
        EXPECT_EQ(*status, 0) << app.ending() << "\n" << readFile(log);
        EXPECT_EQ(readFile(errors), "");
        const auto take = Take::wholeTake(wav);
        ASSERT_TRUE(take);
        EXPECT_GE(*take, AppTake::kRate);
        NextRun::expectItsTake(out, folder.path());
    }
}

// The app in a window, stopped as a debugger stops it while it plays and continued seven
// seconds later, however late its plug-in comes: the sound goes on from where it stopped,
// rather than making up the time it missed at once; nothing is said of a disk that was never
// behind, the take is kept whole with what was played, its seams without a gap, and the run
// ends with status 0. Where the load is held, a person presses Play as the demo waits, so
// the plug-in arrives while the loop plays, and the stop comes after that wiring.
class AppWindowRunStopped : public testing::TestWithParam<int> {};

TEST_P(AppWindowRunStopped, ARunStoppedAndContinuedKeepsItsTake) {
    REQUIRE_DISPLAY();
    TempFolder folder;
    const std::filesystem::path out = folder.path() / "out", log = folder.path() / "log",
                                errors = folder.path() / "errors";
    std::vector<std::string> environment = StoppedRun::holdingTheLoad(GetParam(), folder.path() / "held");
    environment.push_back(std::string("DISPLAY=") + std::getenv("DISPLAY"));
    ChildProcess app(
        {QBP_APP_EXECUTABLE, "--offline", "--demo", "--seconds", StoppedRun::kSeconds, "--output-dir", out.string()},
        log, environment, errors);
    const std::string window = windowOf(app);
    ASSERT_NE(window, "") << app.ending() << "\n" << readFile(log);
    if (GetParam() > 0) {
        ASSERT_NO_FATAL_FAILURE(pressPlayWhileTheLoadIsHeld(app, window, folder.path() / "held", log));
    }
    StoppedRun::expectTheTakeKept(app, out / "quolt_brin_phaser.wav", log, errors, SIGSTOP, std::chrono::seconds(7),
                                  std::chrono::seconds(3));
    EXPECT_FALSE(HasFailure()) << readFile(log);
}

INSTANTIATE_TEST_SUITE_P(PlugInLoadHeld, AppWindowRunStopped, StoppedRun::kHeldLoads, StoppedRun::nameOfHold);
