// The container app in a desktop window on a real display, driven through GDK events as a
// person drives it: a slow drag with pauses on a knob, the wheel over a knob, resizes, and
// the help page, and the keyboard after it; and the app itself run in a window, as a process.
// Each step leaves a screenshot in the snapshots folder. Skipped without a display.

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <X11/Xlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include "app/interface/HelpViewController.h"
#include "app/interface/MainStoryboard.h"
#include "app/interface/ViewController.h"
#include "avfaudio/AVAudioFile.h"
#include "coregraphics/CGBitmapContext.h"
#include "dispatch/Dispatch.h"
#include "foundation/Bundle.h"
#include "foundation/Print.h"
#include "foundation/RunLoop.h"
#include "gtk/DesktopMainLoop.h"
#include "gtk/DesktopWebEngine.h"
#include "gtk/DesktopWindow.h"
#include "support/AppBundleCopy.h"
#include "support/ChildProcess.h"
#include "support/CommandOutput.h"
#include "support/DesktopDisplay.h"
#include "support/FailureOutcome.h"
#include "support/FileSizeLimit.h"
#include "support/LoopbackServer.h"
#include "support/NextRun.h"
#include "support/PlugInWiring.h"
#include "support/SlowDisk.h"
#include "support/SlowLoad.h"
#include "support/SoundFile.h"
#include "support/StoppedRun.h"
#include "support/TempFolder.h"
#include "support/TextLines.h"
#include "support/UnusableName.h"
#include "uikit/UIAlertController.h"
#include "uikit/UIApplication.h"
#include "uikit/UITableView.h"
#include "uikit/UIWindowDrawing.h"

namespace {

constexpr AUParameterAddress kBypass = 1, kDepth = 7, kDryWet = 16;

// Points of the panel's 1024 × 400 design.
constexpr CGPoint kDepthKnob{123, 224}, kDryWetKnob{917, 258}, kPresetsButton{940, 56}, kBypassButton{343, 60};

// The label of the button bar that shows `text`.
UILabel* findLabel(UIView& view, const std::string& text) {
    if (auto* label = dynamic_cast<UILabel*>(&view); label && label->text() == text) return label;
    for (auto& sub : view.subviews())
        if (UILabel* found = findLabel(*sub, text)) return found;
    return nullptr;
}

std::string snapshotPath(const std::string& name) {
    std::filesystem::create_directories(QBP_SNAPSHOTS);
    return std::string(QBP_SNAPSHOTS) + "/" + name;
}

UITableView* findTable(UIView& view) {
    if (auto* table = dynamic_cast<UITableView*>(&view)) return table;
    for (auto& sub : view.subviews())
        if (UITableView* found = findTable(*sub)) return found;
    return nullptr;
}

std::vector<const UIButton*> shownButtons(const UIView& view) {
    if (view.isHidden()) return {};
    if (auto* button = dynamic_cast<const UIButton*>(&view)) return {button};
    std::vector<const UIButton*> found;
    for (auto& sub : view.subviews())
        for (const UIButton* b : shownButtons(*sub)) found.push_back(b);
    return found;
}

UIView* findPanel(UIView& view) {
    if (std::string(typeid(view).name()).find("QuoltBrinPhaserView") != std::string::npos &&
        dynamic_cast<UIControl*>(&view))
        return &view;
    for (auto& sub : view.subviews())
        if (UIView* found = findPanel(*sub)) return found;
    return nullptr;
}

// Sets an environment variable for the length of a scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Counts, again and again, what the page a web view shows holds of a text, until it holds
// some: `found()` is polled from the main loop.
class PageSearch {
public:
    PageSearch(GtkWidget* web, std::string text)
        : find_(webkit_web_view_get_find_controller(WEBKIT_WEB_VIEW(web))), text_(std::move(text)) {
        counted_ = g_signal_connect(find_, "counted-matches", G_CALLBACK(onCounted), this);
        failed_ = g_signal_connect(find_, "failed-to-find-text", G_CALLBACK(onFailed), this);
    }
    ~PageSearch() {
        g_signal_handler_disconnect(find_, counted_);
        g_signal_handler_disconnect(find_, failed_);
    }
    PageSearch(const PageSearch&) = delete;
    PageSearch& operator=(const PageSearch&) = delete;

    bool found() {
        if (matches_ > 0) return true;
        if (!counting_) {
            counting_ = true;
            webkit_find_controller_count_matches(find_, text_.c_str(), WEBKIT_FIND_OPTIONS_NONE, 10);
        }
        return false;
    }

private:
    static void onCounted(WebKitFindController*, guint matches, gpointer data) {
        auto* self = static_cast<PageSearch*>(data);
        self->matches_ = matches;
        self->counting_ = false;
    }
    static void onFailed(WebKitFindController*, gpointer data) { static_cast<PageSearch*>(data)->counting_ = false; }
    WebKitFindController* find_;
    std::string text_;
    gulong counted_ = 0, failed_ = 0;
    bool counting_ = false;
    guint matches_ = 0;
};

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
    ShownPage openPage(UIView* opener) {
        click(opener);
        DesktopMainLoop::iterateUntil(
            [&] { return std::dynamic_pointer_cast<HelpViewController>(screen->presentedViewController()) != nullptr; },
            kDesktopWaitSeconds);
        ShownPage shown{std::dynamic_pointer_cast<HelpViewController>(screen->presentedViewController())};
        if (shown.page) shown.engine = dynamic_cast<DesktopWebEngine*>(&shown.page->webView->engine());
        if (!shown.engine) shown.page.reset();
        return shown;
    }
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
    static bool xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()) == 0; }
    CGRect panelInWindow() const { return panel->convertRectToView(panel->bounds(), window.get()); }
    AUValue value(AUParameterAddress address) const {
        DispatchQueue::main().drain();
        return unit->parameterTree()->parameterWithAddress(address)->value();
    }
    // Follows the link of the bundled page `page` shows from the keyboard, as the page holds
    // it after a click in it.
    void followTheBundledPagesLinkFromTheKeyboard(const HelpViewController& page, GtkWidget* web) {
        // The page moves its keyboard focus only in the window that has the desktop's.
        ASSERT_TRUE(xdotool("windowfocus --sync " + windowId()));
        ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return gtk_window_is_active(desktop->gtkWindow()); },
                                                  kDesktopWaitSeconds));
        const CGRect frame = page.webView->convertRectToView(page.webView->bounds(), window.get());
        ASSERT_TRUE(xdotool("mousemove --window " + windowId() + " " + std::to_string(int(frame.origin.x) + 100) + " " +
                            std::to_string(int(frame.origin.y) + 50) + " click 1"));
        ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return gtk_window_get_focus(desktop->gtkWindow()) == web; },
                                                  kDesktopWaitSeconds));
        // Two answers of the page since: what the window told it of its focus went before.
        for (int round = 0; round < 2; ++round) {
            PageSearch heading(web, "Quolt Brin Phaser");
            ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return heading.found(); }, kDesktopWaitSeconds));
        }
        // The link is the page's first stop for Tab.
        putKey(desktop->drawingArea(), GDK_KEY_Tab);
        putKey(desktop->drawingArea(), GDK_KEY_Return);
    }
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

}  // namespace

TEST_F(AppWindow, SlowDragWithPausesOnAKnobKeepsItsValueAndThePanel) {
    shot("app-start.png");
    const CGRect before = panelInWindow();
    const std::size_t buttons = shownButtons(*window).size();
    const AUValue start = value(kDepth);
    const CGPoint from = inWindow(kDepthKnob);
    const std::string at = "mousemove --window " + windowId() + " " + std::to_string(int(from.x)) + " ";
    // Real pointer input through XTest, so the X server and GTK deliver it. The long press
    // and the pan take their time from the run loop's clock: a manual one makes each pause
    // exactly as long as written, however busy the machine is.
    RunLoop::main().setClock(std::make_shared<ManualClock>());
    DesktopPointer& pointer = desktop->pointer();
    ASSERT_TRUE(xdotool(at + std::to_string(int(from.y)) + " mousedown 1"));
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return pointer.buttonDown(); }, kDesktopWaitSeconds));
    // 6 points up in the first half second, a pause past the long press, 14 more, a pause.
    AUValue shown = start;
    int y = 0;
    for (auto [pause, up] : std::vector<std::pair<double, int>>{{0.25, 3}, {0.25, 6}, {0.6, 6}, {0.1, 14}, {0.1, 20}}) {
        RunLoop::main().advance(pause);
        if (up == y) continue;
        y = up;
        ASSERT_TRUE(xdotool(at + std::to_string(int(from.y) - up)));
        // Each move turns the knob further; the next pause begins once it has arrived.
        ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return value(kDepth) > shown; }, kDesktopWaitSeconds));
        shown = value(kDepth);
    }
    RunLoop::main().advance(0.6);
    const AUValue held = value(kDepth);
    shot("app-slow-drag-held.png");
    ASSERT_TRUE(xdotool("mouseup 1"));
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return !pointer.buttonDown(); }, kDesktopWaitSeconds));
    shot("app-slow-drag-released.png");
    EXPECT_GT(held, start);
    EXPECT_FLOAT_EQ(value(kDepth), held);
    EXPECT_TRUE(CGRectEqualToRect(panelInWindow(), before));
    // No long press began: it would have shown the Contrast and Freeze buttons.
    EXPECT_EQ(shownButtons(*window).size(), buttons);
}

TEST_F(AppWindow, WheelOverAKnobTurnsIt) {
    const CGPoint at = inWindow(kDryWetKnob);
    struct Case {
        GdkScrollDirection direction;
        const char* snapshot;
        bool more;
    } cases[] = {{GDK_SCROLL_DOWN, "app-wheel-down.png", false}, {GDK_SCROLL_UP, "app-wheel-up.png", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.snapshot);
        const AUValue before = value(kDryWet);
        for (int notch = 0; notch < 3; ++notch) putScroll(desktop->drawingArea(), at.x, at.y, c.direction);
        DesktopMainLoop::iterateFor(0.3);
        shot(c.snapshot);
        EXPECT_EQ(value(kDryWet) > before, c.more);
        EXPECT_NE(value(kDryWet), before);
    }
}

TEST_F(AppWindow, WheelOverTheDrawnButtonsPressesNothing) {
    struct Case {
        const char* name;
        CGPoint design;
    } cases[] = {{"presets", kPresetsButton}, {"bypass", kBypassButton}};
    const size_t shown = window->subviews().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AUValue bypass = value(kBypass);
        const CGPoint at = inWindow(c.design);
        for (GdkScrollDirection direction : {GDK_SCROLL_UP, GDK_SCROLL_DOWN, GDK_SCROLL_UP})
            putScroll(desktop->drawingArea(), at.x, at.y, direction);
        DesktopMainLoop::iterateFor(0.3);
        shot(std::string("app-wheel-over-") + c.name + ".png");
        // No browser over the window, no bypass switched.
        EXPECT_EQ(window->subviews().size(), shown);
        EXPECT_EQ(value(kBypass), bypass);
    }
}

TEST_F(AppWindow, TitleKeepsClearOfTheButtonsInANarrowWindow) {
    UILabel* title = findLabel(*screen->view(), "Quolt Brin Phaser");
    ASSERT_TRUE(title);
    const UIView* buttons[] = {screen->playButton.get().get(), screen->stopButton.get().get(),
                               screen->buttonUnit.get().get(), screen->buttonInfo.get().get(),
                               screen->buttonHelp.get().get()};
    NSAttributes font;
    font.font = title->font() ? title->font() : UIFont::systemFontOfSize(17);
    const CGFloat textWidth = NSString(title->text()).sizeWithAttributes(font).width;
    const int least = int(kMainWindowMinimumWidth);
    for (auto [w, h] :
         std::vector<std::pair<int, int>>{{least, int(kMainWindowMinimumHeight)}, {least, 400}, {1024, 768}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        gtk_window_resize(desktop->gtkWindow(), w, h);
        ASSERT_TRUE(DesktopMainLoop::iterateUntil(
            [&] { return window->bounds().size.width == w && window->bounds().size.height == h; },
            kDesktopWaitSeconds));
        shot("app-title-" + std::to_string(w) + "x" + std::to_string(h) + ".png");
        const CGRect t = title->convertRectToView(title->bounds(), window.get());
        for (const UIView* b : buttons)
            EXPECT_FALSE(CGRectIntersectsRect(t, b->convertRectToView(b->bounds(), window.get())));
        // Even the narrowest window leaves it room beside the buttons.
        EXPECT_GT(t.size.width, 0);
        EXPECT_LE(CGRectGetMaxX(t), w) << CGRectGetMinX(t) << " + " << t.size.width;
        // Where the whole title does not fit, the label ends it with an ellipsis.
        if (t.size.width < textWidth) {
            EXPECT_EQ(title->lineBreakMode, NSLineBreakByTruncatingTail);
        }
        EXPECT_EQ(t.size.width >= textWidth, w == 1024);
    }
}

// Asked for less than its least size, the window stays at it, and every button of the bar
// and of the preset sheet (its bar and its rows' Export links) lies inside.
TEST_F(AppWindow, RefusesASizeBelowItsLeastAndKeepsEveryButtonInside) {
    // A few presets for the sheet's rows, where the plug-in looks for its factory set.
    const std::string identifier =
        Bundle::bundleWithPath(std::string(QBP_PLUGINS_FOLDER) + "/Quolt_Brin_Phaser_Extension.appex")
            ->bundleIdentifier()
            .value_or("");
    ASSERT_FALSE(identifier.empty());
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const std::filesystem::path factory =
        (dataHome && *dataHome ? std::filesystem::path(dataHome)
                               : std::filesystem::path(std::getenv("HOME")) / ".local/share") /
        identifier / "Documents/Presets/Factory";
    std::filesystem::create_directories(factory);
    std::vector<std::filesystem::path> made;
    for (int i = 1; i <= 3; ++i) {
        made.push_back(factory / ("Narrow Window " + std::to_string(i) + ".aupreset"));
        std::ofstream(made.back()) << "x";
    }

    gtk_window_resize(desktop->gtkWindow(), 300, 200);
    const int w = int(kMainWindowMinimumWidth), h = int(kMainWindowMinimumHeight);
    EXPECT_TRUE(DesktopMainLoop::iterateUntil(
        [&] { return window->bounds().size.width == w && window->bounds().size.height == h; }, kDesktopWaitSeconds))
        << window->bounds().size.width << " x " << window->bounds().size.height;
    DesktopMainLoop::iterateFor(0.3);
    int gtkWidth = 0, gtkHeight = 0;
    gtk_window_get_size(desktop->gtkWindow(), &gtkWidth, &gtkHeight);
    EXPECT_EQ(gtkWidth, w);
    EXPECT_EQ(gtkHeight, h);
    shot("app-least-size.png");
    const CGRect bounds = window->bounds();
    auto inside = [&](const UIView& v, const std::string& name) {
        const CGRect r = v.convertRectToView(v.bounds(), window.get());
        EXPECT_TRUE(CGRectContainsRect(bounds, r))
            << name << " at " << r.origin.x << ", " << r.origin.y << ", " << r.size.width << " x " << r.size.height;
    };
    for (const UIButton* b :
         {screen->playButton.get().get(), screen->stopButton.get().get(), screen->buttonUnit.get().get(),
          screen->buttonInfo.get().get(), screen->buttonHelp.get().get()})
        inside(*b, b->currentTitle());

    // The preset sheet from the panel's Presets button.
    const CGPoint presets = inWindow(kPresetsButton);
    putPointer(desktop->drawingArea(), GDK_BUTTON_PRESS, presets.x, presets.y);
    putPointer(desktop->drawingArea(), GDK_BUTTON_RELEASE, presets.x, presets.y);
    const UIViewControllerPtr editor = screen->childViewControllers().front();
    UIViewControllerPtr sheet;
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return (sheet = editor->presentedViewController()) != nullptr; },
                                              kDesktopWaitSeconds));
    auto* table = findTable(*sheet->view());
    ASSERT_TRUE(table);
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return table->visibleCells().size() >= 3; }, kDesktopWaitSeconds));
    shot("app-least-size-presets.png");
    inside(*sheet->view(), "the sheet");
    std::vector<std::string> titles;
    for (const auto& part : sheet->view()->subviews())
        if (auto* b = dynamic_cast<UIButton*>(part.get())) {
            titles.push_back(b->currentTitle());
            inside(*b, b->currentTitle());
        }
    EXPECT_EQ(titles, (std::vector<std::string>{"Close", "Factory", "User", "Save", "Import"}));
    size_t links = 0;
    for (const auto& cell : table->visibleCells())
        for (const UIButton* b : shownButtons(*cell)) {
            EXPECT_EQ(b->currentTitle(), "Export");
            inside(*b, "Export");
            ++links;
        }
    EXPECT_GE(links, 3u);
    for (const auto& p : made) std::filesystem::remove(p);
}

TEST_F(AppWindow, ResizedWindowKeepsPresetsAndDryWetInside) {
    for (auto [w, h] : std::vector<std::pair<int, int>>{{800, 500}, {1500, 950}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        gtk_window_resize(desktop->gtkWindow(), w, h);
        ASSERT_TRUE(DesktopMainLoop::iterateUntil(
            [&] { return window->bounds().size.width == w && window->bounds().size.height == h; },
            kDesktopWaitSeconds));
        shot("app-resized-" + std::to_string(w) + "x" + std::to_string(h) + ".png");
        const CGRect shown = CGRectMake(0, 56, w, h - 56);  // below the button bar
        for (CGPoint design : {kPresetsButton, kDryWetKnob, kDepthKnob})
            EXPECT_TRUE(CGRectContainsPoint(shown, inWindow(design))) << design.x << ", " << design.y;
        // The panel uses the room: as wide as the window, or as high as the area below the bar.
        const CGRect p = panelInWindow();
        EXPECT_TRUE(std::abs(p.size.width - w) < 1 || std::abs(p.size.height - (h - 56)) < 1);
    }
}

TEST_F(AppWindow, HelpShowsTheBundledPageWhenTheMakersPageCannotLoad) {
    const auto [page, engine] = openPage(screen->buttonHelp.get().get());
    ASSERT_TRUE(page);
    auto title = [&] {
        const char* t = webkit_web_view_get_title(WEBKIT_WEB_VIEW(engine->widget()));
        return std::string(t ? t : "");
    };
    EXPECT_TRUE(
        DesktopMainLoop::iterateUntil([&] { return title() == "Quolt Brin Phaser — Help"; }, kDesktopWaitSeconds));
    DesktopMainLoop::iterateFor(0.5);
    shot("app-help.png");
    EXPECT_NE(quietLog.text().find("showing the help page from the app's resources"), std::string::npos);
}

namespace {

// The top-level window `app` shows, once it shows one; empty when it ends without.
std::string windowOf(ChildProcess& app) {
    for (int i = 0; i < 1200 && !app.ended(); ++i) {
        std::string found =
            commandOutput("xdotool search --onlyvisible --pid " + std::to_string(app.pid()) + " 2>/dev/null");
        if (!found.empty()) return found.substr(0, found.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

bool xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()) == 0; }

// The bar's buttons, as a person clicks them in the window.
constexpr CGPoint kPlayButton{67, 28}, kUnitButton{189, 28};
// Where the plug-in's area begins, below the bar.
constexpr int kPlugInAreaTop = 56;

bool clickIn(const std::string& window, CGPoint at) {
    return xdotool("windowraise " + window + " mousemove --window " + window + " " + std::to_string(int(at.x)) + " " +
                   std::to_string(int(at.y)) + " click 1");
}

// Asks the window to close, as a window manager does for its close button.
void askToClose(const std::string& window) {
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
        ASSERT_TRUE(awaitText(app, held, "held\n"));
        // Play (the bar's first button), as real input through XTest.
        ASSERT_TRUE(clickIn(window, kPlayButton));
        ASSERT_TRUE(awaitText(app, log, "AUEnginePlayer: Audio engine starting.")) << readFile(log);
        // A second of sound on disk; a generous bound only keeps a broken app from hanging
        // the test.
        std::error_code error;
        const auto aSecondOnDisk = [&] {
            return std::filesystem::file_size(wav, error) > AppTake::kRate * AppTake::kFrameBytes && !error;
        };
        for (int i = 0; i < 6000 && !aSecondOnDisk() && !app.ended(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(aSecondOnDisk()) << readFile(log);
        const auto closed = std::chrono::steady_clock::now();
        askToClose(window);
        const auto status = app.waitAtMost(std::chrono::minutes(4));
        ASSERT_TRUE(status) << "still running\n" << readFile(log);
        // At once, with room for a loaded machine: far below the half minute of the hold.
        EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(10));
        EXPECT_EQ(*status, 0) << app.ending() << "\n" << readFile(log);
        EXPECT_EQ(readFile(errors), "");
        const auto take = NextRun::wholeTake(wav);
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
        ASSERT_TRUE(awaitText(app, folder.path() / "held", "held\n"));
        ASSERT_TRUE(clickIn(window, kPlayButton));
        ASSERT_TRUE(awaitText(app, log, "AUEnginePlayer: Audio engine starting.")) << readFile(log);
    }
    StoppedRun::expectTheTakeKept(app, out / "quolt_brin_phaser.wav", log, errors, SIGSTOP, std::chrono::seconds(7),
                                  std::chrono::seconds(3));
    EXPECT_FALSE(HasFailure()) << readFile(log);
}

INSTANTIATE_TEST_SUITE_P(PlugInLoadHeld, AppWindowRunStopped, StoppedRun::kHeldLoads, StoppedRun::nameOfHold);

// A click in the help or information page gives the web view the keyboard; Escape, which
// the page leaves alone, leaves it as Exit does. Once the page is left, the window has the
// keyboard again: a preset is saved under a name typed into the browser's dialog.
TEST_F(AppWindow, KeysReachTheWindowAfterAClickInAPage) {
    // The preset browser works in its folder, which goes with the test.
    struct KeepWorkingFolder {
        std::filesystem::path path = std::filesystem::current_path();
        ~KeepWorkingFolder() { std::filesystem::current_path(path); }
    } keep;
    TempFolder data;
    ScopedEnvironment dataHome("XDG_DATA_HOME", data.path().string());
    const std::string identifier =
        Bundle::bundleWithPath(std::string(QBP_PLUGINS_FOLDER) + "/Quolt_Brin_Phaser_Extension.appex")
            ->bundleIdentifier()
            .value_or("");
    ASSERT_FALSE(identifier.empty());
    const std::filesystem::path user = data.path() / identifier / "Documents/Presets/User";
    struct Case {
        const char* name;
        UIButton* opener;
        bool escape;  // else Exit
    } cases[] = {
        {"After Help", screen->buttonHelp.get().get(), false},
        {"After Info", screen->buttonInfo.get().get(), false},
        {"After Escape", screen->buttonHelp.get().get(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [page, engine] = openPage(c.opener);
        ASSERT_TRUE(page);
        GtkWidget* web = engine->widget();
        // The bundled page, as the maker's cannot load here.
        ASSERT_TRUE(DesktopMainLoop::iterateUntil(
            [&] {
                const char* t = webkit_web_view_get_title(WEBKIT_WEB_VIEW(web));
                return t && std::string(t) == "Quolt Brin Phaser — Help" && !page->webView->isLoading();
            },
            kDesktopWaitSeconds));

        // A real click, through the X server, on the page's heading.
        const CGRect frame = page->webView->convertRectToView(page->webView->bounds(), window.get());
        ASSERT_TRUE(xdotool("mousemove --window " + windowId() + " " + std::to_string(int(frame.origin.x) + 100) + " " +
                            std::to_string(int(frame.origin.y) + 50) + " click 1"));
        ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return gtk_window_get_focus(desktop->gtkWindow()) == web; },
                                                  kDesktopWaitSeconds));
        const std::string row =
            std::string(c.opener == screen->buttonInfo.get().get() ? "info" : "help") + (c.escape ? "-escape" : "");
        shot("app-keys-page-clicked-" + row + ".png");

        if (c.escape) putKey(desktop->drawingArea(), GDK_KEY_Escape);
        else click(page->buttonExit.get().get());
        ASSERT_TRUE(
            DesktopMainLoop::iterateUntil([&] { return !screen->presentedViewController(); }, kDesktopWaitSeconds));

        // Presets, Save, a typed name and Return.
        const CGPoint presets = inWindow(kPresetsButton);
        putPointer(desktop->drawingArea(), GDK_BUTTON_PRESS, presets.x, presets.y);
        putPointer(desktop->drawingArea(), GDK_BUTTON_RELEASE, presets.x, presets.y);
        const UIViewControllerPtr editor = screen->childViewControllers().front();
        UIViewControllerPtr sheet;
        ASSERT_TRUE(DesktopMainLoop::iterateUntil(
            [&] { return (sheet = editor->presentedViewController()) != nullptr; }, kDesktopWaitSeconds));
        UIButton* save = nullptr;
        for (const auto& part : sheet->view()->subviews())
            if (auto* b = dynamic_cast<UIButton*>(part.get()); b && b->currentTitle() == "Save") save = b;
        ASSERT_TRUE(save);
        click(save);
        std::shared_ptr<UIAlertController> dialog;
        ASSERT_TRUE(DesktopMainLoop::iterateUntil(
            [&] {
                dialog = std::dynamic_pointer_cast<UIAlertController>(editor->presentedViewController());
                return dialog && !dialog->textFields().empty() && dialog->textFields().front()->isFirstResponder();
            },
            kDesktopWaitSeconds));
        putText(desktop->drawingArea(), c.name);
        putKey(desktop->drawingArea(), GDK_KEY_Return);
        const std::filesystem::path saved = user / (std::string(c.name) + ".aupreset");
        EXPECT_TRUE(DesktopMainLoop::iterateUntil([&] { return std::filesystem::exists(saved); }, kDesktopWaitSeconds))
            << "the name field holds \"" << dialog->textFields().front()->text() << "\"";
        shot("app-keys-saved-" + row + ".png");
        EXPECT_FALSE(editor->presentedViewController());
        // Whatever was left over does not stand in the next row's way.
        if (editor->presentedViewController()) editor->dismissViewControllerAnimated(false, nullptr);
        DesktopMainLoop::iterateUntil([&] { return !editor->presentedViewController(); }, kDesktopWaitSeconds);
    }
}

// The bundled page's link, followed from the keyboard as the page holds it after a click:
// with no network, its page cannot load, and the bundled page says so at its top, as it
// does for the maker's page before it.
TEST_F(AppWindow, AFailedLinkIsNamedWithItsReasonOnTheBundledPage) {
    const auto [page, engine] = openPage(screen->buttonInfo.get().get());
    ASSERT_TRUE(page);
    GtkWidget* web = engine->widget();
    PageSearch makersPage(web, kHomePageAddress + " could not be loaded (");
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return makersPage.found(); }, kDesktopWaitSeconds));
    ASSERT_NO_FATAL_FAILURE(followTheBundledPagesLinkFromTheKeyboard(*page, web));
    PageSearch linkedPage(web, kHelpFolderAddress + " could not be loaded (");
    EXPECT_TRUE(DesktopMainLoop::iterateUntil([&] { return linkedPage.found(); }, kDesktopWaitSeconds));
    shot("app-help-link-failed.png");
    EXPECT_NE(quietLog.text().find("navigationAction: \n" + kHelpFolderAddress), std::string::npos);
}

namespace {

// The alert's words as the app's log gives them: "Alert: <title> : <message>".
std::pair<std::string, std::string> alertWords(const std::string& log) {
    const std::string mark = "Alert: ";
    const size_t at = log.find(mark);
    if (at == std::string::npos) return {};
    const std::string line = log.substr(at + mark.size(), log.find('\n', at) - at - mark.size());
    const size_t split = line.find(" : ");
    if (split == std::string::npos) return {};
    return {line.substr(0, split), line.substr(split + 3)};
}

// An alert with these words and OK, as the view model draws it in a window of `size`:
// the picture, and where its card and its OK button lie.
struct DrawnAlert {
    std::unique_ptr<CGBitmapContext> picture;
    CGRect card{}, ok{};
};

DrawnAlert drawAlert(const std::string& title, const std::string& message, CGSize size) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, size.width, size.height));
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto alert = UIAlertController::alertControllerWithTitle(title, message, UIAlertControllerStyle::alert);
    alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::defaultStyle, nullptr));
    root->presentViewController(alert, false, nullptr);
    window->layoutIfNeeded();
    DrawnAlert drawn;
    const UIView& card = *alert->view()->subviews().front();
    drawn.card = card.convertRectToView(card.bounds(), window.get());
    const UIView& ok = *card.subviews().back();
    drawn.ok = ok.convertRectToView(ok.bounds(), window.get());
    drawn.picture = UIWindowSnapshot(*window);
    DispatchQueue::main().drain();
    return drawn;
}

// How much of the alert's card the screen shows as drawn, from 0 to 1: the share of its
// pixels whose every channel lies within a few steps of the drawing (text edges may be
// smoothed a little differently on the display).
double cardShown(GdkPixbuf* screen, const DrawnAlert& alert) {
    const int channels = gdk_pixbuf_get_n_channels(screen), stride = gdk_pixbuf_get_rowstride(screen);
    const guchar* pixels = gdk_pixbuf_get_pixels(screen);
    const int x0 = int(alert.card.origin.x), y0 = int(alert.card.origin.y);
    const int x1 = std::min(int(CGRectGetMaxX(alert.card)), gdk_pixbuf_get_width(screen));
    const int y1 = std::min(int(CGRectGetMaxY(alert.card)), gdk_pixbuf_get_height(screen));
    long same = 0, all = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            const CGPixel want = alert.picture->pixelAt(x, y);
            ++all;
            same +=
                std::abs(p[0] - want.red) <= 3 && std::abs(p[1] - want.green) <= 3 && std::abs(p[2] - want.blue) <= 3;
        }
    return all ? double(same) / double(all) : 0;
}

// What the display shows of `window`: read from the screen, so native widgets over the
// window's own drawing (a web page) are in it too.
GdkPixbuf* displayed(GdkWindow* window) {
    // Above any window another test left.
    gdk_window_raise(window);
    int x = 0, y = 0;
    gdk_window_get_origin(window, &x, &y);
    return gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, gdk_window_get_width(window),
                                      gdk_window_get_height(window));
}

// How much of the alert's card the display shows of `window`, once `done` says so of it or
// time is up; each look leaves its picture in the snapshots folder as `name`.
double cardOnScreen(GdkWindow* window, const DrawnAlert& alert, const std::string& name,
                    const std::function<bool(double)>& done) {
    double shown = 0;
    for (int i = 0; i < 600; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        GdkPixbuf* screen = displayed(window);
        if (!screen) continue;
        shown = cardShown(screen, alert);
        gdk_pixbuf_save(screen, snapshotPath(name).c_str(), "png", nullptr, nullptr);
        g_object_unref(screen);
        if (done(shown)) break;
    }
    return shown;
}

// The one file the app writes its sound to, once it holds some.
std::filesystem::path soundFileIn(const std::filesystem::path& folder) {
    for (int i = 0; i < 1200; ++i) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.is_regular_file() && entry.file_size() > 0) return entry.path();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

// Whether the file at `path` came to hold `line` as a whole line `times` times, within the
// bound of `awaitText`.
bool awaitLines(const std::filesystem::path& path, const std::string& line, size_t times) {
    for (int i = 0; i < 1200; ++i) {
        if (countLines(readFile(path), line) >= times) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

// The app in a window, its sound going to a file; the file fails (its size limit lowered
// to what it holds) while the help or information page is shown. The alert stands over
// the page: the screen shows its card as the view model draws it, with its words; it is
// answered with the mouse (a click on OK) or the keys (Return), and then the page works
// again: Exit, or Escape, leaves it, so its opener opens it once more.
TEST(AppWindowRun, AnAlertOverAPageStandsOnTopAndOnceAnsweredThePageWorks) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* name;
        CGPoint opener;  // the button of the bar
        const char* segue;
        bool keys;  // else the mouse
    } cases[] = {
        {"Help, then the mouse", {433, 28}, "ShowHelp", false},
        {"Info, then the keys", {311, 28}, "ShowInfo", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::filesystem::path out = folder.path() / "out", log = folder.path() / "log";
        ChildProcess app({QBP_APP_EXECUTABLE, "--offline", "--demo", "--output-dir", out.string()}, log,
                         {std::string("DISPLAY=") + std::getenv("DISPLAY")}, folder.path() / "errors");
        const std::string window = windowOf(app);
        ASSERT_NE(window, "");
        const std::filesystem::path sound = soundFileIn(out);
        ASSERT_FALSE(sound.empty()) << readFile(log);
        ASSERT_TRUE(clickIn(window, c.opener));
        ASSERT_TRUE(awaitLines(log, c.segue, 1)) << readFile(log);
        // The page has come: the maker's, or the bundled one in its place.
        ASSERT_TRUE(awaitText(app, log, "navigationAction: \nfile:")) << readFile(log);

        // With the keys, the page has them first, as after a click in it.
        if (c.keys) {
            ASSERT_TRUE(clickIn(window, {100, 106}));
        }
        // The file fails at its next write.
        rlimit limit{};
        ASSERT_EQ(prlimit(app.pid(), RLIMIT_FSIZE, nullptr, &limit), 0);
        limit.rlim_cur = rlim_t(std::filesystem::file_size(sound));
        ASSERT_EQ(prlimit(app.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
        ASSERT_TRUE(awaitText(app, log, "Alert: The sound file is not written")) << readFile(log);
        const auto [title, message] = alertWords(readFile(log));
        ASSERT_FALSE(message.empty()) << readFile(log);

        // The screen, as the display shows it, holds the card as drawn.
        GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), std::stoul(window));
        ASSERT_TRUE(foreign);
        const CGSize size{CGFloat(gdk_window_get_width(foreign)), CGFloat(gdk_window_get_height(foreign))};
        const DrawnAlert alert = drawAlert(title, message, size);
        const std::string row = c.segue;
        EXPECT_GE(
            cardOnScreen(foreign, alert, "app-alert-over-" + row + ".png", [](double shown) { return shown >= 0.99; }),
            0.99);

        // Answered, the page is on show again, and leaves as its Exit or Escape says.
        ASSERT_TRUE(c.keys ? xdotool("windowraise " + window + " windowfocus --sync " + window + " key Return")
                           : clickIn(window, {CGRectGetMidX(alert.ok), CGRectGetMidY(alert.ok)}));
        ASSERT_TRUE(awaitText(app, log, "Alert was accepted.")) << readFile(log);
        EXPECT_LT(cardOnScreen(foreign, alert, "app-alert-answered-" + row + ".png",
                               [](double shown) { return shown < 0.5; }),
                  0.5);
        g_object_unref(foreign);
        ASSERT_TRUE(c.keys ? xdotool("windowfocus --sync " + window + " key Escape") : clickIn(window, kPlayButton));
        // Where the opener is, the page has no button: the opener opens the page again only
        // once the page was left, and the display hands the window its input in order.
        ASSERT_TRUE(clickIn(window, c.opener));
        EXPECT_TRUE(awaitLines(log, c.segue, 2)) << readFile(log);
        askToClose(window);
        app.wait();
    }
}

namespace {

// The share of the plug-in area's pixels that are drawn, neither the screen's ground nor
// the empty area's: next to none while the editor is hidden or not yet embedded, most of
// the panel's letterbox once it shows.
double plugInAreaDrawn(GdkPixbuf* screen) {
    const int channels = gdk_pixbuf_get_n_channels(screen), stride = gdk_pixbuf_get_rowstride(screen);
    const guchar* pixels = gdk_pixbuf_get_pixels(screen);
    const auto plain = [](const guchar* p, int grey) {
        return std::abs(p[0] - grey) <= 3 && std::abs(p[1] - grey) <= 3 && std::abs(p[2] - grey) <= 3;
    };
    long drawn = 0, all = 0;
    for (int y = kPlugInAreaTop; y < gdk_pixbuf_get_height(screen); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(screen); ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            ++all;
            // The screen's ground is 12 % white, the empty plug-in area 20 %.
            drawn += !plain(p, 31) && !plain(p, 51);
        }
    return all ? double(drawn) / double(all) : 0;
}

// The demo loop a run plays, as the app decodes it: the one its log names as selected.
// Tells how much of a stretch of a take is that loop as it is: the share of the stretch's
// frames, leaving out those near silence, whose two samples stand bit for bit at some frame
// of the loop. The loop played straight gives all of them; through the phaser, which changes
// every sample, next to none.
class DemoLoop {
public:
    explicit DemoLoop(const std::string& log) {
        const std::string lead = "AUEnginePlayer: Audio file at '";
        const size_t at = log.find(lead);
        if (at == std::string::npos) return;
        path_ = log.substr(at + lead.size(), log.find("' was selected", at) - at - lead.size());
        NSErrorPtr error;
        const auto file = AVAudioFile::forReading(URL::fileURLWithPath(path_), &error);
        if (!file || file->samples()->channels.size() != 2) return;
        const auto& left = file->samples()->channels[0];
        const auto& right = file->samples()->channels[1];
        for (size_t i = 0; i < left.size(); ++i) frames_.insert(key(left[i], right[i]));
    }
    bool decoded() const { return !frames_.empty(); }
    const std::string& path() const { return path_; }

    double shareAsItIs(const SoundFileContents& take, size_t from, size_t to) const {
        size_t judged = 0, found = 0;
        for (size_t frame = from; frame < to && 2 * frame + 1 < take.samples.size(); ++frame) {
            const float left = take.samples[2 * frame], right = take.samples[2 * frame + 1];
            if (std::abs(left) < kNearSilence && std::abs(right) < kNearSilence) continue;
            ++judged;
            found += frames_.count(key(left, right));
        }
        return judged ? double(found) / double(judged) : 0;
    }

private:
    static uint64_t key(float left, float right) {
        uint32_t l = 0, r = 0;
        std::memcpy(&l, &left, 4);
        std::memcpy(&r, &right, 4);
        return uint64_t(l) << 32 | r;
    }
    static constexpr float kNearSilence = 1e-3f;
    std::string path_;
    std::unordered_set<uint64_t> frames_;
};

}  // namespace

// The app in a window with --demo, its plug-in's load held: while the demo waits, a person
// presses Play and Unit. Once the plug-in is wired in, the demo presses neither again: the
// loop plays on, the editor shows in the area the person opened, and the take is one, from
// the person's Play to the close, the loop as it is up to the wiring and through the phaser
// from there on. It is also the app's case of a plug-in that arrives while the loop plays.
TEST(AppWindowRun, TheDemoKeepsWhatAPersonPressedAndThePhaserJoinsTheirTake) {
    REQUIRE_DISPLAY();
    using Clock = std::chrono::steady_clock;
    TempFolder folder;
    const std::filesystem::path out = folder.path() / "out", log = folder.path() / "log",
                                errors = folder.path() / "errors", held = folder.path() / "held";
    const std::filesystem::path wav = out / "quolt_brin_phaser.wav";
    std::vector<std::string> environment = SlowLoad::childEnvironment("30", held);
    environment.push_back(std::string("DISPLAY=") + std::getenv("DISPLAY"));
    ChildProcess app({QBP_APP_EXECUTABLE, "--offline", "--demo", "--output-dir", out.string()}, log, environment,
                     errors);
    const std::string window = windowOf(app);
    ASSERT_NE(window, "") << app.ending() << "\n" << readFile(log);
    ASSERT_TRUE(awaitText(app, held, "held\n"));
    ASSERT_TRUE(clickIn(window, kPlayButton));
    ASSERT_TRUE(awaitText(app, log, "AUEnginePlayer: Audio engine starting.")) << readFile(log);
    const auto played = Clock::now();
    ASSERT_TRUE(clickIn(window, kUnitButton));

    // The take as it stands before the wiring begins: the frames its header declares at a
    // look after which the log still did not say that the unit is being connected.
    size_t dry = 0;
    for (const auto giveUp = Clock::now() + PlugInWiring::kGenerousBound; Clock::now() < giveUp && !app.ended();) {
        const size_t frames = PlugInWiring::declaredFrames(wav);
        if (readFile(log).find("AUEnginePlayer: A new audio unit will be connected.") != std::string::npos) break;
        dry = frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto wired = PlugInWiring::awaitTheWiring(app, log, wav);
    ASSERT_TRUE(wired) << app.ending() << "\n" << readFile(log);
    ASSERT_GT(*wired, 0u) << "wired in before the person's Play\n" << readFile(log);
    // Three seconds through the phaser on disk; a generous bound only keeps a broken app from
    // hanging the test.
    const size_t enough = *wired + 3 * AppTake::kRate;
    for (int i = 0; i < 6000 && PlugInWiring::declaredFrames(wav) < enough && !app.ended(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(PlugInWiring::declaredFrames(wav), enough) << readFile(log);

    // Still playing, with the editor shown, as the display shows the window.
    EXPECT_EQ(readFile(log).find("Audio engine stopping."), std::string::npos);
    GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), std::stoul(window));
    ASSERT_TRUE(foreign);
    GdkPixbuf* screen = displayed(foreign);
    g_object_unref(foreign);
    ASSERT_TRUE(screen);
    gdk_pixbuf_save(screen, snapshotPath("app-demo-after-a-persons-play.png").c_str(), "png", nullptr, nullptr);
    EXPECT_GT(plugInAreaDrawn(screen), 0.3);
    g_object_unref(screen);

    const auto closed = Clock::now();
    askToClose(window);
    const auto status = app.waitAtMost(std::chrono::minutes(1));
    const auto ended = Clock::now();
    ASSERT_TRUE(status) << "still running a minute after the close\n" << readFile(log);
    EXPECT_EQ(*status, 0) << app.ending();
    EXPECT_EQ(readFile(errors), "");
    const std::string said = readFile(log);
    SCOPED_TRACE(said);
    EXPECT_EQ(countLines(said, "AUEnginePlayer: Audio engine starting."), 1u);

    const auto take = readSoundFile(wav.string());
    ASSERT_TRUE(take && NextRun::wholeTake(wav));
    // From the person's Play to the close, as NextRun::PlayedSpan judges a take's length.
    const double length = double(take->info.frames) / AppTake::kRate;
    constexpr double kRoom = NextRun::PlayedSpan::kRoomSeconds;
    EXPECT_GE(length, std::chrono::duration<double>(closed - played).count() - kRoom);
    EXPECT_LE(length, std::chrono::duration<double>(ended - played).count() + kRoom);
    const DemoLoop loop(said);
    ASSERT_TRUE(loop.decoded()) << loop.path();
    ASSERT_GT(dry, size_t(AppTake::kRate));
    EXPECT_GT(loop.shareAsItIs(*take, 0, dry), 0.99);
    EXPECT_LT(loop.shareAsItIs(*take, *wired, size_t(take->info.frames)), 0.01);
}

// The app in a window with --demo where its plug-in cannot come: the demo says why on
// standard error and in an alert over the window, and leaves the window to the person, the
// app running on as without the demo; closed, the run ends with status 1. The demo itself
// plays and writes nothing, but a take the person started before it gave up (the plug-in's
// library not one, its load held 20 s) is theirs: the sound goes on under the alert, and
// the take is kept, whole.
TEST(AppWindowRun, ADemoThatCannotPlaySaysWhyInTheWindowAndLeavesItToThePerson) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* name;
        AppBundleCopy::PlugIn plugIn;
        bool personPlays;  // before the demo gives up, as the load is held
    } cases[] = {
        {"plug-in missing", AppBundleCopy::PlugIn::missing, false},
        {"library not one, Play pressed as it loads", AppBundleCopy::PlugIn::unloadable, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::filesystem::path out = folder.path() / "out", log = folder.path() / "log",
                                    errors = folder.path() / "errors", held = folder.path() / "held";
        const std::filesystem::path wav = out / "quolt_brin_phaser.wav";
        const std::filesystem::path program = AppBundleCopy::make(folder.path(), c.plugIn);
        std::vector<std::string> environment = {"AU_COMPONENT_PATH=/nonexistent"};
        if (c.personPlays) environment = SlowLoad::childEnvironment("20", held);
        environment.push_back(std::string("DISPLAY=") + std::getenv("DISPLAY"));
        ChildProcess app({program.string(), "--offline", "--demo", "--output-dir", out.string()}, log, environment,
                         errors);
        const std::string window = windowOf(app);
        ASSERT_NE(window, "") << app.ending() << "\n" << readFile(log);
        if (c.personPlays) {
            ASSERT_TRUE(awaitText(app, held, "held\n"));
            ASSERT_TRUE(clickIn(window, kPlayButton));
            ASSERT_TRUE(awaitText(app, log, "AUEnginePlayer: Audio engine starting.")) << readFile(log);
        }
        const std::string why = c.plugIn == AppBundleCopy::PlugIn::missing ? "the plug-in was not found"
                                                                           : AppBundleCopy::whyNotInstantiated(program);
        const std::string title = "The demo does not play",
                          message = "T" + why.substr(1) + ". The app runs on without the phaser.";
        ASSERT_TRUE(awaitText(app, log, "Alert: " + title + " : " + message)) << readFile(log);
        EXPECT_EQ(readFile(errors), "Quolt_Brin_Phaser: the demo does not play: " + why + "\n");
        std::error_code error;
        const auto soundAtTheAlert = std::filesystem::file_size(wav, error);

        // A few seconds later the window is still there, the alert over it as the view model
        // draws it, and the app runs on.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ASSERT_FALSE(app.ended()) << app.ending() << "\n" << readFile(log);
        GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), std::stoul(window));
        ASSERT_TRUE(foreign);
        const DrawnAlert alert = drawAlert(
            title, message, CGSize{CGFloat(gdk_window_get_width(foreign)), CGFloat(gdk_window_get_height(foreign))});
        const std::string picture =
            std::string("app-demo-cannot-play-") + (c.personPlays ? "playing" : "idle") + ".png";
        EXPECT_GE(cardOnScreen(foreign, alert, picture, [](double shown) { return shown >= 0.99; }), 0.99);
        g_object_unref(foreign);
        if (c.personPlays) {
            // The person's sound goes on under the alert.
            EXPECT_GT(std::filesystem::file_size(wav, error), soundAtTheAlert + AppTake::kRate * AppTake::kFrameBytes);
            EXPECT_EQ(readFile(log).find("Audio engine stopping."), std::string::npos);
        }

        askToClose(window);
        const auto status = app.waitAtMost(std::chrono::minutes(1));
        ASSERT_TRUE(status) << "still running a minute after the close\n" << readFile(log);
        EXPECT_EQ(*status, 1) << app.ending() << "\n" << readFile(log);
        EXPECT_EQ(readFile(errors), "Quolt_Brin_Phaser: the demo does not play: " + why + "\n");
        if (c.personPlays) {
            const auto frames = NextRun::wholeTake(wav);
            ASSERT_TRUE(frames) << readFile(log);
            EXPECT_GT(*frames, 4 * AppTake::kRate);
        } else {
            EXPECT_TRUE(std::filesystem::is_empty(out));
        }
    }
}

// Offline, the help page's link tries the help folder again: the bundled page that comes
// back says that this try failed too, so the click has an answer on the page.
TEST_F(AppWindow, TheHelpPagesLinkTriedAgainSaysWhichTryFailed) {
    const auto [page, engine] = openPage(screen->buttonHelp.get().get());
    ASSERT_TRUE(page);
    GtkWidget* web = engine->widget();
    PageSearch firstTry(web, kHelpFolderAddress + " could not be loaded (");
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return firstTry.found(); }, kDesktopWaitSeconds));
    ASSERT_NO_FATAL_FAILURE(followTheBundledPagesLinkFromTheKeyboard(*page, web));
    PageSearch secondTry(web, "Try 2 failed too.");
    EXPECT_TRUE(DesktopMainLoop::iterateUntil([&] { return secondTry.found(); }, kDesktopWaitSeconds));
    shot("app-help-link-failed-again.png");
    EXPECT_NE(quietLog.text().find("navigationAction: \nabout:blank"), std::string::npos);
}

namespace {

// Every frame the window draws, as it goes to the display: each paint of the window is laid
// on a picture of the whole window, within what that paint covered, and `look` is shown the
// picture. The window is painted whole once first.
class DrawnFrames {
public:
    using Look = std::function<void(cairo_surface_t* picture)>;
    DrawnFrames(GtkWindow* window, Look look) : window_(GTK_WIDGET(window)), look_(std::move(look)) {
        picture_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, gtk_widget_get_allocated_width(window_),
                                              gtk_widget_get_allocated_height(window_));
        handler_ = g_signal_connect_after(window_, "draw", G_CALLBACK(onDraw), this);
        gtk_widget_queue_draw(window_);
    }
    ~DrawnFrames() {
        g_signal_handler_disconnect(window_, handler_);
        cairo_surface_destroy(picture_);
    }
    DrawnFrames(const DrawnFrames&) = delete;
    DrawnFrames& operator=(const DrawnFrames&) = delete;

    uint64_t count() const { return count_; }

private:
    static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
        auto* self = static_cast<DrawnFrames*>(data);
        cairo_t* onto = cairo_create(self->picture_);
        cairo_rectangle_list_t* covered = cairo_copy_clip_rectangle_list(cr);
        if (covered->status == CAIRO_STATUS_SUCCESS)
            for (int i = 0; i < covered->num_rectangles; ++i) {
                const cairo_rectangle_t& r = covered->rectangles[i];
                cairo_rectangle(onto, r.x, r.y, r.width, r.height);
            }
        cairo_rectangle_list_destroy(covered);
        cairo_clip(onto);
        cairo_set_source_surface(onto, cairo_get_target(cr), 0, 0);
        cairo_paint(onto);
        cairo_destroy(onto);
        cairo_surface_flush(self->picture_);
        ++self->count_;
        self->look_(self->picture_);
        return FALSE;
    }
    GtkWidget* window_;
    Look look_;
    cairo_surface_t* picture_;
    gulong handler_ = 0;
    uint64_t count_ = 0;
};

// What a frame shows of the help page: in its page area, a white patch (more than one
// pixel in a hundred all but white), white as the page's ground (more than half of it),
// dark text (pixels near black), and the bundled page (its heading's colour, #8fb4e3); at
// the line naming the address, words: light grey strokes on a dark ground, as the line and
// the page naming the address draw them (dimmed too, under an alert).
struct PageFrame {
    bool white = false, onWhite = false, darkText = false, words = false, bundledPage = false;
};

PageFrame readPageFrame(cairo_surface_t* picture, const HelpViewController& page, UIWindow* window) {
    const UIView& web = *page.webView.get();
    const UIView& text = *page.loadingLine.get();
    const CGRect area = web.convertRectToView(web.bounds(), window);
    // The engine may set the page's words a pixel or two off the line's own.
    const CGRect line = CGRectInset(text.convertRectToView(text.bounds(), window), -4, -4);
    const int width = cairo_image_surface_get_width(picture), height = cairo_image_surface_get_height(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    const unsigned char* pixels = cairo_image_surface_get_data(picture);
    long all = 0, white = 0, dark = 0, heading = 0, atLine = 0, darkAtLine = 0, words = 0;
    for (int y = std::max(0, int(area.origin.y)); y < std::min(height, int(CGRectGetMaxY(area))); ++y)
        for (int x = std::max(0, int(area.origin.x)); x < std::min(width, int(CGRectGetMaxX(area))); ++x) {
            const unsigned char* p = pixels + y * stride + x * 4;  // blue, green, red, unused
            const int blue = p[0], green = p[1], red = p[2];
            const int least = std::min({red, green, blue}), most = std::max({red, green, blue});
            ++all;
            if (least >= 245) ++white;
            if (most < 100) ++dark;
            if (std::abs(red - 0x8f) < 12 && std::abs(green - 0xb4) < 12 && std::abs(blue - 0xe3) < 12) ++heading;
            if (!CGRectContainsPoint(line, CGPointMake(x, y))) continue;
            ++atLine;
            if (most < 80) ++darkAtLine;
            else if (least > 100 && least < 245 && most - least <= 16) ++words;
        }
    return {white * 100 > all, white * 2 > all, dark >= 200, darkAtLine * 2 > atLine && words >= 100, heading >= 500};
}

// The app's own help page, laid out to leave the place of the line naming an address
// free, so that words there are the line's; `link` is its one link.
std::string helpPageLinkingTo(const std::string& link) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Quolt Brin Phaser — Help</title>\n"
           "<style>body { font-family: sans-serif; background: #1f1f1f; color: #e8e8e8; margin: 7em 2em 2em; }\n"
           "h1, a { color: #8fb4e3; }</style></head>\n"
           "<body><h1>Quolt Brin Phaser</h1><p>More help is on the <a href=\"" +
           link + "\">help pages</a>.</p></body></html>\n";
}

// Once `page` shows the bundled page, shows there the app's own help page written into
// `folder` (see above), as the app loads its help page; returns when the window shows it.
void showHelpPageLinkingTo(const std::string& link, HelpViewController& page, GtkWidget* web, DesktopWindow& desktop,
                           const TempFolder& folder) {
    PageSearch bundled(web, "could not be loaded (");
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return bundled.found(); }, kDesktopWaitSeconds));
    page.helpPagePath = folder.write("help.html", helpPageLinkingTo(link)).string();
    std::optional<PageFrame> last;
    DrawnFrames frames(desktop.gtkWindow(),
                       [&](cairo_surface_t* picture) { last = readPageFrame(picture, page, &desktop.window()); });
    page.loadHelpHtml();
    ASSERT_TRUE(DesktopMainLoop::iterateUntil(
        [&] { return last && last->bundledPage && !last->words && !page.webView->isLoading(); }, kDesktopWaitSeconds));
}

}  // namespace

// Offline, Help and Info go from the line naming the address to the bundled page: every
// frame the window draws from the press on shows the page's own colour, with the words of
// what is loading or with the page, and never a white page area. Help a second time finds
// WebKit's web process started.
TEST_F(AppWindow, EveryFrameFromThePressToTheBundledPageShowsWhatIsLoading) {
    struct Case {
        const char* name;
        UIButton* opener;
    } cases[] = {
        {"help", screen->buttonHelp.get().get()},
        {"info", screen->buttonInfo.get().get()},
        {"help-again", screen->buttonHelp.get().get()},
    };
    // WebKit paints nothing while another window covers its own whole, and window tests
    // beside this one on the display open theirs where this one opened.
    const pid_t self = getpid();
    gtk_window_move(desktop->gtkWindow(), 1 + int(self % 251), 1 + int(self / 251 % 251));
    gdk_window_raise(gtk_widget_get_window(GTK_WIDGET(desktop->gtkWindow())));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PageFrame> seen;
        bool wrongKept = false;
        DrawnFrames frames(desktop->gtkWindow(), [&](cairo_surface_t* picture) {
            const auto page = std::dynamic_pointer_cast<HelpViewController>(screen->presentedViewController());
            if (!page) return;
            seen.push_back(readPageFrame(picture, *page, window.get()));
            const PageFrame& frame = seen.back();
            const bool wrong = frame.white || !(frame.words || frame.bundledPage);
            if (seen.size() == 1 || (wrong && !wrongKept)) {
                wrongKept = wrongKept || wrong;
                const std::string name =
                    std::string("app-page-frame-") + c.name + (wrong ? "-wrong.png" : "-first.png");
                cairo_surface_write_to_png(picture, snapshotPath(name).c_str());
            }
        });
        ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return frames.count() > 0; }, kDesktopWaitSeconds));
        click(c.opener);
        ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return !seen.empty() && seen.back().bundledPage; },
                                                  kDesktopWaitSeconds));
        for (size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i + 1) + " of " + std::to_string(seen.size()));
            EXPECT_FALSE(seen[i].white);
            EXPECT_TRUE(seen[i].words || seen[i].bundledPage);
        }
        const auto page = std::dynamic_pointer_cast<HelpViewController>(screen->presentedViewController());
        ASSERT_TRUE(page);
        click(page->buttonExit.get().get());
        ASSERT_TRUE(
            DesktopMainLoop::iterateUntil([&] { return !screen->presentedViewController(); }, kDesktopWaitSeconds));
    }
}

// A page from the web that sets no background of its own (a web server's folder listing),
// reached through the link of the app's help page: once shown, it reads dark on white, as
// a browser shows it, with no words of the line naming its address over it; no frame on
// the way shows that line over a white page.
TEST_F(AppWindow, APageWithNoBackgroundOfItsOwnReadsDarkOnWhite) {
    LoopbackServer server([](const std::string&) {
        return httpResponse("200 OK",
                            "<!DOCTYPE html>\n<html><head><title>Directory listing for /</title></head>\n"
                            "<body><h1>Directory listing for /</h1><hr><ul><li><a href=\"notes.txt\">notes.txt</a>"
                            "</li><li><a href=\"sounds/\">sounds/</a></li></ul><hr></body></html>\n",
                            "Content-Type: text/html\r\n");
    });
    TempFolder resources;
    const auto [page, engine] = openPage(screen->buttonHelp.get().get());
    ASSERT_TRUE(page);
    GtkWidget* web = engine->widget();
    ASSERT_NO_FATAL_FAILURE(showHelpPageLinkingTo(server.url("/"), *page, web, *desktop, resources));

    std::vector<PageFrame> seen;
    DrawnFrames frames(desktop->gtkWindow(), [&](cairo_surface_t* picture) {
        seen.push_back(readPageFrame(picture, *page, window.get()));
        if (seen.back().onWhite && seen.back().words)
            cairo_surface_write_to_png(picture, snapshotPath("app-plain-page-wrong.png").c_str());
    });
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return frames.count() > 0; }, kDesktopWaitSeconds));
    ASSERT_NO_FATAL_FAILURE(followTheBundledPagesLinkFromTheKeyboard(*page, web));
    const auto shown = [&] { return !seen.empty() && seen.back().onWhite && seen.back().darkText; };
    EXPECT_TRUE(DesktopMainLoop::iterateUntil(shown, kDesktopWaitSeconds));
    // The page may draw before its load has finished: the line naming its address goes once
    // the engine reports the finish, and the shot draws a frame after that.
    EXPECT_TRUE(DesktopMainLoop::iterateUntil(
        [&] { return !page->webView->isLoading() && page->loadingLine->text().empty(); }, kDesktopWaitSeconds));
    shot("app-plain-page.png");
    EXPECT_NE(quietLog.text().find("navigationResponse: \n" + server.url("/")), std::string::npos);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back().onWhite);
    EXPECT_TRUE(seen.back().darkText);
    EXPECT_FALSE(seen.back().words);
    EXPECT_EQ(page->loadingLine->text(), "");
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1) + " of " + std::to_string(seen.size()));
        EXPECT_FALSE(seen[i].onWhite && seen[i].words);
    }
}

// Once the help page is shown, the line naming the address it loaded is gone from every
// frame: under a sound file's alert over the page, which hides the page's native widget,
// and while the window is resized, when WebKit paints nothing for a frame or two.
TEST_F(AppWindow, ALoadedPageShowsNoLoadingWordsUnderAnAlertOrWhileResized) {
    TempFolder resources;
    const auto [page, engine] = openPage(screen->buttonHelp.get().get());
    ASSERT_TRUE(page);
    GtkWidget* web = engine->widget();
    // Its first line below the line's place.
    ASSERT_NO_FATAL_FAILURE(showHelpPageLinkingTo(kHelpFolderAddress, *page, web, *desktop, resources));

    struct Case {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"alert",
         [&] {
             screen->onOutputFailed("/tmp/quolt_brin_phaser.wav", "File too large", "the file is removed");
             ASSERT_TRUE(
                 DesktopMainLoop::iterateUntil([&] { return !gtk_widget_get_visible(web); }, kDesktopWaitSeconds));
             DesktopMainLoop::iterateFor(0.5);
             shot("app-alert-over-loaded-page.png");
             putKey(desktop->drawingArea(), GDK_KEY_Return);
             ASSERT_TRUE(
                 DesktopMainLoop::iterateUntil([&] { return gtk_widget_get_visible(web); }, kDesktopWaitSeconds));
         }},
        {"resized",
         [&] {
             for (auto [w, h] : std::vector<std::pair<int, int>>{{900, 680}, {1000, 740}, {800, 600}, {1024, 768}}) {
                 gtk_window_resize(desktop->gtkWindow(), w, h);
                 ASSERT_TRUE(DesktopMainLoop::iterateUntil(
                     [&] { return window->bounds().size.width == w && window->bounds().size.height == h; },
                     kDesktopWaitSeconds));
                 DesktopMainLoop::iterateFor(0.3);
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PageFrame> seen;
        DrawnFrames frames(desktop->gtkWindow(), [&](cairo_surface_t* picture) {
            seen.push_back(readPageFrame(picture, *page, window.get()));
            if (seen.back().words)
                cairo_surface_write_to_png(
                    picture, snapshotPath(std::string("app-loaded-page-words-") + c.name + ".png").c_str());
        });
        ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return frames.count() > 0; }, kDesktopWaitSeconds));
        ASSERT_NO_FATAL_FAILURE(c.act());
        DesktopMainLoop::iterateFor(0.3);
        for (size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i + 1) + " of " + std::to_string(seen.size()));
            EXPECT_FALSE(seen[i].words);
        }
    }
}

namespace {

// What the test sees of the help page's web engine as it is made: WebKit's finishes, by the
// address then shown, and the looks a blind look turned away.
struct EngineWatch {
    std::vector<std::string> finished;
    int refused = 0;
    std::function<void()> onFirstFinish;

    static void onLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
        if (event != WEBKIT_LOAD_FINISHED) return;
        auto* self = static_cast<EngineWatch*>(data);
        const char* shown = webkit_web_view_get_uri(web);
        self->finished.push_back(shown ? shown : "");
        if (self->finished.size() == 1 && self->onFirstFinish) self->onFirstFinish();
    }
    // WebKit drawing by a road the look cannot see: the look draws the page into a picture
    // of its own, and gets nothing there; the window's frames go to the display as ever.
    static gboolean blind(GtkWidget*, cairo_t* cr, gpointer data) {
        if (cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_IMAGE) return FALSE;
        ++static_cast<EngineWatch*>(data)->refused;
        return TRUE;
    }
};

}  // namespace

// Help's load goes on whatever stands over the page, and the wait for WebKit's first frame
// has a bound. On a manual clock, so that nothing but the bound's own time ends a wait: an
// alert raised as Help is pressed, or as WebKit has loaded the page naming the address,
// stands while the address's load begins and ends in the bundled page, its failure line at
// its top, with the line naming the address gone; answered, it leaves the page on show with
// no loading words. Where the look never sees a frame, the address's load begins, and the
// line goes, once the clock reaches the bound, and the window shows the page all the same.
TEST_F(AppWindow, HelpLoadsWhateverStandsOverItAndItsWaitForAFrameHasABound) {
    enum class Case { alertAsPressed, alertOnceLoaded, blindLook };
    const std::pair<Case, const char*> cases[] = {{Case::alertAsPressed, "alert-as-pressed"},
                                                  {Case::alertOnceLoaded, "alert-once-loaded"},
                                                  {Case::blindLook, "blind-look"}};
    TempFolder resources;
    const std::string helpPage = resources.write("help.html", helpPageLinkingTo(kHelpFolderAddress)).string();
    const std::string addressTried = "navigationAction: \n" + kHelpFolderAddress + "\n";
    // Nothing moves on a manual clock: the window is asked to draw for each picture.
    const auto picture = [&](const std::string& file) {
        DesktopWindow::syncAll();
        shot(file);
    };
    const auto raiseAlert = [&] {
        screen->onOutputFailed("/tmp/quolt_brin_phaser.wav", "File too large", "the file is removed");
        DesktopWindow::syncAll();
    };
    for (auto [which, name] : cases) {
        SCOPED_TRACE(name);
        const Case c = which;
        RunLoop::main().setClock(std::make_shared<ManualClock>());
        quietLog.take();
        EngineWatch watch;
        GtkWidget* web = nullptr;
        WKWebView::setEngineFactory([&](WKWebView& view) {
            auto engine = std::make_unique<DesktopWebEngine>(view);
            web = engine->widget();
            g_signal_connect(web, "load-changed", G_CALLBACK(EngineWatch::onLoadChanged), &watch);
            if (c == Case::blindLook) g_signal_connect(web, "draw", G_CALLBACK(EngineWatch::blind), &watch);
            if (c == Case::alertOnceLoaded) watch.onFirstFinish = raiseAlert;
            // Once the press is handled, before anything of the page has loaded.
            DispatchQueue::main().async([&] {
                std::dynamic_pointer_cast<HelpViewController>(screen->presentedViewController())->helpPagePath =
                    helpPage;
                if (c == Case::alertAsPressed) raiseAlert();
            });
            return engine;
        });
        const auto [page, engine] = openPage(screen->buttonHelp.get().get());
        ASSERT_TRUE(page);
        ASSERT_EQ(engine->widget(), web);
        const auto tried = [&] { return quietLog.text().find(addressTried) != std::string::npos; };
        const auto bundledPageFinished = [&] {
            return !watch.finished.empty() && watch.finished.back() == URL::fileURLWithPath(helpPage).absoluteString();
        };
        std::vector<PageFrame> seen;
        DrawnFrames frames(desktop->gtkWindow(), [&](cairo_surface_t* picture) {
            seen.push_back(readPageFrame(picture, *page, window.get()));
        });
        const auto pageShown = [&] { return !seen.empty() && seen.back().bundledPage; };

        if (c == Case::blindLook) {
            // WebKit has loaded the page naming the address, and a look found nothing.
            ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return !watch.finished.empty() && watch.refused > 0; },
                                                      kDesktopWaitSeconds));
            EXPECT_FALSE(tried());
            RunLoop::main().advance(DesktopWebEngine::kLongestLook);
            EXPECT_TRUE(DesktopMainLoop::iterateUntil(tried, kDesktopWaitSeconds));
            EXPECT_TRUE(DesktopMainLoop::iterateUntil([&] { return bundledPageFinished() && pageShown(); },
                                                      kDesktopWaitSeconds));
            picture(std::string("app-help-") + name + "-before-the-bound.png");
            EXPECT_EQ(page->loadingLine->text(), helpLoadingLine(kHelpFolderAddress, 1));
            RunLoop::main().advance(DesktopWebEngine::kLongestLook);
            DesktopMainLoop::iterateFor(0.1);
            picture(std::string("app-help-") + name + ".png");
            EXPECT_EQ(page->loadingLine->text(), "");
            EXPECT_FALSE(page->webView->isLoading());
            EXPECT_TRUE(pageShown());
        } else {
            const auto alertStands = [&] {
                return std::dynamic_pointer_cast<UIAlertController>(page->presentedViewController()) != nullptr;
            };
            ASSERT_TRUE(DesktopMainLoop::iterateUntil(alertStands, kDesktopWaitSeconds));
            EXPECT_TRUE(DesktopMainLoop::iterateUntil(tried, kDesktopWaitSeconds));
            PageSearch failureLine(web, kHelpFolderAddress + " could not be loaded (");
            EXPECT_TRUE(DesktopMainLoop::iterateUntil(
                [&] { return bundledPageFinished() && !page->webView->isLoading() && failureLine.found(); },
                kDesktopWaitSeconds))
                << "WebKit finished " << testing::PrintToString(watch.finished) << "\n"
                << quietLog.text();
            picture(std::string("app-help-") + name + ".png");
            EXPECT_EQ(page->loadingLine->text(), "");
            EXPECT_TRUE(alertStands());
            EXPECT_FALSE(gtk_widget_get_visible(web));
            putKey(desktop->drawingArea(), GDK_KEY_Return);
            EXPECT_TRUE(
                DesktopMainLoop::iterateUntil([&] { return !alertStands() && pageShown(); }, kDesktopWaitSeconds));
            DesktopMainLoop::iterateFor(0.3);
            picture(std::string("app-help-") + name + "-answered.png");
            ASSERT_FALSE(seen.empty());
            EXPECT_TRUE(seen.back().bundledPage);
            EXPECT_FALSE(seen.back().words);
        }
        g_signal_handlers_disconnect_by_data(web, &watch);
        DesktopWebEngine::install();
        RunLoop::main().setClock(std::make_shared<SystemClock>());
        click(page->buttonExit.get().get());
        ASSERT_TRUE(
            DesktopMainLoop::iterateUntil([&] { return !screen->presentedViewController(); }, kDesktopWaitSeconds));
    }
}
