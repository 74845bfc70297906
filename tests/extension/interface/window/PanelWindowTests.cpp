// The panel shown in a desktop window on a real display (Xvfb under test.sh); skipped
// without one.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <filesystem>

#include "../PanelTestSupport.h"
#include "gtk/DesktopMainLoop.h"
#include "gtk/DesktopWindow.h"
#include "support/DesktopDisplay.h"

// Sends real pointer events to the desktop window and checks that the knob under the drag reports
// address 8 to the delegate.
TEST(PanelWindow, PointerDragOnAKnobReportsItsParameter) {
    REQUIRE_DISPLAY();
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 400));
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    auto controller = std::make_shared<AudioUnitViewController>();
    auto delegate = std::make_shared<RecordingDelegate>();
    auto panel = std::make_shared<QuoltBrinPhaserView>(CGRectMake(0, 0, 1024, 400));
    panel->delegate = delegate;
    panel->setViewController(controller);
    // The delay value starts at 0.2 so that the drag's result, 0.7, is 0.5 higher.
    panel->baseClass()->valueDelay = 0.2;
    root->view()->addSubview(panel);

    StdoutCapture quiet;
    auto desktop = DesktopWindow::show(window, "Quolt Brin Phaser");
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return desktop->drawCount() > 0; }, kDesktopWaitSeconds));

    GtkWidget* area = desktop->drawingArea();
    putPointer(area, GDK_BUTTON_PRESS, 250, 240);
    // The press must lock the controller's touches before motion is sent.
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return controller->touchesLocked; }, kDesktopWaitSeconds));
    putPointer(area, GDK_MOTION_NOTIFY, 300, 240);
    putPointer(area, GDK_MOTION_NOTIFY, 350, 240);
    putPointer(area, GDK_BUTTON_RELEASE, 350, 240);
    // The release unlocks them, and the checks wait for that.
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return !controller->touchesLocked; }, kDesktopWaitSeconds));

    ASSERT_FALSE(delegate->parameters.empty());
    EXPECT_EQ(delegate->parameters.back().first, 8);
    EXPECT_NEAR(delegate->parameters.back().second, 0.7f, 1e-6);
    EXPECT_NEAR(panel->baseClass()->valueDelay, 0.7, 1e-6);

    // Waits for a fresh draw so the screenshot shows the knob's new value.
    awaitNextDraw(*desktop);
    std::filesystem::create_directories(QBP_PANEL_SNAPSHOTS);
    EXPECT_TRUE(desktop->writeScreenshot(std::string(QBP_PANEL_SNAPSHOTS) + "/panel-window-after-drag.png"));
}
