// The container app's process entry.
//
//   Quolt_Brin_Phaser [--seconds N] [--offline] [--output-dir DIR]
//
// With a display the main screen opens in a desktop window; without one the app runs
// headless for N seconds (10 unless given) and then writes a picture of the main screen
// to DIR/main_screen.png. Sound goes to the default device; with --offline, or when the
// machine has none, the rendered audio is written to DIR/quolt_brin_phaser.wav. DIR is
// the folder that holds the app bundle unless given. With a display and --seconds, the
// window closes the same way after N seconds. Either way the demo loop starts and the
// editor is shown once the plug-in is wired in.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/interface/AppDelegate.h"
#include "app/interface/MainStoryboard.h"
#include "app/interface/ViewController.h"
#include "avfaudio/AVAudioOutputDriver.h"
#include "coregraphics/CGBitmapContext.h"
#include "foundation/Bundle.h"
#include "foundation/Print.h"
#include "foundation/RunLoop.h"
#ifdef QBP_DESKTOP
#include "gtk/DesktopShell.h"
#endif

namespace {

struct Options {
    double seconds = 10;
    bool timed = false;
    bool offline = false;
    std::filesystem::path outputDir;
};

[[noreturn]] void usage(const char* program) {
    print(std::string("usage: ") + program + " [--seconds N] [--offline] [--output-dir DIR]");
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--offline") {
            options.offline = true;
        } else if (arg == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            options.seconds = std::strtod(argv[++i], &end);
            options.timed = true;
            if (*end || !(options.seconds > 0) || options.seconds > 86400) usage(argv[0]);
        } else if (arg == "--output-dir" && i + 1 < argc) {
            options.outputDir = argv[++i];
        } else {
            usage(argv[0]);
        }
    }
    if (options.outputDir.empty())
        options.outputDir = std::filesystem::path(Bundle::main()->bundlePath()).parent_path();
    return options;
}

// Chooses where the sound goes before the engine is made.
void chooseAudioOutput(const Options& options) {
    if (!options.offline && std::getenv("QBP_AUDIO_OUTPUT")) return;
    if (!options.offline) {
        NSErrorPtr error;
        if (auto device = AVAudioPortAudioDriver::openDefault(&error)) {
            print("Quolt_Brin_Phaser: playing on " + device->name());
            return;
        }
        print("Quolt_Brin_Phaser: no sound device, rendering offline");
    }
    const auto wav = std::filesystem::absolute(options.outputDir / "quolt_brin_phaser.wav");
    setenv("QBP_AUDIO_OUTPUT", ("wav:" + wav.string()).c_str(), 1);
    print("Quolt_Brin_Phaser: the rendered audio goes to " + wav.string());
}

// Starts the loop and shows the editor once the plug-in is wired in (or after five
// seconds without it); then, when `timed`, ends the run after `seconds`.
void driveMainScreen(const std::shared_ptr<ViewController>& screen, const UIWindowPtr& window, const Options& options,
                     bool timed) {
    auto waited = std::make_shared<int>(0);
    Timer::scheduledTimer(0.1, true, [screen, window, options, timed, waited](const std::shared_ptr<Timer>& timer) {
        const bool wired = screen->audioUnitManager && screen->audioUnitManager->auEngine->activeAVAudioUnit();
        if (!wired && ++*waited < 50) return;
        timer->invalidate();
        screen->playButton->sendActionsForControlEvents(UIControl::touchUpInside);
        screen->buttonUnit->sendActionsForControlEvents(UIControl::touchUpInside);
        if (!timed) return;
        Timer::scheduledTimer(options.seconds, false, [screen, window, options](const std::shared_ptr<Timer>&) {
            const auto png = std::filesystem::absolute(options.outputDir / "main_screen.png");
            if (UIWindowSnapshot(*window)->writePNG(png.string())) {
                print("Quolt_Brin_Phaser: the main screen is in " + png.string());
            } else {
                print("Quolt_Brin_Phaser: could not write " + png.string());
            }
            if (screen->audioUnitManager->auEngine->isPlaying())
                screen->stopButton->sendActionsForControlEvents(UIControl::touchUpInside);
            DispatchQueue::main().async([] { UIApplication::sharedApplication().terminate(); });
        });
    });
}

} // namespace

int main(int argc, char** argv) {
    bool desktop = false;
#ifdef QBP_DESKTOP
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) desktop = DesktopShellInstall(&argc, &argv);
#endif
    const Options options = parse(argc, argv);
    std::filesystem::create_directories(options.outputDir);
    chooseAudioOutput(options);

    // What the platform does for an app with a main storyboard: the window and its first
    // screen come from it.
    auto delegate = std::make_shared<AppDelegate>();
    delegate->window = makeMainWindow();
    auto screen = std::dynamic_pointer_cast<ViewController>(delegate->window->rootViewController());
    driveMainScreen(screen, delegate->window, options, !desktop || options.timed);
    UIApplicationMain(argc, argv, delegate);
    // The engine and the plug-in's unit go before the plug-in's own globals do.
    screen.reset();
    delegate->window.reset();
    UIApplication::sharedApplication().setDelegate(nullptr);
    delegate.reset();
    DispatchQueue::main().drain();
    return 0;
}
