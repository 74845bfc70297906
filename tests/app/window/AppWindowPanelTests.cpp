// The app's main window on a real display, driven through GDK events as a person drives
// it: a slow drag with pauses on a knob, the wheel over a knob and over the panel's drawn
// buttons, the title in a narrow window, the window's least size and resizes. Each step
// leaves a screenshot in the snapshots folder. Skipped without a display.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/interface/MainStoryboard.h"
#include "app/window/WindowTestSupport.h"
#include "foundation/Bundle.h"
#include "foundation/RunLoop.h"
#include "uikit/UITableView.h"

namespace {

constexpr AUParameterAddress kBypass = 1, kDepth = 7, kDryWet = 16;

// Points of the panel's 1024 × 400 design.
constexpr CGPoint kDepthKnob{123, 224}, kDryWetKnob{917, 258}, kBypassButton{343, 60};

// The label of the button bar that shows `text`.
UILabel* findLabel(UIView& view, const std::string& text) {
    if (auto* label = dynamic_cast<UILabel*>(&view); label && label->text() == text) return label;
    for (auto& sub : view.subviews())
        if (UILabel* found = findLabel(*sub, text)) return found;
    return nullptr;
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

}  // namespace

CGRect AppWindow::panelInWindow() const { return panel->convertRectToView(panel->bounds(), window.get()); }

AUValue AppWindow::value(AUParameterAddress address) const {
    DispatchQueue::main().drain();
    return unit->parameterTree()->parameterWithAddress(address)->value();
}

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
        const CGRect shown = CGRectMake(0, kMainBarHeight, w, h - kMainBarHeight);  // below the button bar
        for (CGPoint design : {kPresetsButton, kDryWetKnob, kDepthKnob})
            EXPECT_TRUE(CGRectContainsPoint(shown, inWindow(design))) << design.x << ", " << design.y;
        // The panel uses the room: as wide as the window, or as high as the area below the bar.
        const CGRect p = panelInWindow();
        EXPECT_TRUE(std::abs(p.size.width - w) < 1 || std::abs(p.size.height - (h - kMainBarHeight)) < 1);
    }
}
