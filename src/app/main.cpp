// The container app's process entry.
//
//   Quolt_Brin_Phaser [--demo] [--seconds N] [--offline] [--output-dir DIR] [--help]
//
// The app starts as a person finds it: Play shown and the editor hidden.
//
// With a display the main screen opens in a desktop window; without one the app runs
// headless for N seconds (10 unless given) and then writes a picture of the main screen
// to DIR/main_screen.png. Sound goes to the default device; with --offline, or when the
// machine has none, the rendered audio is written to DIR/quolt_brin_phaser.wav while it
// plays: everything played in the run, in order (Stop pauses the file, Play continues
// it). DIR is the folder that holds the app bundle unless given; a DIR that cannot take
// files ends the app before anything plays, with the reason on standard output and
// standard error. With a display and --seconds, the window closes the same way after N
// seconds. SIGINT and SIGTERM end the run the same way too, with the sound file and the
// picture finished. A run stopped and continued (SIGTSTP, SIGSTOP) goes on from where it
// stopped: the time it was stopped is neither in the sound file nor taken for a disk that
// fell behind. It is in the N seconds, which are the clock's: a run stopped past them ends
// as soon as it continues. A file that cannot be written whole (a full disk, a file-size
// limit, a disk that falls four seconds behind the sound) is reported as it fails (which
// file, why and what became of it, on standard output and standard error, and a sound file
// in an alert on the main screen) and removed (emptied, when it stood at the name before
// and was written in place), and the app exits with 1 however the run then ends. So is an
// output's name where no file can be written (a folder, a FIFO, a device, a file the user
// may not write, or a link or a file the system guards for the user in a shared sticky
// folder), which is left as it is, and a sound file another run of the app is writing.
// Play and Stop never wait for a write. At the end the window goes at once; the app then
// waits for the sound file while the disk makes progress, says on standard error when that
// takes more than a moment, and names a file it leaves unfinished: at the wait's bound, or
// at once when SIGINT or SIGTERM comes once the run has begun to end (a second one, or any
// after the window closed or the time ran out) and the disk has not taken the file in a
// moment. A run that ends while its plug-in still loads does not wait for the load: once its
// files are finished and let go, it ends at once.
//
// The demo (--demo): once the plug-in is wired in, it presses Play and Unit as a person
// would, each unless the person already has, so the loop plays through the phaser with the
// editor shown (a Play of the person's plays on, and the phaser joins it); with --seconds,
// the N seconds count from there. It waits for the plug-in at most three minutes of the
// time the app runs (Ctrl+Z's time not counted), saying so past a moment. Where the plug-in
// cannot come (none found, not instantiated, or still loading at that bound) the demo says
// why on standard error and the run ends with status 1: headless or with --seconds at once,
// with no picture; in a window, once the window is closed, after an alert that says why
// and that the app runs on (a plug-in still loading then is wired in when it comes). A take
// the person started is theirs, and kept.
//
// --help prints the usage and exits 0 before anything else is made; an unknown flag or a
// bad value prints it to standard error and exits 2.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "app/engine/AUEnginePlayer.h"
#include "app/engine/AUExtensionManager.h"
#include "app/interface/AppDelegate.h"
#include "app/interface/MainStoryboard.h"
#include "app/interface/ViewController.h"
#include "avfaudio/AVAudioOutputChoice.h"
#include "avfaudio/AVAudioOutputDriver.h"
#include "avfaudio/RunningGap.h"
#include "foundation/Bundle.h"
#include "foundation/ExitGuard.h"
#include "foundation/FileIO.h"
#include "foundation/Print.h"
#include "foundation/RunLoop.h"
#include "uikit/UIWindowDrawing.h"
#ifdef QBP_DESKTOP
#include "gtk/DesktopShell.h"
#endif

namespace {

struct Options {
    double seconds = 10;
    bool timed = false;
    bool offline = false;
    bool demo = false;
    std::filesystem::path outputDir;
};

constexpr const char* kFlags[][2] = {
    {"--demo",
     "press Play and Unit, each unless already so, once the plug-in is loaded; where it cannot be, say "
     "why and exit 1 (in a window without --seconds, once it is closed)"},
    {"--seconds N",
     "end after N seconds on the clock (with --demo, from its Play), time stopped (Ctrl+Z) included, with a "
     "picture of the main screen; at most 86400; headless: 10"},
    {"--offline", "write the sound to DIR/quolt_brin_phaser.wav rather than play it"},
    {"--output-dir DIR", "where the picture and the sound file go (else beside the app bundle)"},
    {"--help", "print this and exit"},
};

std::string usageText(const char* program) {
    // One column for the meanings, wrapped at word ends to lines of 90 characters at most.
    constexpr std::size_t kColumn = 22, kWidth = 90;
    std::string text =
        std::string("usage: ") + program + " [--demo] [--seconds N] [--offline] [--output-dir DIR] [--help]\n";
    for (const auto& [flag, meaning] : kFlags) {
        std::string line = std::string("  ") + flag;
        std::istringstream words(meaning);
        std::string word;
        bool first = true;
        while (words >> word) {
            if (!first && line.size() + 1 + word.size() > kWidth) {
                text += line + "\n";
                line.clear();
                first = true;
            }
            if (first) line.resize(kColumn, ' ');
            else line += ' ';
            line += word;
            first = false;
        }
        text += line + "\n";
    }
    return text;
}

[[noreturn]] void help(const char* program) {
    stdoutWrite(usageText(program));
    std::exit(0);
}

// A wrong command line: what is wrong and the usage, on standard error only.
[[noreturn]] void usage(const char* program, const std::string& fault) {
    const std::string text = std::string("Quolt_Brin_Phaser: ") + fault + "\n" + usageText(program);
    std::fputs(text.c_str(), stderr);
    std::exit(2);
}

// Read before anything else is made: the usage answers at once, and a wrong command line
// ends the app before a window, an engine or the plug-in exists.
Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool takesValue = arg == "--seconds" || arg == "--output-dir";
        if (takesValue && i + 1 == argc) usage(argv[0], arg + " needs a value");
        if (arg == "--help") {
            help(argv[0]);
        } else if (arg == "--offline") {
            options.offline = true;
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "--seconds") {
            char* end = nullptr;
            const char* value = argv[++i];
            options.seconds = std::strtod(value, &end);
            options.timed = true;
            if (end == value || *end || !(options.seconds > 0) || options.seconds > 86400)
                usage(argv[0],
                      std::string("--seconds takes a number of seconds above 0, up to 86400, not \"") + value + "\"");
        } else if (arg == "--output-dir") {
            options.outputDir = argv[++i];
            if (options.outputDir.empty()) usage(argv[0], "--output-dir needs a folder");
        } else {
            usage(argv[0], "unknown flag \"" + arg + "\"");
        }
    }
    if (options.outputDir.empty())
        options.outputDir = std::filesystem::path(Bundle::main()->bundlePath()).parent_path();
    return options;
}

// Chooses where the sound goes before the engine is made: what a script chose through
// QBP_AUDIO_OUTPUT, else the default device, opened here once and handed to the engine,
// else (or with --offline) a WAV file in the output folder. Says where, and, without
// --demo, that nothing goes there before Play is pressed.
void chooseAudioOutput(const Options& options) {
    using Kind = AVAudioOutputChoice::Kind;
    const std::string from = options.demo ? "" : " once Play is pressed";
    if (!options.offline) {
        switch (AVAudioOutputChosen().kind) {
        case Kind::defaultDevice: break;
        case Kind::openedDevice:
        case Kind::offline:
        case Kind::wavFile: return;  // a script chose already
        }
        NSErrorPtr error;
        if (auto device = AVAudioPortAudioDriver::openDefault(&error)) {
            print("Quolt_Brin_Phaser: the sound plays on " + device->name() + from);
            AVAudioOutputChoose(AVAudioOutputChoice::openedDevice(device));
            return;
        }
        print("Quolt_Brin_Phaser: no sound device, rendering offline");
    }
    const auto wav = std::filesystem::absolute(options.outputDir / "quolt_brin_phaser.wav");
    AVAudioOutputChoose(AVAudioOutputChoice::wavFile(wav.string()));
    print("Quolt_Brin_Phaser: the rendered audio goes to " + wav.string() + from);
}

// Empty when `folder` exists, or can be made, and takes new files; else the reason.
std::string prepareOutputFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::exists(folder, error) && !std::filesystem::is_directory(folder, error))
        return "it is not a folder";
    std::filesystem::create_directories(folder, error);
    if (error) return error.message();
    // Permission bits do not tell (root writes anywhere, a read-only mount refuses even
    // root): a file is made and removed.
    const auto probe = folder / (".Quolt_Brin_Phaser." + std::to_string(::getpid()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

// The last signal that asked the run to end (0 until one arrives), and how many have.
std::atomic<int> endSignal{0};
std::atomic<int> endSignals{0};
// The exit status once the run has finished everything it writes (-1 before): a signal
// that comes while the process then ends has it end at once.
std::atomic<int> finishedWith{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onEndSignal(int signal) {
    if (const int status = finishedWith.load(); status >= 0) ::_exit(status);
    endSignal.store(signal);
    endSignals.fetch_add(1);
}

// Everything the run writes is finished and let go. A load still under way (the plug-in,
// on a loaded machine) is of no use to a run that has ended, and an exit would wait for
// it (foundation/ExitGuard.h): the process then ends at once with _exit, with no static
// destroyed under the load, and loses nothing, since every line was flushed as it was
// printed and the files were finished and closed before. So does one that a signal finds
// in exit's wait for a load that began after this look.
int finish(int status) {
    finishedWith.store(status);
    if (ExitGuardWouldWait()) ::_exit(status);
    return status;
}

std::string signalName(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

// A file-size limit (ulimit -f) would otherwise kill the app with SIGXFSZ mid-write,
// leaving a sound file whose header claims no data; ignored, the limit reaches the
// writer as EFBIG and the file is reported and removed like one on a full disk.
void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

// The handler stays: the first signal ends the run, whose files are then finished; one
// after it ends the end's wait for a disk that does not take the sound file.
void catchEndSignals() {
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// How the run ends: once, after the given seconds or at SIGINT/SIGTERM.
struct Run {
    std::shared_ptr<ViewController> screen;
    UIWindowPtr window;
    Options options;
    bool writesPicture = false;
    bool ended = false;
    // Whether the run has failed, whatever way it then ends: its exit status is 1. Set by
    // `end` when the picture cannot be written and by `playDemo` when the demo gives up;
    // `main` adds a sound file that was not written whole.
    bool failed = false;
    // The signals that ended the run (one at most): any other ends the end's wait.
    int signalsTaken = 0;

    // Writes the picture, stops the sound (its writer then leaves the sound file whole;
    // `main` waits for it, and it is closed when the engine ends) and ends the main loop.
    // A picture that could not be written whole is reported and fails the run.
    void end() {
        if (ended) return;
        ended = true;
        if (writesPicture) {
            const auto png = std::filesystem::absolute(options.outputDir / "main_screen.png");
            if (UIWindowSnapshot(*window)->writePNG(png.string())) {
                print("Quolt_Brin_Phaser: the main screen is in " + png.string());
            } else {
                printError("Quolt_Brin_Phaser: could not write " + png.string() + ": " + describeWriteError(errno));
                failed = true;
            }
        }
        if (const auto& manager = screen->audioUnitManager)
            if (manager->auEngine->isPlaying())
                screen->stopButton->sendActionsForControlEvents(UIControl::touchUpInside);
        DispatchQueue::main().async([] { UIApplication::sharedApplication().terminate(); });
    }

    void endAfter(double seconds) {
        Timer::scheduledTimer(seconds, false, [run = shared()](const std::shared_ptr<Timer>&) { run->end(); });
    }

    std::shared_ptr<Run> shared() const { return self.lock(); }
    std::weak_ptr<Run> self;
};

// Ends the run when a signal has arrived.
void watchEndSignals(const std::shared_ptr<Run>& run) {
    Timer::scheduledTimer(0.1, true, [run](const std::shared_ptr<Timer>& timer) {
        if (run->ended) {
            timer->invalidate();
            return;
        }
        if (endSignals.load() > 0) {
            print("Quolt_Brin_Phaser: " + signalName(endSignal.load()) + ", ending the run");
            timer->invalidate();
            run->signalsTaken = 1;
            run->end();
        }
    });
}

// How long the demo waits for its plug-in: well above the minute a loaded machine may take
// to load it. Past a moment, it says that it waits. Time the app was stopped (Ctrl+Z, a
// debugger), in which the load was stopped too, does not count: the wait looks at the
// clock ten times a second, and a gap of over a second between two looks is such time.
constexpr std::chrono::seconds kDemoLoadBound{180};
constexpr std::chrono::seconds kDemoSaysItWaits{3};
constexpr RunningGap kDemoRunningGap{std::chrono::seconds(1)};

// Why the demo cannot play its phaser, as a clause that reads on from "the demo does not
// play: "; empty while the plug-in may still come.
std::string whyNoPhaser(const AUExtensionManager* manager, std::chrono::steady_clock::duration waited) {
    using Search = AUExtensionManager::Search;
    switch (manager ? manager->search() : Search::noneFound) {
    case Search::noneFound: return "the plug-in was not found";
    case Search::notInstantiated: {
        // The platform's reason is a sentence of its own: it reads on as part of this one.
        std::string why = manager->whyNotInstantiated();
        if (!why.empty() && why.back() == '.') why.pop_back();
        if (!why.empty()) why[0] = char(std::tolower(static_cast<unsigned char>(why[0])));
        return "the plug-in could not be instantiated" + (why.empty() ? "" : ": " + why);
    }
    case Search::underWay:
    case Search::connected: break;
    }
    if (waited >= kDemoLoadBound)
        return "the plug-in did not load within " + std::to_string(kDemoLoadBound.count()) + " s";
    return {};
}

// What the alert of a demo that gave up in a window says of the run from there on: a load
// still under way goes on, as in a run without the demo, and wires the plug-in in when it
// comes.
std::string whatRunsOn(const AUExtensionManager* manager) {
    if (manager && manager->search() == AUExtensionManager::Search::underWay)
        return "The app runs on, and the phaser joins in if the plug-in still loads.";
    return "The app runs on without the phaser.";
}

// Looks at the plug-in ten times a second until it is wired in, then presses Play and Unit,
// each only when the screen is not so already, and, when `timed`, schedules the run's end.
// Where the plug-in cannot come, the demo gives up: it says why on standard error and fails
// the run, which it ends at once when `timed` (no picture) and otherwise leaves to the
// person, with the reason in an alert.
void playDemo(const std::shared_ptr<Run>& run, bool timed) {
    struct Wait {
        std::chrono::steady_clock::time_point lastLook = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration waited{};
        bool said = false;
    };
    auto wait = std::make_shared<Wait>();
    Timer::scheduledTimer(0.1, true, [run, timed, wait](const std::shared_ptr<Timer>& timer) {
        if (run->ended) {
            timer->invalidate();
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!kDemoRunningGap.wasNotRunning(now - wait->lastLook)) wait->waited += now - wait->lastLook;
        wait->lastLook = now;
        const auto& screen = run->screen;
        const auto& manager = screen->audioUnitManager;
        if (!manager || manager->search() != AUExtensionManager::Search::connected) {
            if (const std::string why = whyNoPhaser(manager.get(), wait->waited); !why.empty()) {
                timer->invalidate();
                printError("Quolt_Brin_Phaser: the demo does not play: " + why);
                run->failed = true;
                if (timed) {
                    run->writesPicture = false;
                    run->end();
                } else {
                    std::string sentence = why;
                    sentence[0] = char(std::toupper(static_cast<unsigned char>(sentence[0])));
                    screen->showAlertOverAll("The demo does not play", sentence + ". " + whatRunsOn(manager.get()));
                }
            } else if (!wait->said && wait->waited >= kDemoSaysItWaits) {
                wait->said = true;
                print("Quolt_Brin_Phaser: the demo waits for the plug-in to load, at most " +
                      std::to_string(kDemoLoadBound.count()) + " s (Ctrl+C ends the wait)");
            }
            return;
        }
        timer->invalidate();
        if (!manager->auEngine->isPlaying()) screen->playButton->sendActionsForControlEvents(UIControl::touchUpInside);
        // Scheduled between Play and Unit, so that the N seconds count from the sound: Unit's
        // first press loads the editor's view and draws the panel on this thread, a while on
        // a loaded machine, which a timer scheduled after it would add to the take.
        if (timed) run->endAfter(run->options.seconds);
        if (screen->pluginView->isHidden()) screen->buttonUnit->sendActionsForControlEvents(UIControl::touchUpInside);
    });
}

// How the end's wait for the sound file is watched: a file finished at once is not spoken
// of; past a quarter of a second the app says, once, that it waits for the disk and how
// long at most. A signal other than the one that ended the run, whenever it came, ends
// the wait once the disk has had a moment to take the file, and the app says first that
// it waited, if it has not yet.
AVAudioOutputDriver::WaitWatch watchTheEndsWait(int signalsTaken) {
    static constexpr std::chrono::milliseconds kSayAfter{250};
    // What a disk that answers needs to take the end of the file.
    static constexpr std::chrono::milliseconds kFinishing{100};
    auto said = std::make_shared<bool>(false);
    return [said, signalsTaken](std::chrono::milliseconds waited) -> std::string {
        const bool signalled = waited >= kFinishing && endSignals.load() > signalsTaken;
        if (!*said && (signalled || waited >= kSayAfter)) {
            *said = true;
            const auto inSeconds = [](std::chrono::milliseconds time) { return std::to_string(time.count() / 1000); };
            printError("Quolt_Brin_Phaser: waiting for the disk to take the sound file, at most " +
                       inSeconds(AUEnginePlayer::kOutputStall) + " s without progress and " +
                       inSeconds(AUEnginePlayer::kOutputBound) + " s in all (Ctrl+C ends the wait)");
        }
        if (!signalled) return {};
        return signalName(endSignal.load()) + " came while the app waited for the disk";
    };
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    ignoreFileSizeSignal();
    bool desktop = false;
#ifdef QBP_DESKTOP
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) desktop = DesktopShellInstall(&argc, &argv);
#endif
    if (const std::string reason = prepareOutputFolder(options.outputDir); !reason.empty()) {
        printError("Quolt_Brin_Phaser: cannot write to the output folder " + options.outputDir.string() + ": " +
                   reason);
        return 1;
    }
    catchEndSignals();
    chooseAudioOutput(options);

    // What the platform does for an app with a main storyboard: the window and its first
    // screen come from it.
    auto delegate = std::make_shared<AppDelegate>();
    delegate->window = makeMainWindow();
    auto run = std::make_shared<Run>();
    run->self = run;
    run->screen = std::dynamic_pointer_cast<ViewController>(delegate->window->rootViewController());
    run->window = delegate->window;
    run->options = options;
    const bool timed = !desktop || options.timed;
    run->writesPicture = timed;
    watchEndSignals(run);
    if (options.demo) playDemo(run, timed);
    else if (timed) run->endAfter(options.seconds);
    UIApplicationMain(argc, argv, delegate);
    bool failed = run->failed;
    // A completion on the engine's own thread may hold the player: let it go first, so
    // that the engine and the plug-in end on this thread and not while the process goes
    // down.
    if (const auto& manager = run->screen->audioUnitManager) {
        manager->auEngine->settle();
        // However the run ended (its time, a signal, the window closed): a sound file that
        // could not be written whole, or that a disk which stopped answering leaves
        // unfinished, fails it. The output has said which file and why.
        if (!manager->auEngine->finishOutput(watchTheEndsWait(run->signalsTaken))) failed = true;
    }
    // The engine and the plug-in's unit go before the plug-in's own globals do.
    run->screen.reset();
    run->window.reset();
    run.reset();
    delegate->window.reset();
    delegate.reset();
    DispatchQueue::main().drain();
    return finish(failed ? 1 : 0);
}
