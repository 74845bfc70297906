// The app run as a process, headless: its launch state, where its files go and how it
// ends.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "support/AppBundleCopy.h"
#include "support/ChildProcess.h"
#include "support/CommandOutput.h"
#include "support/FailureOutcome.h"
#include "support/FileSizeLimit.h"
#include "support/NextRun.h"
#include "support/PlugInWiring.h"
#include "support/SlowDisk.h"
#include "support/SlowLoad.h"
#include "support/SoundFile.h"
#include "support/StoppedRun.h"
#include "support/TakeJudging.h"
#include "support/TempFolder.h"
#include "support/TextLines.h"
#include "support/UnusableName.h"

#include "foundation/ExitGuard.h"

namespace {

namespace fs = std::filesystem;

// The app started headless, its output going to `log` (standard error too, unless
// `errorLog` is given).
class AppProcess : public ChildProcess {
public:
    AppProcess(std::vector<std::string> args, const fs::path& log, const fs::path& errorLog = {},
               const std::vector<std::string>& environment = {})
        : ChildProcess(withApp(std::move(args)), log, environment, errorLog) {}

private:
    static std::vector<std::string> withApp(std::vector<std::string> args) {
        args.insert(args.begin(), QBP_APP_EXECUTABLE);
        return args;
    }
};

// The byte count a WAV file's data chunk claims and the bytes after its header; equal
// once the header is finished.
std::pair<uint64_t, uint64_t> wavDataSizes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](std::size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    for (std::size_t at = 12; at + 8 <= bytes.size(); at += 8 + u32(at + 4) + (u32(at + 4) & 1))
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) return {u32(at + 4), bytes.size() - at - 8};
    return {0, 0};
}

// The whole line of `text` that holds `part`; empty when none does.
std::string lineWith(const std::string& text, const std::string& part) {
    const std::size_t at = text.find(part);
    if (at == std::string::npos) return {};
    const std::size_t newline = text.rfind('\n', at);
    const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
    return text.substr(begin, text.find('\n', at) - begin);
}

// What the app answers to `args`: its exit code, standard output and standard error.
struct Answer {
    int code;
    std::string output;
    std::string errors;
};

Answer ask(const std::vector<std::string>& args) {
    TempFolder folder;
    AppProcess app(args, folder.path() / "out", folder.path() / "errors");
    const int code = app.wait();
    return {code, readFile(folder.path() / "out"), readFile(folder.path() / "errors")};
}

// The usage answers before anything is made: it is all the app prints, and the output
// folder it names is never made.
TEST(AppRun, HelpPrintsTheUsageOfEveryFlagAndExits) {
    TempFolder folder;
    const fs::path out = folder.path() / "out";
    const Answer help = ask({"--output-dir", out.string(), "--help", "--demo"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.errors, "");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(help.output.rfind(std::string("usage: ") + QBP_APP_EXECUTABLE + " [--demo] [--seconds N] [--offline]", 0),
              0u)
        << help.output;
    for (const char* flag : {"--demo", "--seconds N", "--offline", "--output-dir DIR", "--help"}) {
        SCOPED_TRACE(flag);
        // One line of its own: the flag, then what it does.
        const std::size_t at = help.output.find(std::string("\n  ") + flag + "  ");
        ASSERT_NE(at, std::string::npos) << help.output;
        const std::string line = help.output.substr(at + 1, help.output.find('\n', at + 1) - at - 1);
        EXPECT_GT(line.size(), std::string(flag).size() + 20) << line;
    }
    // Every line after the usage fits 90 columns; a meaning that does not goes on below, in
    // its column.
    std::istringstream lines(help.output.substr(help.output.find('\n') + 1));
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 90u) << line;
        EXPECT_TRUE(line.rfind("  --", 0) == 0 || line.find_first_not_of(' ') == 22) << line;
    }
}

// A wrong command line gets the same usage on standard error, after what is wrong, and
// nothing on standard output.
TEST(AppRun, AWrongCommandLinePrintsTheUsageToStandardErrorAndExits2) {
    const std::string usage = ask({"--help"}).output;
    ASSERT_NE(usage, "");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* fault;
    } cases[] = {
        {"an unknown flag", {"--demo", "--hepl"}, "unknown flag \"--hepl\""},
        {"no seconds", {"--seconds"}, "--seconds needs a value"},
        {"seconds that are no number", {"--seconds", "ten"}, "--seconds takes"},
        {"no time at all", {"--seconds", "0"}, "--seconds takes"},
        {"a number and more", {"--seconds", "5s"}, "--seconds takes"},
        {"no folder", {"--offline", "--output-dir"}, "--output-dir needs a value"},
        {"an empty folder name", {"--output-dir", ""}, "--output-dir needs a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = ask(c.args);
        EXPECT_EQ(answer.code, 2);
        EXPECT_EQ(answer.output, "");
        EXPECT_EQ(answer.errors.rfind(std::string("Quolt_Brin_Phaser: ") + c.fault, 0), 0u) << answer.errors;
        ASSERT_GE(answer.errors.size(), usage.size());
        EXPECT_EQ(answer.errors.substr(answer.errors.size() - usage.size()), usage);
    }
}

TEST(AppRun, AnOutputFolderThatCannotTakeFilesEndsTheAppBeforeAnythingPlays) {
    TempFolder folder;
    const fs::path file = folder.write("file", "x");
    struct Case {
        const char* name;
        fs::path dir;
        const char* reason;
    } cases[] = {
        {"a file", file, "it is not a folder"},
        {"under a file", file / "run", "Not a directory"},
        // Refuses new files even to root.
        {"a folder that takes no files", "/proc", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = ask({"--offline", "--demo", "--seconds", "1", "--output-dir", c.dir.string()});
        EXPECT_NE(answer.code, 0);
        // On standard error too, where a person who keeps only the errors reads it.
        const std::string line = lineWith(
            answer.output, "Quolt_Brin_Phaser: cannot write to the output folder " + c.dir.string() + ": " + c.reason);
        EXPECT_NE(line, "") << answer.output;
        EXPECT_EQ(answer.errors, line + "\n");
        EXPECT_EQ(answer.output.find("rendered audio goes to"), std::string::npos) << answer.output;
    }
}

// Started by hand nothing plays, so the sound file waits for Play, and the app says so;
// with --demo it plays at once, for its seconds, and the file is written.
TEST(AppRun, SaysWhereTheSoundGoesAndFromWhenAndWritesItsPicture) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* when;
        bool written;
        const char* seconds;
    } cases[] = {
        {"by hand", {}, " once Play is pressed", false, "1"},
        {"demo", {"--demo"}, "", true, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path out = folder.path() / "out", log = folder.path() / "log";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--offline", "--seconds", c.seconds, "--output-dir", out.string()});
        AppProcess app(args, log);
        Take::PlayedSpan span;
        // The bound only keeps an app that never ends from hanging the test.
        const auto status = span.awaitEnd(app, log, std::chrono::minutes(4));
        ASSERT_TRUE(status) << "still running\n" << readFile(log);
        EXPECT_EQ(*status, 0);
        const fs::path wav = out / "quolt_brin_phaser.wav";
        const std::string output = readFile(log);
        EXPECT_NE(output.find("Quolt_Brin_Phaser: the rendered audio goes to " + wav.string() + c.when + "\n"),
                  std::string::npos)
            << output;
        EXPECT_TRUE(fs::is_regular_file(out / "main_screen.png"));
        EXPECT_EQ(fs::exists(wav), c.written);
        if (c.written) {
            EXPECT_GT(wavDataSizes(wav).first, 0u);
            span.expectSecondsAsked(std::atof(c.seconds));
        }
    }
}

TEST(AppRun, AFileThatCannotBeWrittenWholeIsReportedAndRemoved) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        rlim_t fullAt;        // bytes a file may have before the disk is full
        const char* failed;   // the file that cannot be written
        const char* outcome;  // what its report says became of it, if anything
        std::vector<std::string> left;
    } cases[] = {
        {"the sound file",
         {"--offline", "--demo", "--seconds", "2"},
         200 << 10,
         "quolt_brin_phaser.wav",
         "the file is removed",
         {"main_screen.png"}},
        {"the picture", {"--offline", "--seconds", "1"}, 4 << 10, "main_screen.png", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path out = folder.path() / "out";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--output-dir", out.string()});
        std::unique_ptr<AppProcess> app;
        {
            FileSizeLimit full(c.fullAt);
            app = std::make_unique<AppProcess>(args, folder.path() / "log", folder.path() / "errors");
        }
        EXPECT_EQ(app->wait(), 1);
        const std::string output = readFile(folder.path() / "log");
        // The limit reaches the app as a write error, not as SIGXFSZ. The line goes to
        // standard error too.
        const std::string lead = "could not write " + (out / c.failed).string() + ": File too large";
        const std::string line = lineWith(output, lead);
        ASSERT_NE(line, "") << output;
        if (*c.outcome) {
            EXPECT_TRUE(tellsWhatBecameOf(outcomeAfter(line.substr(line.find(lead)), lead + "; "), c.outcome)) << line;
        }
        EXPECT_EQ(readFile(folder.path() / "errors"), line + "\n");
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(out)) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, c.left);
        for (const auto& name : c.left) EXPECT_GT(fs::file_size(out / name), 0u);
    }
}

// A run that ends while its plug-in still loads (held here, as a loaded machine holds it,
// for half a minute or for ever) does not wait for the load, which it will never use: it
// ends a moment after its own end, with nothing on standard error, and a next run into its
// folder writes its take.
TEST(AppRun, ARunThatEndsWhileThePlugInLoadsEndsAtOnceAndLeavesNothingInTheNextRunsWay) {
    using Clock = std::chrono::steady_clock;
    for (const char* hold : {"30", "hold"}) {
        SCOPED_TRACE(std::string("held ") + hold);
        TempFolder folder;
        const fs::path out = folder.path() / "out", log = folder.path() / "log";
        AppProcess app({"--offline", "--seconds", "1", "--output-dir", out.string()}, log, folder.path() / "errors",
                       SlowLoad::childEnvironment(hold, folder.path() / "held"));
        // Its end: the picture, written as the run ends.
        ASSERT_TRUE(awaitText(app, log, "Quolt_Brin_Phaser: the main screen is in ")) << readFile(log);
        const auto endedItsRun = Clock::now();
        const auto status = app.waitAtMost(std::chrono::minutes(4));
        ASSERT_TRUE(status) << "still running\n" << readFile(log);
        // At once, with room for a loaded machine: far below the half minute of the hold.
        EXPECT_LT(Clock::now() - endedItsRun, std::chrono::seconds(10));
        EXPECT_EQ(*status, 0) << readFile(log);
        EXPECT_EQ(readFile(folder.path() / "errors"), "");
        EXPECT_EQ(readFile(folder.path() / "held").find("loaded"), std::string::npos);
        NextRun::expectItsTake(out, folder.path());
    }
}

const std::string kDemoWaits =
    "Quolt_Brin_Phaser: the demo waits for the plug-in to load, at most 180 s (Ctrl+C ends the wait)";

// The demo plays through its phaser, or not at all: with the plug-in's load held, it waits
// for the wiring, saying so once past a moment, and plays its seconds from its Play once
// wired; where the plug-in cannot come (a bundle without it, one whose library cannot be
// loaded or has no factory entry, a load that never ends), it says why on standard error
// in one sentence, the loader's words included, and ends with status 1, having played and
// written nothing.
TEST(AppRun, TheDemoPlaysItsPhaserOrSaysWhyNot) {
    using Clock = std::chrono::steady_clock;
    enum class PlugIn { held20s, neverLoaded, missing, unloadable, noFactory };
    struct Case {
        const char* name;
        PlugIn plugIn;
        bool plays;
        Clock::duration atLeast, below;
    } cases[] = {
        {"load held 20 s", PlugIn::held20s, true, std::chrono::seconds(20), std::chrono::minutes(4)},
        {"missing", PlugIn::missing, false, {}, std::chrono::seconds(60)},
        {"unloadable", PlugIn::unloadable, false, {}, std::chrono::seconds(60)},
        {"no factory entry", PlugIn::noFactory, false, {}, std::chrono::seconds(60)},
        {"never loaded", PlugIn::neverLoaded, false, std::chrono::seconds(180), std::chrono::seconds(240)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path out = folder.path() / "out", log = folder.path() / "log";
        // The app, or a copy of its bundle with the plug-in missing or its library not one, or
        // not one with a factory entry.
        fs::path app = QBP_APP_EXECUTABLE;
        std::vector<std::string> environment = {"AU_COMPONENT_PATH=/nonexistent"};
        std::string why;
        std::optional<AppBundleCopy::PlugIn> copy;
        switch (c.plugIn) {
        case PlugIn::held20s: environment = SlowLoad::childEnvironment("20", folder.path() / "held"); break;
        case PlugIn::neverLoaded:
            environment = SlowLoad::childEnvironment("hold", folder.path() / "held");
            why = "the plug-in did not load within 180 s";
            break;
        case PlugIn::missing: copy = AppBundleCopy::PlugIn::missing; break;
        case PlugIn::unloadable: copy = AppBundleCopy::PlugIn::unloadable; break;
        case PlugIn::noFactory: copy = AppBundleCopy::PlugIn::noFactory; break;
        }
        if (copy) {
            app = AppBundleCopy::make(folder.path(), *copy);
            why = AppBundleCopy::whyTheDemoCannotPlay(app, *copy);
        }
        const auto launched = Clock::now();
        ChildProcess run({app.string(), "--offline", "--demo", "--seconds", "2", "--output-dir", out.string()}, log,
                         environment, folder.path() / "errors");
        Take::PlayedSpan span;
        const auto status = span.awaitEnd(run, log, c.below);
        const auto took = Clock::now() - launched;
        ASSERT_TRUE(status) << "still running\n" << readFile(log);
        const std::string said = readFile(log);
        SCOPED_TRACE(said);
        EXPECT_GE(took, c.atLeast);
        if (c.plays) {
            EXPECT_EQ(*status, 0);
            EXPECT_EQ(readFile(folder.path() / "errors"), "");
            // Wired in before Play, and said once to be waited for.
            EXPECT_LT(said.find(PlugInWiring::kBeforePlay), said.find("Audio engine starting"));
            EXPECT_EQ(countLines(said, kDemoWaits), 1u);
            const auto frames = Take::wholeTake(out / "quolt_brin_phaser.wav");
            ASSERT_TRUE(frames);
            // Its Play to its end: its two seconds, and the picture drawn before the sound
            // stops.
            span.expectSecondsAsked(2);
            span.expectTake(*frames);
            EXPECT_TRUE(fs::is_regular_file(out / "main_screen.png"));
        } else {
            EXPECT_EQ(*status, 1);
            const std::string line = "Quolt_Brin_Phaser: the demo does not play: " + why + "\n";
            EXPECT_EQ(readFile(folder.path() / "errors"), line);
            EXPECT_NE(said.find(line), std::string::npos);
            // The component's own line stays as it is.
            if (c.plugIn == PlugIn::unloadable || c.plugIn == PlugIn::noFactory) {
                EXPECT_EQ(countLines(said, "Error: Could not instantiate audio unit."), 1u);
            }
            // Said once, if the plug-in took the demo a moment to give up on.
            EXPECT_LE(countLines(said, kDemoWaits), 1u);
            if (c.plugIn == PlugIn::neverLoaded) {
                EXPECT_EQ(countLines(said, kDemoWaits), 1u);
            }
            EXPECT_EQ(said.find("Audio engine starting"), std::string::npos);
            EXPECT_TRUE(fs::is_empty(out));
        }
    }
}

// The demo stopped with Ctrl+Z as it waits for its plug-in, past its bound of three minutes,
// and continued (the app a job of its own, as a shell runs it): the load was stopped with
// it, so the wait goes on, and the demo plays once the plug-in is wired in, as if it had
// never been stopped.
TEST(AppRun, TheDemoStoppedAsItWaitsForItsPlugInGoesOnWaitingOnceContinued) {
    TempFolder folder;
    const fs::path out = folder.path() / "out", log = folder.path() / "log", held = folder.path() / "held";
    ChildProcess app({QBP_APP_EXECUTABLE, "--offline", "--demo", "--seconds", "2", "--output-dir", out.string()}, log,
                     SlowLoad::childEnvironment("20", held), folder.path() / "errors", true);
    ASSERT_TRUE(awaitText(app, held, "held\n")) << readFile(log);
    ASSERT_TRUE(app.stopWith(SIGTSTP)) << app.ending() << "\n" << readFile(log);
    std::this_thread::sleep_for(std::chrono::seconds(190));
    app.signal(SIGCONT);
    // The bound only keeps an app that never ends from hanging the test.
    const auto status = app.waitAtMost(std::chrono::minutes(4));
    ASSERT_TRUE(status) << "still running\n" << readFile(log);
    const std::string said = readFile(log);
    SCOPED_TRACE(said);
    EXPECT_EQ(*status, 0) << app.ending();
    EXPECT_EQ(readFile(folder.path() / "errors"), "");
    EXPECT_LT(said.find(PlugInWiring::kBeforePlay), said.find("Audio engine starting"));
    // Said once at most: the hold, wall time, may have passed while the app was stopped, and
    // the plug-in then comes before the wait has run three seconds.
    EXPECT_LE(countLines(said, kDemoWaits), 1u);
    EXPECT_TRUE(Take::wholeTake(out / "quolt_brin_phaser.wav"));
}

// The app run as the user of the names' table (an unprivileged one for a test run as
// root), or as this process, playing for two seconds into `out`.
ChildProcess runAsUser(const fs::path& out, const TempFolder& folder, bool asThisProcess = false) {
    const std::vector<std::string> args = {QBP_APP_EXECUTABLE, "--offline", "--demo", "--seconds", "2",
                                           "--output-dir",     out.string()};
    return ChildProcess(asThisProcess ? UnusableName::commandAsThisProcess(args, folder, "home")
                                      : UnusableName::commandAsUser(args, folder, "home"),
                        folder.path() / "log", {}, folder.path() / "errors");
}

// The app's two outputs in `out`, and what the app says of one it cannot write.
struct Output {
    const char* name;
    const char* file;
    std::string said;  // before the file's path
    std::string then;  // after the reason
    bool inPlace;      // else a file there is replaced whole
};
const Output kOutputs[] = {
    {"the sound file", "quolt_brin_phaser.wav", "AVAudioEngine: could not write ", "; nothing is written there.", true},
    {"the picture", "main_screen.png", "Quolt_Brin_Phaser: could not write ", "", false},
};

// An output's name where no file can be written, the app run as a user: the app never
// blocks on it (a FIFO nobody reads) nor writes into it (one that is read) nor replaces a
// file the user may not write, nor follows a link or opens a file the system guards for
// the user in a shared sticky folder; it names the file and the reason on standard output
// and standard error before the sound stops (the sound file as Play finds it), ends in its
// time with status 1, and what stands there is left as it is, byte for byte. The other
// output is written. Each kind of name is a test of its own: every run waits for its
// plug-in's load, which a loaded machine may take a minute over.
class AppRunUnusableName : public testing::TestWithParam<UnusableName::Kind> {};

TEST_P(AppRunUnusableName, AnOutputsNameWhereNoFileCanBeWrittenIsNamedAndLeftAsItIs) {
    UnusableName::sayWhatIsLeftOut();
    const auto row = UnusableName::rowOf(GetParam());
    if (!row) GTEST_SKIP() << "left out here, as said above";
    for (const Output& output : kOutputs) {
        SCOPED_TRACE(std::string(output.name) + ", " + row->name);
        TempFolder folder;
        const fs::path out = folder.path() / "out";
        ASSERT_TRUE(UnusableName::makeUsersFolder(folder, "out"));
        const fs::path path = out / output.file;
        UnusableName there(row->kind, path);
        ChildProcess app = runAsUser(out, folder);
        // Its two seconds and the plug-in's load, which on a loaded machine with
        // sanitizers takes up to a minute: the bound only tells an app that never ends.
        const auto status = app.waitAtMost(std::chrono::minutes(3));
        ASSERT_TRUE(status) << "still running after three minutes\n" << readFile(folder.path() / "log");
        SCOPED_TRACE(readFile(folder.path() / "log"));
        EXPECT_EQ(*status, 1);
        const std::string line = output.said + path.string() + ": " + row->reason + output.then;
        EXPECT_EQ(readFile(folder.path() / "errors"), line + "\n");
        const std::string said = readFile(folder.path() / "log");
        EXPECT_LT(said.find(line), said.find("Audio engine stopping."));
        EXPECT_EQ(there.changed(), "");
        for (const Output& other : kOutputs) {
            if (&other != &output) {
                EXPECT_TRUE(fs::is_regular_file(out / other.file));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachKind, AppRunUnusableName, testing::ValuesIn(UnusableName::kKinds), UnusableName::nameOf);

// A file at an output's name that the user may write, or a link to one: the app, run as
// that user, writes the take into the sound file in place (the file keeps its owner, its
// mode and its other link) and replaces the picture whole, with its permission bits; the
// link stays a link. A set-ID program of the user's at the picture's name, replaced by the
// app run as root, becomes a file of root's with no set-ID bit.
TEST(AppRun, AFileAtAnOutputsNameIsWrittenWhenTheUserMayWriteIt) {
    for (const Output& output : kOutputs) {
        for (const auto& row : output.inPlace ? WritableName::rows() : WritableName::rowsReplacedWhole()) {
            SCOPED_TRACE(std::string(output.name) + ", " + row.name);
            TempFolder folder;
            const fs::path out = folder.path() / "out";
            ASSERT_TRUE(UnusableName::makeUsersFolder(folder, "out"));
            WritableName there(row, out / output.file);
            ChildProcess app = runAsUser(out, folder, row.byThisProcess);
            const auto status = app.waitAtMost(std::chrono::minutes(3));
            ASSERT_TRUE(status) << "still running after three minutes\n" << readFile(folder.path() / "log");
            SCOPED_TRACE(readFile(folder.path() / "log"));
            EXPECT_EQ(*status, 0);
            EXPECT_EQ(readFile(folder.path() / "errors"), "");
            if (output.inPlace) {
                EXPECT_EQ(there.changed(), "");
                const auto sound = readSoundFile(there.file().string());
                ASSERT_TRUE(sound) << sf_strerror(nullptr);
                EXPECT_GT(sound->samples.size(), 48000u);
            } else {
                EXPECT_EQ(there.replaced(), "");
                EXPECT_EQ(readFile(there.file()).substr(0, 8), "\x89PNG\r\n\x1a\n");
            }
        }
    }
}

// Two runs into one folder, the second started while the first writes its sound file:
// the second is refused that file at once, with the reason, and ends with status 1; the
// first's take is left whole, every frame of it its own (a second writer would have cut
// the file and left a stretch of silence where the first's sound was). The take is judged
// from past the wiring of the first's plug-in, which pauses the player when it comes after
// Play (support/PlugInWiring.h).
TEST(AppRun, ASoundFileAnotherRunIsWritingIsRefusedAndItsTakeLeftWhole) {
    TempFolder folder;
    const fs::path out = folder.path() / "out";
    const fs::path wav = out / "quolt_brin_phaser.wav";
    AppProcess first({"--offline", "--demo", "--seconds", "600", "--output-dir", out.string()},
                     folder.path() / "first.log");
    const auto wired = PlugInWiring::awaitTheWiring(first, folder.path() / "first.log", wav);
    ASSERT_TRUE(wired) << readFile(folder.path() / "first.log");
    // Until a second of sound past it is on disk (48 kHz stereo float; a generous bound only
    // keeps a broken app from hanging the test).
    const uintmax_t kASecond = AppTake::kRate * AppTake::kFrameBytes, enough = *wired * AppTake::kFrameBytes + kASecond;
    const auto onDisk = Take::awaitSound(first, wav, Take::Measure::bytes, enough + 1, std::chrono::minutes(2),
                                         folder.path() / "first.log");
    std::error_code error;
    ASSERT_GT(fs::file_size(wav, error), enough) << onDisk.account << "\n" << readFile(folder.path() / "first.log");

    AppProcess second({"--offline", "--demo", "--seconds", "1", "--output-dir", out.string()},
                      folder.path() / "second.log", folder.path() / "second.errors");
    const auto status = second.waitAtMost(std::chrono::minutes(3));
    ASSERT_TRUE(status) << "still running after three minutes\n" << readFile(folder.path() / "second.log");
    EXPECT_EQ(*status, 1) << readFile(folder.path() / "second.log");
    const std::string line = "AVAudioEngine: could not write " + wav.string() +
                             ": another run of the app is writing it; nothing is "
                             "written there.";
    EXPECT_EQ(readFile(folder.path() / "second.errors"), line + "\n");
    EXPECT_NE(readFile(folder.path() / "second.log").find(line), std::string::npos);
    const uintmax_t whileRefused = fs::file_size(wav, error);

    first.signal(SIGINT);
    EXPECT_EQ(first.wait(), 0) << first.ending() << "\n" << readFile(folder.path() / "first.log");
    const std::string quoted = "'" + wav.string() + "'";
    EXPECT_EQ(commandOutput("sox " + quoted + " -n 2>&1"), "");
    const auto sound = readSoundFile(wav.string());
    ASSERT_TRUE(sound) << sf_strerror(nullptr);
    // Every frame written up to the refusal and after is there.
    EXPECT_GE(sound->samples.size() * sizeof(float) + AppTake::kHeaderBytes, whileRefused);
    EXPECT_EQ(commandOutput("soxi -s " + quoted + " 2>&1"), std::to_string(sound->info.frames) + "\n");
    // No stretch of a tenth of a second where both channels are silent.
    std::size_t silent = 0, longest = 0;
    for (std::size_t i = 2 * *wired; i + 1 < sound->samples.size(); i += 2) {
        silent = sound->samples[i] == 0 && sound->samples[i + 1] == 0 ? silent + 1 : 0;
        longest = std::max(longest, silent);
    }
    EXPECT_LT(longest, 4800u);
}

// A disk that stops answering while the sound is written (every write of the app held):
// Play and the end never wait for it, the sound file is named as soon as the sound came
// faster than the disk took it, and the end, once it has waited a moment, says that it
// waits for the disk and for how long at most. It waits while the writer makes progress,
// or until SIGINT or SIGTERM comes during the wait, or a second one after the one that
// ended the run, which ends the wait at once (said first, when it was not yet); either
// way the run ends with status 1 and a line that the file is left unfinished, which is
// what the disk then holds: the file made, with nothing written into it.
TEST(AppRun, ADiskThatStopsAnsweringIsNamedAndTheRunEndsWithinItsBound) {
    struct Case {
        const char* name;
        int signal;                 // sent during the wait, or 0
        bool afterOneDuringTheRun;  // 0.1 s after a first that ends the run
        const char* why;
    };
    for (const Case& c :
         {Case{"the wait's bound", 0, false, "the disk answered nothing for 5 s"},
          Case{"SIGINT during the wait", SIGINT, false, "SIGINT came while the app waited for the disk"},
          Case{"SIGTERM during the wait", SIGTERM, false, "SIGTERM came while the app waited for the disk"},
          Case{"a second SIGINT", SIGINT, true, "SIGINT came while the app waited for the disk"}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path out = folder.path() / "out";
        const fs::path wav = out / "quolt_brin_phaser.wav";
        const fs::path errors = folder.path() / "errors";
        AppProcess app(
            {"--offline", "--demo", "--seconds", c.afterOneDuringTheRun ? "600" : "7", "--output-dir", out.string()},
            folder.path() / "log", errors, SlowDisk::childEnvironment("hold"));
        const std::string lost = "AVAudioEngine: could not write " + wav.string() +
                                 ": the sound came faster than the disk took it; the file is removed once the disk "
                                 "answers, or left unfinished if the app ends first.";
        const std::string waiting =
            "Quolt_Brin_Phaser: waiting for the disk to take the sound file, at most 5 s without progress and 30 s in "
            "all (Ctrl+C ends the wait)";
        const std::string unfinished =
            "AVAudioEngine: could not finish " + wav.string() + ": " + c.why + "; the file is left unfinished.";
        auto took = std::chrono::steady_clock::duration::zero();
        if (c.signal) {
            // Its seven seconds (or the four the disk falls behind) and the plug-in's load (up
            // to a minute on a loaded machine with sanitizers): the bound only tells a run that
            // never says it.
            const std::string awaited = c.afterOneDuringTheRun ? lost : waiting;
            for (int i = 0; i < 1800 && readFile(errors).find(awaited) == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ASSERT_NE(readFile(errors).find(awaited), std::string::npos) << readFile(folder.path() / "log");
            auto sent = std::chrono::steady_clock::now();
            app.signal(c.signal);
            if (c.afterOneDuringTheRun) {
                const auto awaitOutput = [&](const std::string& text) { awaitText(app, folder.path() / "log", text); };
                // Once the app has taken the first: two that wait for it at once are one.
                awaitOutput("SIGINT, ending the run");
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                app.signal(c.signal);
                // The end writes the picture before it stops the sound, which takes a loaded
                // machine seconds: the wait, which follows the stop, is timed from there.
                awaitOutput("Audio engine stopping.");
                sent = std::chrono::steady_clock::now();
            }
            const auto status = app.waitAtMost(std::chrono::minutes(1));
            took = std::chrono::steady_clock::now() - sent;
            ASSERT_TRUE(status) << "still running a minute after the signal";
            EXPECT_EQ(*status, 1);
        } else {
            // Its seven seconds, the end's five of waiting and the plug-in's load: the bound
            // only tells a run that never ends.
            const auto status = app.waitAtMost(std::chrono::minutes(3));
            ASSERT_TRUE(status) << "still running after three minutes\n" << readFile(folder.path() / "log");
            EXPECT_EQ(*status, 1);
        }
        const std::string output = readFile(folder.path() / "log");
        SCOPED_TRACE(output);
        // At once, with room for a loaded machine (at a load of 60 on 8 cores an app took up
        // to 3 s to end): less than the stall it cuts short, as the line that names the
        // signal shows it did.
        EXPECT_LT(took, std::chrono::seconds(4));
        EXPECT_EQ(readFile(errors), lost + "\n" + waiting + "\n" + unfinished + "\n");
        // Named while the sound played.
        EXPECT_LT(output.find(lost), output.find("Audio engine stopping."));
        if (c.afterOneDuringTheRun) {
            const std::string ending = "Quolt_Brin_Phaser: SIGINT, ending the run\n";
            EXPECT_NE(output.find(ending), std::string::npos);
            EXPECT_EQ(output.find(ending), output.rfind(ending));
        }
        EXPECT_TRUE(fs::exists(wav));
        EXPECT_EQ(fs::file_size(wav), 0u);
    }
}

TEST(AppRun, AnEndSignalFinishesTheSoundFileAndThePicture) {
    struct Case {
        int number;
        int times;  // a second one arrives while the run finishes
    };
    for (const Case& c : {Case{SIGINT, 1}, Case{SIGTERM, 1}, Case{SIGINT, 2}}) {
        const int number = c.number;
        SCOPED_TRACE(std::string(strsignal(number)) + " x" + std::to_string(c.times));
        TempFolder folder;
        const fs::path out = folder.path() / "out";
        const fs::path wav = out / "quolt_brin_phaser.wav";
        AppProcess app({"--offline", "--demo", "--seconds", "600", "--output-dir", out.string()},
                       folder.path() / "log");
        // Until audio has been rendered (a generous bound only keeps a broken app from
        // hanging the test).
        const auto onDisk = Take::awaitSound(app, wav, Take::Measure::bytes, 200000 + 1, std::chrono::minutes(2),
                                             folder.path() / "log");
        std::error_code error;
        ASSERT_GT(fs::file_size(wav, error), 200000u) << onDisk.account << "\n" << readFile(folder.path() / "log");
        for (int i = 0; i < c.times; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            app.signal(number);
        }
        const int status = app.wait();
        // Whatever fails, the app's own account of the run goes with it.
        SCOPED_TRACE(app.ending() + "\n" + readFile(folder.path() / "log"));
        EXPECT_EQ(status, 0);

        const auto [claimed, present] = wavDataSizes(wav);
        EXPECT_GT(present, 200000u);
        EXPECT_EQ(claimed, present);
        const auto sound = readSoundFile(wav.string());
        ASSERT_TRUE(sound) << sf_strerror(nullptr);
        EXPECT_EQ(sound->samples.size() * sizeof(float), present);
        EXPECT_TRUE(fs::is_regular_file(out / "main_screen.png"));
    }
}

// A run killed while it plays leaves its sound file whole as far as a second before the
// end: the header follows the sound as it is written, so sox reads the file without a word.
TEST(AppRun, AKilledRunLeavesTheSoundFileWhole) {
    TempFolder folder;
    const fs::path out = folder.path() / "out";
    const fs::path wav = out / "quolt_brin_phaser.wav";
    AppProcess app({"--offline", "--demo", "--seconds", "600", "--output-dir", out.string()}, folder.path() / "log");
    // Until six seconds of sound are on disk after the file appears (48 kHz stereo
    // float; a generous bound only keeps a broken app from hanging the test).
    constexpr uintmax_t kSixSeconds = 6 * AppTake::kRate * AppTake::kFrameBytes;
    const auto onDisk = Take::awaitSound(app, wav, Take::Measure::bytes, kSixSeconds + 1, std::chrono::minutes(2),
                                         folder.path() / "log");
    std::error_code error;
    ASSERT_GT(fs::file_size(wav, error), kSixSeconds) << onDisk.account << "\n" << readFile(folder.path() / "log");
    app.signal(SIGKILL);
    EXPECT_EQ(app.wait(), -1) << app.ending();

    const std::string quoted = "'" + wav.string() + "'";
    EXPECT_EQ(commandOutput("sox " + quoted + " -n 2>&1"), "");
    const double seconds = std::atof(commandOutput("soxi -D " + quoted + " 2>&1").c_str());
    EXPECT_GE(seconds, 3.5);
    // Every frame the header declares is there.
    const auto sound = readSoundFile(wav.string());
    ASSERT_TRUE(sound);
    EXPECT_GE(sound->info.frames, 3.5 * AppTake::kRate);
}

// A run stopped as a debugger stops it, and continued half a minute later, however late its
// plug-in comes: the sound goes on from where it stopped, as a device's does, rather than
// making up the time it missed at once. Nothing is said of a disk that was never behind, the
// take is kept whole with what was played, its seams without a gap, and the run ends with
// status 0. Headless, the demo presses Play only once its plug-in is wired in, so a held
// load starts the take later and changes nothing else: the held rows stay for a take that
// begins as late as on a machine far slower than this one, which the test's waits (for the
// wiring, for two seconds on disk) must outlast. The plug-in that arrives while the loop
// plays is the window's case, where a person presses Play as the demo waits.
class AppRunStopped : public testing::TestWithParam<int> {};

TEST_P(AppRunStopped, ARunStoppedAndContinuedKeepsItsTake) {
    TempFolder folder;
    const fs::path out = folder.path() / "out";
    AppProcess app({"--offline", "--demo", "--seconds", StoppedRun::kSeconds, "--output-dir", out.string()},
                   folder.path() / "log", folder.path() / "errors",
                   StoppedRun::holdingTheLoad(GetParam(), folder.path() / "held"));
    StoppedRun::expectTheTakeKept(app, out / "quolt_brin_phaser.wav", folder.path() / "log", folder.path() / "errors",
                                  SIGSTOP, std::chrono::seconds(30), std::chrono::seconds(3));
    EXPECT_FALSE(HasFailure()) << readFile(folder.path() / "log");
}

INSTANTIATE_TEST_SUITE_P(PlugInLoadHeld, AppRunStopped, StoppedRun::kHeldLoads, StoppedRun::nameOfHold);

}  // namespace
