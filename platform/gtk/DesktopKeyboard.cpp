/*
 * Turns one window's GTK key events into text and presses. Each event goes first to a GTK
 * input-method context, and text the context commits reaches the window through insertText. Key
 * presses the context does not consume are mapped to a UIPress and sent through sendPresses. The
 * context is tied to the widget's GdkWindow on the first event that finds one, and its handlers
 * are disconnected before the context is released.
 */
#include "gtk/DesktopKeyboard.h"

#include <gdk/gdkkeysyms.h>

DesktopKeyboard::DesktopKeyboard(UIWindow& window, GtkWidget* widget)
    : window_(window), widget_(widget), im_(gtk_im_multicontext_new()) {
    // The handler receives `this`, and the destructor disconnects by that same pointer, so no
    // commit can reach a destroyed keyboard.
    g_signal_connect(im_, "commit", G_CALLBACK(onCommit), this);
}

DesktopKeyboard::~DesktopKeyboard() {
    g_signal_handlers_disconnect_by_data(im_, this);
    gtk_im_context_set_client_window(im_, nullptr);
    g_object_unref(im_);
}

void DesktopKeyboard::attach() {
    if (attached_) return;
    // A widget has no GdkWindow until it is realized, so every event retries the attach until one
    // exists.
    if (GdkWindow* w = gtk_widget_get_window(widget_)) {
        gtk_im_context_set_client_window(im_, w);
        attached_ = true;
    }
}

std::optional<UIKeyboardHIDUsage> DesktopKeyboard::usageForKeyval(guint keyval, guint state) {
    // Letters are presses only as shortcuts: typed, they are text.
    if (state & GDK_CONTROL_MASK) {
        switch (gdk_keyval_to_lower(keyval)) {
        case GDK_KEY_a: return UIKeyboardHIDUsage::keyboardA;
        case GDK_KEY_c: return UIKeyboardHIDUsage::keyboardC;
        case GDK_KEY_v: return UIKeyboardHIDUsage::keyboardV;
        case GDK_KEY_x: return UIKeyboardHIDUsage::keyboardX;
        default: break;
        }
    }
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_ISO_Enter: return UIKeyboardHIDUsage::keyboardReturnOrEnter;
    case GDK_KEY_KP_Enter: return UIKeyboardHIDUsage::keypadEnter;
    case GDK_KEY_Escape: return UIKeyboardHIDUsage::keyboardEscape;
    case GDK_KEY_BackSpace: return UIKeyboardHIDUsage::keyboardDeleteOrBackspace;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: return UIKeyboardHIDUsage::keyboardDeleteForward;
    case GDK_KEY_Tab:
    // GDK reports Shift+Tab as ISO_Left_Tab, so both map to Tab and the Shift modifier tells them
    // apart.
    case GDK_KEY_ISO_Left_Tab: return UIKeyboardHIDUsage::keyboardTab;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return UIKeyboardHIDUsage::keyboardLeftArrow;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return UIKeyboardHIDUsage::keyboardRightArrow;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: return UIKeyboardHIDUsage::keyboardUpArrow;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: return UIKeyboardHIDUsage::keyboardDownArrow;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home: return UIKeyboardHIDUsage::keyboardHome;
    case GDK_KEY_End:
    case GDK_KEY_KP_End: return UIKeyboardHIDUsage::keyboardEnd;
    default: return std::nullopt;
    }
}

std::optional<UIPress> DesktopKeyboard::pressForEvent(const GdkEventKey* event) {
    auto usage = usageForKeyval(event->keyval, event->state);
    if (!usage) return std::nullopt;
    long modifiers = 0;
    if (event->state & GDK_SHIFT_MASK) modifiers |= UIKeyModifierShift;
    if (event->state & GDK_CONTROL_MASK) modifiers |= UIKeyModifierControl;
    // Only Shift and Control are carried over, and the characters are left empty.
    return UIPress{{*usage, "", modifiers}};
}

bool DesktopKeyboard::keyPress(GdkEventKey* event) {
    attach();
    // The input method goes first, so a key it consumes is never also sent as a press.
    if (gtk_im_context_filter_keypress(im_, event)) return true;
    auto press = pressForEvent(event);
    // Returning false lets GTK pass the event on.
    if (!press) return false;
    window_.sendPresses({*press});
    return true;
}

bool DesktopKeyboard::keyRelease(GdkEventKey* event) {
    attach();
    // Releases go only to the input method, and no release press is ever sent.
    return gtk_im_context_filter_keypress(im_, event);
}

void DesktopKeyboard::focusChanged(bool in) {
    attach();
    if (in) gtk_im_context_focus_in(im_);
    else gtk_im_context_focus_out(im_);
}

void DesktopKeyboard::onCommit(GtkIMContext*, const char* text, gpointer data) {
    auto* self = static_cast<DesktopKeyboard*>(data);
    // Committed text that is not valid UTF-8 is dropped.
    if (text && g_utf8_validate(text, -1, nullptr)) self->window_.insertText(text);
}
