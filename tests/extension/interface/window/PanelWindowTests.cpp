// The panel shown in a desktop window on a real display (Xvfb under test.sh); skipped
// without one.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <filesystem>

#include "../PanelTestSupport.h"
#include "gtk/DesktopMainLoop.h"
#include "gtk/DesktopWindow.h"

namespace {

bool displayOpen() {
    static bool open = std::getenv("DISPLAY") && gtk_init_check(nullptr, nullptr);
    return open;
}

// Puts a pointer event for the drawing area on the display's queue, as the X server would.
void putPointer(GtkWidget* area, GdkEventType type, double x, double y) {
    GdkWindow* w = gtk_widget_get_window(area);
    GdkDisplay* display = gdk_window_get_display(w);
    GdkEvent* event = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
        event->motion.window = GDK_WINDOW(g_object_ref(w));
        event->motion.x = x;
        event->motion.y = y;
        event->motion.state = GDK_BUTTON1_MASK;
        event->motion.time = GDK_CURRENT_TIME;
    } else {
        event->button.window = GDK_WINDOW(g_object_ref(w));
        event->button.x = x;
        event->button.y = y;
        event->button.button = 1;
        event->button.time = GDK_CURRENT_TIME;
    }
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
    gdk_display_put_event(display, event);
    gdk_event_free(event);
}

} // namespace

TEST(PanelWindow, PointerDragOnAKnobReportsItsParameter) {
    if (!displayOpen()) GTEST_SKIP() << "no display: window tests need DISPLAY (test.sh runs them under xvfb-run)";
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 400));
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    auto controller = std::make_shared<AudioUnitViewController>();
    auto delegate = std::make_shared<RecordingDelegate>();
    auto panel = std::make_shared<QuoltBrinPhaserView>(CGRectMake(0, 0, 1024, 400));
    panel->delegate = delegate;
    panel->setViewController(controller);
    panel->baseClass()->valueDelay = 0.2;
    root->view()->addSubview(panel);

    StdoutCapture quiet;
    auto desktop = DesktopWindow::show(window, "Quolt Brin Phaser");
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return desktop->drawCount() > 0; }, 5));

    GtkWidget* area = desktop->drawingArea();
    putPointer(area, GDK_BUTTON_PRESS, 250, 240);
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return controller->touchesLocked; }, 5));
    putPointer(area, GDK_MOTION_NOTIFY, 300, 240);
    putPointer(area, GDK_MOTION_NOTIFY, 350, 240);
    putPointer(area, GDK_BUTTON_RELEASE, 350, 240);
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return !controller->touchesLocked; }, 5));

    ASSERT_FALSE(delegate->parameters.empty());
    EXPECT_EQ(delegate->parameters.back().first, 8);
    EXPECT_NEAR(delegate->parameters.back().second, 0.7f, 1e-6);
    EXPECT_NEAR(panel->baseClass()->valueDelay, 0.7, 1e-6);

    const uint64_t before = desktop->drawCount();
    DesktopMainLoop::iterateUntil([&] { return desktop->drawCount() > before; }, 2);
    std::filesystem::create_directories(QBP_PANEL_SNAPSHOTS);
    EXPECT_TRUE(desktop->writeScreenshot(std::string(QBP_PANEL_SNAPSHOTS) + "/panel-window-after-drag.png"));
}
