#pragma once
// The keyboard of a desktop window turned into the window's presses and text.
//
// Every key press goes first to GTK's input method (GtkIMContext), whose committed text
// (UTF-8) is typed into the window's first responder (UIWindow::insertText). Keys the
// input method leaves alone become presses for the first responder: Return and keypad
// Enter, Escape, Backspace, Delete, Tab, the arrows, Home and End, and with Ctrl the
// letters A, C, V and X; the presses carry Shift and Ctrl as modifier flags. Focus
// entering and leaving the window is passed on to the input method.             [main]

#include <gtk/gtk.h>

#include <optional>

#include "uikit/UIWindow.h"

class DesktopKeyboard {
public:
    // `widget` is the focusable widget that receives the key events; it must be realized
    // before the first key press.
    DesktopKeyboard(UIWindow& window, GtkWidget* widget);
    ~DesktopKeyboard();
    DesktopKeyboard(const DesktopKeyboard&) = delete;
    DesktopKeyboard& operator=(const DesktopKeyboard&) = delete;

    // True when the event was used.
    bool keyPress(GdkEventKey* event);
    bool keyRelease(GdkEventKey* event);
    void focusChanged(bool in);

    // The press a GDK key value stands for with these modifiers (GdkModifierType), if any.
    static std::optional<UIKeyboardHIDUsage> usageForKeyval(guint keyval, guint state = 0);
    // The press of a key event, with its modifier flags, if it stands for one.
    static std::optional<UIPress> pressForEvent(const GdkEventKey* event);

private:
    void attach();
    static void onCommit(GtkIMContext*, const char* text, gpointer self);
    UIWindow& window_;
    GtkWidget* widget_;
    GtkIMContext* im_;
    bool attached_ = false;
};
