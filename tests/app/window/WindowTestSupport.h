#pragma once
// What the window tests share: the app's main window shown in this process on the display
// and driven through GDK (`AppWindow`), and the app itself run in a window as a child
// process and driven through the X server, as a person drives it. Skipped without a
// display.

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>

#include "app/interface/HelpViewController.h"
#include "app/interface/MainStoryboard.h"
#include "app/interface/ViewController.h"
#include "dispatch/Dispatch.h"
#include "foundation/Print.h"
#include "foundation/RunLoop.h"
#include "gtk/DesktopMainLoop.h"
#include "gtk/DesktopWebEngine.h"
#include "gtk/DesktopWindow.h"
#include "support/ChildProcess.h"
#include "support/CommandOutput.h"
#include "support/DesktopDisplay.h"
#include "support/TakeJudging.h"
#include "support/TempFolder.h"
#include "uikit/UIApplication.h"

// Where a test's picture `name` goes: the snapshots folder, which each step of a test
// leaves a picture in.
inline std::string snapshotPath(const std::string& name) {
    std::filesystem::create_directories(QBP_SNAPSHOTS);
    return std::string(QBP_SNAPSHOTS) + "/" + name;
}

inline bool xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()) == 0; }

// The panel's Presets button, a point of its 1024 × 400 design.
inline constexpr CGPoint kPresetsButton{940, 56};

inline UIView* findPanel(UIView& view) {
    if (std::string(typeid(view).name()).find("QuoltBrinPhaserView") != std::string::npos &&
        dynamic_cast<UIControl*>(&view))
        return &view;
    for (auto& sub : view.subviews())
        if (UIView* found = findPanel(*sub)) return found;
    return nullptr;
}

// The app's main window in this process, shown on the display with the plug-in's panel in
// it. The members that only the panel's tests or only the pages' tests use are defined
// beside those tests.
class AppWindow : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        setenv("AU_COMPONENT_PATH", QBP_PLUGINS_FOLDER, 1);
        DesktopWebEngine::install();
        // No browser is started.
        UIApplication::sharedApplication().setURLOpener([](const URL&) { return false; });
        window = makeMainWindow();
        screen = std::dynamic_pointer_cast<ViewController>(window->rootViewController());
        ASSERT_TRUE(screen);
        desktop = DesktopWindow::show(window, "Quolt Brin Phaser");
        ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return !screen->childViewControllers().empty(); },
                                                  kDesktopWaitSeconds));
        click(screen->buttonUnit.get().get());
        // The click is handled once the main loop has taken its events, which on a busy
        // machine may be after the click's own turn of the loop.
        ASSERT_TRUE(
            DesktopMainLoop::iterateUntil([&] { return !screen->pluginView->isHidden(); }, kDesktopWaitSeconds));
        panel = findPanel(*screen->pluginView);
        ASSERT_TRUE(panel);
        redrawn();
        unit = screen->audioUnitManager->auEngine->activeAVAudioUnit()->auAudioUnit();
    }
    void TearDown() override {
        RunLoop::main().setClock(std::make_shared<SystemClock>());
        StdoutCapture quiet;
        desktop.reset();
        if (screen && screen->audioUnitManager) screen->audioUnitManager->cleanup();
        screen.reset();
        window.reset();
        DispatchQueue::main().drain();
        WKWebView::setEngineFactory(nullptr);
        UIApplication::sharedApplication().setURLOpener(nullptr);
    }

    // Until the window has drawn again.
    void redrawn() {
        awaitNextDraw(*desktop);
        DesktopMainLoop::iterateFor(0.1);
    }
    void click(UIView* view) {
        const CGRect r = view->convertRectToView(view->bounds(), window.get());
        putPointer(desktop->drawingArea(), GDK_BUTTON_PRESS, CGRectGetMidX(r), CGRectGetMidY(r));
        putPointer(desktop->drawingArea(), GDK_BUTTON_RELEASE, CGRectGetMidX(r), CGRectGetMidY(r));
        DesktopMainLoop::iterateFor(0.2);
    }
    // Clicks `opener` and gives the help or information page it shows once the click is
    // handled, with the page's web engine; both null when none is shown.
    struct ShownPage {
        std::shared_ptr<HelpViewController> page;
        DesktopWebEngine* engine = nullptr;
    };
    ShownPage openPage(UIView* opener);
    // Where a point of the design is in the window: the panel aspect-fits its design.
    CGPoint inWindow(CGPoint design) const {
        const CGRect b = panel->bounds();
        const CGFloat s = std::min(b.size.width / 1024, b.size.height / 400);
        const CGPoint local{(b.size.width - 1024 * s) / 2 + design.x * s, (b.size.height - 400 * s) / 2 + design.y * s};
        return panel->convertPointToView(local, window.get());
    }
    std::string windowId() const {
        return std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(desktop->gtkWindow()))));
    }
    CGRect panelInWindow() const;
    AUValue value(AUParameterAddress address) const;
    // Follows the link of the bundled page `page` shows from the keyboard, as the page holds
    // it after a click in it.
    void followTheBundledPagesLinkFromTheKeyboard(const HelpViewController& page, GtkWidget* web);
    void shot(const std::string& name) {
        redrawn();
        EXPECT_TRUE(desktop->writeScreenshot(snapshotPath(name)));
    }

    StdoutCapture quietLog;
    UIWindowPtr window;
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<DesktopWindow> desktop;
    UIView* panel = nullptr;
    AUAudioUnitPtr unit;
};

// The top-level window `app` shows, once it shows one; empty when it ends without.
inline std::string windowOf(ChildProcess& app) {
    for (int i = 0; i < 1200 && !app.ended(); ++i) {
        std::string found =
            commandOutput("xdotool search --onlyvisible --pid " + std::to_string(app.pid()) + " 2>/dev/null");
        if (!found.empty()) return found.substr(0, found.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

// The bar's first button, Play or Stop, as a person clicks it in the window.
inline constexpr CGPoint kPlayButton{67, 28};

inline bool clickIn(const std::string& window, CGPoint at) {
    return xdotool("windowraise " + window + " mousemove --window " + window + " " + std::to_string(int(at.x)) + " " +
                   std::to_string(int(at.y)) + " click 1");
}

// Asks the window to close, as a window manager does for its close button.
inline void askToClose(const std::string& window) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(window);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XCloseDisplay(display);
}

// A person presses Play in `window` of `app` while the app's load of its plug-in is held:
// once `held` says that the hold has begun (support/SlowLoad.h), as real input through
// XTest, and until the app's standard output `log` says that the sound started.
inline void pressPlayWhileTheLoadIsHeld(ChildProcess& app, const std::string& window, const std::filesystem::path& held,
                                        const std::filesystem::path& log) {
    ASSERT_TRUE(awaitText(app, held, "held\n"));
    ASSERT_TRUE(clickIn(window, kPlayButton));
    ASSERT_TRUE(awaitText(app, log, Take::kSoundStarts)) << readFile(log);
}
