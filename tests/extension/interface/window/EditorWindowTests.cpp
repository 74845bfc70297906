// The whole editor, as a host gets it for a unit, in a desktop window: at its default size
// and after a resize, and zoomed by Ctrl and the wheel. Skipped without a display.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cmath>
#include <filesystem>

#include "../PanelTestSupport.h"
#include "dispatch/Dispatch.h"
#include "foundation/Print.h"
#include "gtk/DesktopMainLoop.h"
#include "gtk/DesktopWindow.h"
#include "support/DesktopDisplay.h"

namespace {

struct EditorWindow : testing::Test {
    StdoutCapture quiet;
    AUAudioUnitPtr unit;
    std::shared_ptr<AudioUnitViewController> editor;
    std::shared_ptr<DesktopWindow> desktop;

    void SetUp() override {
        REQUIRE_DISPLAY();
        editor = makeUnitAndEditor(unit);
        ASSERT_TRUE(unit && editor);
    }
    void TearDown() override {
        desktop.reset();
        DispatchQueue::main().drain();
    }
    void show() {
        auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 400));
        window->setRootViewController(editor);
        desktop = DesktopWindow::show(window, "Quolt Brin Phaser");
        ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return desktop->drawCount() > 0; }, kDesktopWaitSeconds));
    }
    void redrawn() { awaitNextDraw(*desktop); }
    void shot(const std::string& name) {
        redrawn();
        std::filesystem::create_directories(QBP_PANEL_SNAPSHOTS);
        EXPECT_TRUE(desktop->writeScreenshot(std::string(QBP_PANEL_SNAPSHOTS) + "/" + name + ".png"));
    }
};

// The main run loop on a clock the test moves, put back afterwards.
struct ManualRunLoopClock {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ManualRunLoopClock() { RunLoop::main().setClock(clock); }
    ~ManualRunLoopClock() { RunLoop::main().setClock(std::make_shared<SystemClock>()); }
};

}  // namespace

TEST_F(EditorWindow, ShowsTheWholeEditorAndFollowsAResize) {
    EXPECT_EQ(editor->audioUnit(), unit);
    // Show the display controls, as a long press does.
    editor->contrastButton->setHidden(false);
    editor->freezeButton->setHidden(false);
    editor->brightnessSlider->setHidden(false);
    show();
    const CGRect fitted = editor->pluginView->frame();
    EXPECT_DOUBLE_EQ(fitted.size.width, 1024);
    EXPECT_DOUBLE_EQ(fitted.size.height, 400);
    shot("editor-window-default");

    gtk_window_resize(desktop->gtkWindow(), 800, 600);
    ASSERT_TRUE(DesktopMainLoop::iterateUntil(
        [&] { return editor->view()->bounds().size.width == 800 && editor->view()->bounds().size.height == 600; },
        kDesktopWaitSeconds));
    redrawn();
    const CGRect resized = editor->pluginView->frame();
    EXPECT_DOUBLE_EQ(resized.origin.y, 143.75);
    EXPECT_DOUBLE_EQ(resized.size.width, 800);
    EXPECT_DOUBLE_EQ(resized.size.height, 312.5);
    EXPECT_DOUBLE_EQ(editor->mainView->frame().size.width, 800);
    shot("editor-window-resized");
}

// Every notch is one step of a tenth about the panel's centre, up in and down out: a lone
// notch, notches slower than the pinch's rest (each its own pinch) and a fast spin.
TEST_F(EditorWindow, CtrlWheelZoomsThePanelOneStepAtEveryNotch) {
    ManualRunLoopClock manual;
    show();
    auto values = [&] {
        DispatchQueue::main().drain();
        std::vector<AUValue> all;
        for (const auto& p : unit->parameterTree()->allParameters()) all.push_back(p->value());
        return all;
    };
    const std::vector<AUValue> before = values();
    struct Case {
        const char* name;
        GdkScrollDirection direction;
        int notches;
        double apart;  // seconds between notches
    } cases[] = {{"one-notch-up", GDK_SCROLL_UP, 1, 0},
                 {"five-slow-notches-up", GDK_SCROLL_UP, 5, 0.5},
                 {"five-fast-notches-up", GDK_SCROLL_UP, 5, 0.02},
                 {"five-slow-notches-down", GDK_SCROLL_DOWN, 5, 0.5},
                 {"five-fast-notches-down", GDK_SCROLL_DOWN, 5, 0.02}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A layout pass outside a gesture fits the panel again.
        editor->view()->setNeedsLayout();
        editor->view()->layoutIfNeeded();
        const CGRect fitted = editor->pluginView->frame();
        const double step = c.direction == GDK_SCROLL_UP ? 1.1 : 1 / 1.1;
        // Off the panel's centre: the zoom keeps the centre wherever the pointer is.
        const double x = 300, y = 150;
        for (int notch = 1; notch <= c.notches; ++notch) {
            putScroll(desktop->drawingArea(), x, y, c.direction, GDK_CONTROL_MASK);
            const double width = fitted.size.width * std::pow(step, notch);
            EXPECT_TRUE(DesktopMainLoop::iterateUntil(
                [&] { return std::abs(editor->pluginView->frame().size.width - width) < 1e-3; }, kDesktopWaitSeconds))
                << "notch " << notch << ": width " << editor->pluginView->frame().size.width << ", not " << width;
            const CGRect r = editor->pluginView->frame();
            EXPECT_NEAR(CGRectGetMidX(r), CGRectGetMidX(fitted), 1e-3);
            EXPECT_NEAR(CGRectGetMidY(r), CGRectGetMidY(fitted), 1e-3);
            EXPECT_NEAR(r.size.height, fitted.size.height * std::pow(step, notch), 1e-3);
            RunLoop::main().advance(c.apart);
        }
        shot("editor-zoom-" + std::string(c.name));
        // The wheel rests: the pinch lifts and the zoom stays.
        const CGRect zoomed = editor->pluginView->frame();
        RunLoop::main().advance(DesktopPointer::kPinchRest + 0.05);
        DesktopMainLoop::iterateFor(0.05);
        EXPECT_FALSE(desktop->pointer().pinching());
        EXPECT_TRUE(CGRectEqualToRect(editor->pluginView->frame(), zoomed));
        // The fingers of the zoom turn no knob they land on.
        EXPECT_EQ(values(), before);
    }
}
