#pragma once
// A UIWindow shown in a GTK 3 window.
//
// The desktop window holds a drawing area that paints the window's view tree with Cairo
// (UIWindowDraw) and turns pointer and touch-screen input into touches (DesktopPointer).
// Resizing it resizes the UIWindow and the root views of its controllers, which lays the
// tree out again; the desktop window is never made smaller than the UIWindow's
// `minimumSize`. Its keyboard goes to the tree's first responder (DesktopKeyboard); text
// fields copy and paste through the desktop's clipboard (DesktopClipboard). A web view
// holds the keyboard after a click in its page; the presses its page leaves alone go up
// the web view's responder chain, and the drawing area takes the keyboard back when the
// web view is hidden or gone, or when the window is focused without one. After every
// input event and every round of run-loop work (see DesktopMainLoop) it catches up with
// the tree (`sync`): it repaints, places the native widgets of the web views in the tree
// over their frames with their views' backgrounds (DesktopWebEngine), and hands each
// document picker that became presented to the document chooser. A native widget always
// lies above the drawing area, so a web view's widget is shown, and takes input, only
// while nothing the window holds after the view's own layer (a controller presented over
// it: an alert, a sheet) overlaps it; meanwhile the drawing area shows what is presented
// and keeps the keyboard. Closing the desktop window asks the application to terminate.
// Everything here is [main].

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtk/DesktopDocumentChooser.h"
#include "gtk/DesktopKeyboard.h"
#include "gtk/DesktopPointer.h"
#include "uikit/UIWindow.h"

class DesktopWindow : public std::enable_shared_from_this<DesktopWindow> {
public:
    // Opens a desktop window of the UIWindow's size; attaches the main-loop pump. A
    // display must be open (gtk_init_check).
    static std::shared_ptr<DesktopWindow> show(const UIWindowPtr& window, const std::string& title = "");
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    UIWindow& window() const { return *window_; }
    GtkWindow* gtkWindow() const { return GTK_WINDOW(toplevel_); }
    GtkWidget* drawingArea() const { return area_; }
    DesktopPointer& pointer() { return pointer_; }
    DesktopKeyboard& keyboard() { return *keyboard_; }

    // How many times the tree was painted on screen.
    uint64_t drawCount() const { return draws_; }
    // Replaces the chooser for document pickers (the GTK file chooser by default).
    void setDocumentChooser(std::shared_ptr<DesktopDocumentChooser> chooser) { chooser_ = std::move(chooser); }

    // Repaints, places web views and opens choosers for new pickers (see above).
    void sync();
    // `sync` for every open desktop window.
    static void syncAll();
    // Writes the pixels on screen to a PNG file; false when the window is not on screen.
    bool writeScreenshot(const std::string& path) const;

private:
    explicit DesktopWindow(UIWindowPtr window);
    void open(const std::string& title);
    void resized(int width, int height);
    void placeWebViews();
    void presentPickers();
    void keepKeyboard();
    static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer self);
    static gboolean onEvent(GtkWidget*, GdkEvent* event, gpointer self);
    static void onSize(GtkWidget*, GdkRectangle* allocation, gpointer self);
    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean onWindowFocus(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean onKeyLeftByPage(GtkWidget*, GdkEvent* event, gpointer self);

    UIWindowPtr window_;
    DesktopPointer pointer_;
    std::unique_ptr<DesktopKeyboard> keyboard_;
    GtkWidget* toplevel_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    GtkWidget* area_ = nullptr;
    uint64_t draws_ = 0;
    std::shared_ptr<DesktopDocumentChooser> chooser_;
    std::vector<std::weak_ptr<UIDocumentPickerViewController>> choosing_;
    // Native widgets placed over the drawing area, by the web view they show.
    std::map<GtkWidget*, std::weak_ptr<UIView>> webWidgets_;
    std::map<const GdkEventSequence*, long> sequences_;
    long nextSequence_ = 0;
};
