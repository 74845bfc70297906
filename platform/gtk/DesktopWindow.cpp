/*
 * Connects a UIWindow's view tree to a GTK toplevel whose overlay holds a drawing area that paints
 * the tree with Cairo and turns pointer, scroll, touch and key events into the tree's input. The
 * native widgets of web views driven by a DesktopWebEngine are added as overlay layers above that
 * area. After each handled input event, and on each call to sync or syncAll, the window repaints,
 * places and shows or hides those widgets, gives the keyboard back to the area when needed, and
 * hands newly presented document pickers to the chooser. A file-wide list of open windows lets
 * syncAll reach every instance. Keys a focused web widget leaves unused reach the overlay and
 * start at its web view.
 */
#include "gtk/DesktopWindow.h"

#include <algorithm>
#include <cmath>

#include "foundation/WeakDelegate.h"
#include "gtk/DesktopClipboard.h"
#include "gtk/DesktopMainLoop.h"
#include "gtk/DesktopWebEngine.h"
#include "uikit/UIApplication.h"
#include "uikit/UIViewController.h"
#include "uikit/UIWindowDrawing.h"
#include "webkit/WKWebView.h"

namespace {

// A function-local static, so the list exists on first use; open adds the window and the
// destructor removes it.
std::vector<DesktopWindow*>& openWindows() {
    static std::vector<DesktopWindow*> windows;
    return windows;
}

// Only hiding counts, on the view and every ancestor; alpha is not looked at, so a view faded to
// zero still counts as shown.
bool shown(const UIView* v) {
    for (; v; v = v->superview())
        if (v->isHidden()) return false;
    return true;
}

// Whether a view the window holds after the one that holds `view` (a controller presented
// over it, a sheet's dimming) overlaps `rect`, where `view` lies in the window: the native
// widget, always above the drawing area, would hide it.
bool coveredFromAbove(const UIView& view, const UIWindow& window, CGRect rect) {
    // Climbs to the view's layer, the ancestor that is a direct subview of the window; for a view
    // outside this window the climb stops at its root, find_if misses it, and the view counts as
    // uncovered.
    const UIView* top = &view;
    while (top->superview() && top->superview() != &window) top = top->superview();
    const auto& layers = window.subviews();
    auto at = std::find_if(layers.begin(), layers.end(), [&](const UIViewPtr& v) { return v.get() == top; });
    if (at == layers.end()) return false;
    // Below an alpha of 0.01 the tree neither draws a view nor lets it take a touch
    // (UIViewDrawHierarchy, hitTest), as UIKit does: such a layer is not on screen.
    return std::any_of(std::next(at), layers.end(), [&](const UIViewPtr& v) {
        return !v->isHidden() && v->alpha() >= 0.01 && CGRectIntersectsRect(v->frame(), rect);
    });
}

// Depth first, parent before children, so views come in tree order; a web view's own subviews are
// searched too.
void collectWebViews(UIView& view, std::vector<WKWebView*>& found) {
    if (auto* web = dynamic_cast<WKWebView*>(&view)) found.push_back(web);
    for (auto& sub : view.subviews()) collectWebViews(*sub, found);
}

}  // namespace

// pointer_ is built from *window_, which works because window_ is declared before it and is
// initialised first.
DesktopWindow::DesktopWindow(UIWindowPtr window) : window_(std::move(window)), pointer_(*window_) {}

std::shared_ptr<DesktopWindow> DesktopWindow::show(const UIWindowPtr& window, const std::string& title) {
    // The constructor is private, so the shared_ptr is made with new; open runs only once the
    // object is owned.
    std::shared_ptr<DesktopWindow> desktop(new DesktopWindow(window));
    desktop->open(title);
    return desktop;
}

void DesktopWindow::open(const std::string& title) {
    DesktopMainLoop::attach();
    DesktopClipboard::install();
    CGRect frame = window_->frame();
    toplevel_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(toplevel_), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(toplevel_), int(frame.size.width), int(frame.size.height));
    const CGSize least = window_->minimumSize;
    // Hints are set only when some minimum is positive; the other side then gets 0. Fractions
    // round up, so 319.5 becomes 320 and the window never drops below the float size.
    if (least.width > 0 || least.height > 0) {
        // The window manager and GTK's own resizing both keep to the hints.
        GdkGeometry geometry{};
        geometry.min_width = int(std::ceil(least.width));
        geometry.min_height = int(std::ceil(least.height));
        gtk_window_set_geometry_hints(GTK_WINDOW(toplevel_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    overlay_ = gtk_overlay_new();
    area_ = gtk_drawing_area_new();
    // Without focus and these event masks the drawing area would receive neither the keyboard nor
    // pointer and touch input.
    gtk_widget_set_can_focus(area_, TRUE);
    gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                     GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_TOUCH_MASK | GDK_KEY_PRESS_MASK |
                                     GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
    keyboard_ = std::make_unique<DesktopKeyboard>(*window_, area_);
    // The area is the overlay's main child; web widgets are added later as overlay layers, which
    // GTK stacks above it.
    gtk_container_add(GTK_CONTAINER(overlay_), area_);
    gtk_container_add(GTK_CONTAINER(toplevel_), overlay_);
    g_signal_connect(area_, "draw", G_CALLBACK(onDraw), this);
    g_signal_connect(area_, "event", G_CALLBACK(onEvent), this);
    g_signal_connect(area_, "size-allocate", G_CALLBACK(onSize), this);
    g_signal_connect(toplevel_, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(toplevel_, "focus-in-event", G_CALLBACK(onWindowFocus), this);
    g_signal_connect(overlay_, "key-press-event", G_CALLBACK(onKeyLeftByPage), this);
    // Registered before the first sync so syncAll can reach this window from then on.
    openWindows().push_back(this);
    window_->makeKeyAndVisible();
    gtk_widget_show_all(toplevel_);
    gtk_widget_grab_focus(area_);
    sync();
}

DesktopWindow::~DesktopWindow() {
    auto& all = openWindows();
    // Leaving the list first keeps syncAll from reaching a window being torn down; disconnecting
    // the handlers keeps GTK callbacks from reaching the freed object.
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    pointer_.cancelAll();
    g_signal_handlers_disconnect_by_data(area_, this);
    g_signal_handlers_disconnect_by_data(overlay_, this);
    g_signal_handlers_disconnect_by_data(toplevel_, this);
    // A widget whose view is gone went with the view's engine.
    for (auto& [widget, view] : webWidgets_)
        if (!view.expired()) gtk_container_remove(GTK_CONTAINER(overlay_), widget);
    chooser_.reset();
    keyboard_.reset();
    gtk_widget_destroy(toplevel_);
}

void DesktopWindow::syncAll() {
    // Iterates over a copy, so the loop is unaffected if the list changes while a window syncs.
    for (auto* w : std::vector<DesktopWindow*>(openWindows())) w->sync();
}

void DesktopWindow::sync() {
    gtk_widget_queue_draw(area_);
    // Placing comes before keepKeyboard, so a web widget hidden this round is already invisible
    // when focus is checked and the area takes the keyboard back.
    placeWebViews();
    keepKeyboard();
    presentPickers();
}

void DesktopWindow::keepKeyboard() {
    // A web view that held the keyboard leaves the window without one when it is hidden or
    // goes: the drawing area takes it back, and so it does from a widget not shown.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(toplevel_));
    if (!focus || !gtk_widget_is_visible(focus)) gtk_widget_grab_focus(area_);
}

void DesktopWindow::resized(int width, int height) {
    CGRect frame = window_->frame();
    // An allocation of the current size changes nothing and lays nothing out again.
    if (frame.size.width == width && frame.size.height == height) return;
    window_->setFrame(CGRectMake(frame.origin.x, frame.origin.y, width, height));
    // Only subviews that belong to a view controller are stretched to the new bounds; other direct
    // subviews keep their frames.
    for (auto& sub : window_->subviews())
        if (sub->viewController()) sub->setFrame(window_->bounds());
    window_->setNeedsLayout();
}

void DesktopWindow::placeWebViews() {
    std::vector<WKWebView*> views;
    collectWebViews(*window_, views);
    std::map<GtkWidget*, std::weak_ptr<UIView>> placed;
    for (WKWebView* view : views) {
        auto* engine = dynamic_cast<DesktopWebEngine*>(&view->engine());
        if (!engine) continue;
        GtkWidget* widget = engine->widget();
        // A widget parented anywhere else is moved into this overlay first.
        if (gtk_widget_get_parent(widget) != overlay_) {
            if (GtkWidget* parent = gtk_widget_get_parent(widget)) gtk_container_remove(GTK_CONTAINER(parent), widget);
            gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), widget);
        }
        placed[widget] = view->weak_from_this();
        // The frame in window coordinates; margins clamp at 0 and sizes at 1, so a view at x=-20
        // with width 300 is placed at 0 with width 300, shifted rather than clipped.
        CGRect r = view->convertRectToView(view->bounds(), window_.get());
        gtk_widget_set_halign(widget, GTK_ALIGN_START);
        gtk_widget_set_valign(widget, GTK_ALIGN_START);
        gtk_widget_set_margin_start(widget, std::max(0, int(r.origin.x)));
        gtk_widget_set_margin_top(widget, std::max(0, int(r.origin.y)));
        gtk_widget_set_size_request(widget, std::max(1, int(r.size.width)), std::max(1, int(r.size.height)));
        engine->followBackground();
        const bool visible = shown(view) && !coveredFromAbove(*view, *window_, r);
        // Hidden, it takes no input: a click it was handed before it stood aside, handled
        // late, would give it the keyboard.
        gtk_widget_set_sensitive(widget, visible);
        gtk_widget_set_visible(widget, visible);
    }
    // Widgets placed last round but not this one leave the overlay while their view still lives;
    // those of dead views are left alone.
    for (auto& [widget, view] : webWidgets_)
        if (!placed.count(widget) && !view.expired()) gtk_container_remove(GTK_CONTAINER(overlay_), widget);
    webWidgets_ = std::move(placed);
}

void DesktopWindow::presentPickers() {
    std::vector<std::weak_ptr<UIDocumentPickerViewController>> still;
    std::vector<std::shared_ptr<UIDocumentPickerViewController>> fresh;
    auto root = window_->rootViewController();
    // Walks the chain of presented controllers from the root. choosing_ keeps the pickers seen
    // last round, so each presented picker is handed over once, and one dismissed and presented
    // again counts as fresh.
    for (UIViewController* c = root.get(); c; c = c->presentedViewController().get()) {
        auto* picker = dynamic_cast<UIDocumentPickerViewController*>(c);
        if (!picker) continue;
        auto shared = sharedSelf(picker);
        bool known = std::any_of(choosing_.begin(), choosing_.end(), [&](auto& w) { return w.lock() == shared; });
        still.push_back(shared);
        if (!known) fresh.push_back(shared);
    }
    choosing_ = std::move(still);
    if (fresh.empty()) return;
    // Made only on demand, so a chooser set through setDocumentChooser is kept.
    if (!chooser_) chooser_ = std::make_shared<GtkFileChooserBackEnd>();
    for (auto& picker : fresh) chooser_->choose(picker, GTK_WINDOW(toplevel_));
}

bool DesktopWindow::writeScreenshot(const std::string& path) const {
    GdkWindow* gdk = gtk_widget_get_window(area_);
    // False until the area is realised and mapped; the capture covers its allocated size.
    if (!gdk || !gtk_widget_get_mapped(area_)) return false;
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk, 0, 0, gtk_widget_get_allocated_width(area_),
                                                   gtk_widget_get_allocated_height(area_));
    if (!pixels) return false;
    bool ok = gdk_pixbuf_save(pixels, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixels);
    return ok;
}

gboolean DesktopWindow::onDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    // White first, so whatever the tree leaves transparent shows white; draws_ counts each paint,
    // and TRUE ends the signal here.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    UIWindowDraw(*self->window_, cr, gtk_widget_get_scale_factor(widget));
    ++self->draws_;
    return TRUE;
}

void DesktopWindow::onSize(GtkWidget*, GdkRectangle* allocation, gpointer data) {
    static_cast<DesktopWindow*>(data)->resized(allocation->width, allocation->height);
}

gboolean DesktopWindow::onDelete(GtkWidget*, GdkEvent*, gpointer) {
    UIApplication::sharedApplication().terminate();
    // TRUE keeps GTK from destroying the toplevel; closing is left to the application's terminate.
    return TRUE;
}

gboolean DesktopWindow::onWindowFocus(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<DesktopWindow*>(data)->keepKeyboard();
    // FALSE lets GTK's own focus handling run after the keyboard check.
    return FALSE;
}

gboolean DesktopWindow::onKeyLeftByPage(GtkWidget*, GdkEvent* event, gpointer data) {
    // WebKit hands on the keys its page does not use; the drawing area's own leftovers
    // come this way too, and stay unused.
    auto* self = static_cast<DesktopWindow*>(data);
    // Only a focused placed web widget qualifies; when the area itself holds focus the lookup
    // fails and the key stays unused.
    auto placed = self->webWidgets_.find(gtk_window_get_focus(GTK_WINDOW(self->toplevel_)));
    if (placed == self->webWidgets_.end()) return FALSE;
    const auto view = placed->second.lock();
    const auto press = DesktopKeyboard::pressForEvent(&event->key);
    if (!view || !press) return FALSE;
    UIEvent presses;
    view->pressesBegan({*press}, &presses);
    self->sync();
    return TRUE;
}

gboolean DesktopWindow::onEvent(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    DesktopPointer& pointer = self->pointer_;
    bool handled = true;
    switch (event->type) {
    case GDK_BUTTON_PRESS:
        // Only the primary button becomes touches; other buttons go back to GTK unhandled.
        if (event->button.button != 1) return FALSE;
        pointer.press({event->button.x, event->button.y});
        break;
    case GDK_BUTTON_RELEASE:
        if (event->button.button != 1) return FALSE;
        pointer.release({event->button.x, event->button.y});
        break;
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
        // The window counts taps itself from the presses.
        return TRUE;
    case GDK_MOTION_NOTIFY: pointer.motion({event->motion.x, event->motion.y}); break;
    case GDK_SCROLL: {
        // A discrete scroll step is one unit on one axis; smooth scrolling passes GDK's deltas,
        // and the Control flag travels with both.
        double dx = 0, dy = 0;
        switch (event->scroll.direction) {
        case GDK_SCROLL_UP: dy = -1; break;
        case GDK_SCROLL_DOWN: dy = 1; break;
        case GDK_SCROLL_LEFT: dx = -1; break;
        case GDK_SCROLL_RIGHT: dx = 1; break;
        case GDK_SCROLL_SMOOTH: gdk_event_get_scroll_deltas(event, &dx, &dy); break;
        }
        pointer.scroll({event->scroll.x, event->scroll.y}, dx, dy, event->scroll.state & GDK_CONTROL_MASK);
        break;
    }
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL: {
        const GdkEventSequence* sequence = event->touch.sequence;
        auto it = self->sequences_.find(sequence);
        // Each GDK sequence gets a fresh number on its begin and loses it on end or cancel; an
        // update or end for an unknown sequence is ignored.
        if (it == self->sequences_.end()) {
            if (event->type != GDK_TOUCH_BEGIN) return FALSE;
            it = self->sequences_.emplace(sequence, self->nextSequence_++).first;
        }
        UITouchPhase phase = event->type == GDK_TOUCH_BEGIN    ? UITouchPhase::began
                             : event->type == GDK_TOUCH_UPDATE ? UITouchPhase::moved
                             : event->type == GDK_TOUCH_END    ? UITouchPhase::ended
                                                               : UITouchPhase::cancelled;
        pointer.touch(it->second, phase, {event->touch.x, event->touch.y});
        if (phase == UITouchPhase::ended || phase == UITouchPhase::cancelled) self->sequences_.erase(it);
        break;
    }
    case GDK_GRAB_BROKEN: pointer.cancelAll(); break;
    case GDK_KEY_PRESS: handled = self->keyboard_->keyPress(&event->key); break;
    case GDK_KEY_RELEASE: handled = self->keyboard_->keyRelease(&event->key); break;
    // Reported to the keyboard but left unhandled, so GTK's default focus handling still runs and
    // no sync follows.
    case GDK_FOCUS_CHANGE:
        self->keyboard_->focusChanged(event->focus_change.in);
        handled = false;
        break;
    default: handled = false; break;
    }
    // Only handled events trigger a sync; unhandled ones go back to GTK.
    if (handled) self->sync();
    return handled;
}
