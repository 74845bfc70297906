#pragma once
// The display of the window tests: open when DISPLAY names one (test.sh runs the tests
// under xvfb-run), and pointer events put on it as the X server would.

#include <gtk/gtk.h>

#include <cstdlib>

#include "gtk/DesktopMainLoop.h"
#include "gtk/DesktopWindow.h"

inline bool displayOpen() {
    // Settings stay in memory: nothing is written to the user's configuration.
    static bool open =
        std::getenv("DISPLAY") && setenv("GSETTINGS_BACKEND", "memory", 1) == 0 && gtk_init_check(nullptr, nullptr);
    return open;
}

// The longest wait for what the display, GTK or WebKit's web process is to do: room enough
// for a machine whose every core is busy, while what never comes still fails the test.
constexpr double kDesktopWaitSeconds = 60;

// Runs the main loop until the window has drawn once more, or `seconds` have passed.
inline void awaitNextDraw(const DesktopWindow& window, double seconds = kDesktopWaitSeconds) {
    const uint64_t before = window.drawCount();
    DesktopMainLoop::iterateUntil([&] { return window.drawCount() > before; }, seconds);
}

// Skips a window test where there is no display; where QBP_DISPLAY_REQUIRED is set (test.sh
// sets it under xvfb-run), a display that cannot be opened fails the test instead.
#define REQUIRE_DISPLAY()                                                                          \
    if (displayOpen()) {                                                                           \
    } else if (std::getenv("QBP_DISPLAY_REQUIRED"))                                                \
        GTEST_FAIL() << "the display \"" << (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") \
                     << "\" could not be opened";                                                  \
    else GTEST_SKIP() << "no display: window tests need DISPLAY (test.sh runs them under xvfb-run)"

// Puts a first-button press, release or drag motion for the drawing area's window on the
// display's event queue.
inline void putPointer(GtkWidget* area, GdkEventType type, double x, double y) {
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

// Puts one wheel notch at (x, y) in the drawing area's window, with the modifiers of `state`
// (GDK_CONTROL_MASK for Ctrl held).
inline void putScroll(GtkWidget* area, double x, double y, GdkScrollDirection direction, guint state = 0) {
    GdkWindow* w = gtk_widget_get_window(area);
    GdkDisplay* display = gdk_window_get_display(w);
    GdkEvent* event = gdk_event_new(GDK_SCROLL);
    event->scroll.window = GDK_WINDOW(g_object_ref(w));
    event->scroll.x = x;
    event->scroll.y = y;
    event->scroll.direction = direction;
    event->scroll.state = state;
    event->scroll.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
    gdk_display_put_event(display, event);
    gdk_event_free(event);
}

// Puts a key press and its release for the widget's toplevel on the display's event queue,
// as the X server delivers a key of the keyboard.
inline void putKey(GtkWidget* widget, guint keyval, guint state = 0) {
    GdkWindow* w = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    GdkDisplay* display = gdk_window_get_display(w);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(w));
        event->key.keyval = keyval;
        event->key.state = state;
        event->key.time = GDK_CURRENT_TIME;
        event->key.hardware_keycode = count > 0 ? guint16(keys[0].keycode) : 0;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gdk_display_put_event(display, event);
        gdk_event_free(event);
    }
    g_free(keys);
}

// Puts the keys that type `text` (ASCII letters, digits and blanks).
inline void putText(GtkWidget* widget, const char* text) {
    for (const char* c = text; *c; ++c)
        putKey(widget, gdk_unicode_to_keyval(guint32(static_cast<unsigned char>(*c))),
               *c >= 'A' && *c <= 'Z' ? GDK_SHIFT_MASK : 0);
}
