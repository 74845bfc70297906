/*
 * Backs a WKWebView with a WebKitGTK view: WebKit's policy and load signals become calls on the
 * WKWebView, and the view's loads become WebKit loads. Each policy decision is held by a reference
 * inside the answer's callback, so the delegate may answer later. ownLoad_ tells a load started
 * through load or loadHTMLString from one WebKit began itself, and committed_ tells failures
 * before commit from later ones. A finished load is reported only once WebKit shows a frame, the
 * view is put aside, or kLongestLook passes; draw and hide handlers and a 100 ms timeout drive
 * that look, and stopLooking removes all of them. Each callback ends with DesktopWindow::syncAll.
 */
#include "gtk/DesktopWebEngine.h"

#include <webkit2/webkit2.h>

#include <utility>

#include "gtk/DesktopWindow.h"

namespace {

using Decision = std::shared_ptr<WebKitPolicyDecision>;

// Takes its own reference, dropped when the last copy goes, so the decision outlives the signal
// handler until the delegate answers.
Decision keep(WebKitPolicyDecision* decision) {
    g_object_ref(decision);
    return Decision(decision, [](WebKitPolicyDecision* d) { g_object_unref(d); });
}

WKNavigationType navigationType(WebKitNavigationType type) {
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return WKNavigationType::linkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return WKNavigationType::formSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return WKNavigationType::backForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return WKNavigationType::reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return WKNavigationType::formResubmitted;
    default: return WKNavigationType::other;
    }
}

// Null text gives no URL; otherwise whatever URLWithString makes of the text.
std::optional<URL> urlOf(const char* text) {
    if (!text) return std::nullopt;
    return URL::URLWithString(text);
}

WKNavigationAction actionOf(WebKitNavigationAction* action, bool mainFrame) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::optional<URLRequest> req;
    // A request without a URI, or one that does not parse, gives an action with no request.
    if (auto url = urlOf(request ? webkit_uri_request_get_uri(request) : nullptr)) req.emplace(*url);
    return WKNavigationAction(req, navigationType(webkit_navigation_action_get_navigation_type(action)), mainFrame);
}

// A null message becomes an empty description; WebKit's policy errors are reported under
// WKErrorDomain, every other error under the name of its GLib domain.
NSError errorOf(const GError* error, const char* failingURI) {
    std::map<std::string, std::string> info{{NSLocalizedDescriptionKey, error->message ? error->message : ""}};
    if (failingURI) info[NSURLErrorFailingURLStringErrorKey] = failingURI;
    if (error->domain == WEBKIT_POLICY_ERROR) return NSError(WKErrorDomain, error->code, info);
    return NSError(g_quark_to_string(error->domain), error->code, info);
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data);
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data);
void onLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data);
gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* failingURI, GError* error, gpointer data);

}  // namespace

// Gives the handlers at namespace scope reach into the engine's private state.
struct DesktopWebEngineAccess {
    static WKWebView& view(DesktopWebEngine* e) { return e->view_; }
    static bool& ownLoad(DesktopWebEngine* e) { return e->ownLoad_; }
    static bool& committed(DesktopWebEngine* e) { return e->committed_; }
    static void finishOnceShown(DesktopWebEngine* e) { e->finishOnceShown(); }
    static void stopLooking(DesktopWebEngine* e) { e->stopLooking(); }
};

namespace {

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto* engine = static_cast<DesktopWebEngine*>(data);
    WKWebView& view = DesktopWebEngineAccess::view(engine);
    Decision kept = keep(decision);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIResponse* r = webkit_response_policy_decision_get_response(responseDecision);
        std::optional<URL> url = urlOf(webkit_uri_response_get_uri(r));
        const char* mime = webkit_uri_response_get_mime_type(r);
        auto length = int64_t(webkit_uri_response_get_content_length(r));
        guint status = webkit_uri_response_get_status_code(r);
        std::shared_ptr<URLResponse> response;
        // A status of 0 makes a plain URLResponse rather than an HTTP one; a content length of 0
        // is reported as -1.
        if (status > 0)
            response = std::make_shared<HTTPURLResponse>(url, long(status), std::map<std::string, std::string>{},
                                                         mime ? mime : "", length ? length : -1);
        else response = std::make_shared<URLResponse>(url, mime ? mime : "", length ? length : -1);
        WKNavigationResponse navigationResponse(
            response, webkit_response_policy_decision_is_main_frame_main_resource(responseDecision),
            webkit_response_policy_decision_is_mime_type_supported(responseDecision));
        view.decideNavigationResponse(navigationResponse, [kept](WKNavigationResponsePolicy policy) {
            if (policy == WKNavigationResponsePolicy::allow) webkit_policy_decision_use(kept.get());
            else webkit_policy_decision_ignore(kept.get());
        });
        DesktopWindow::syncAll();
        // TRUE tells WebKit the decision is handled and will be answered through use or ignore.
        return TRUE;
    }
    bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    WebKitNavigationAction* navigation =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WKNavigationAction action = actionOf(navigation, !newWindow);
    // A new-window action leaves the current load's state alone.
    if (!newWindow) {
        bool& own = DesktopWebEngineAccess::ownLoad(engine);
        // A navigation WebKit began itself (a link, back or forward) is announced here and drops
        // any pending finish; one begun by load already did both, so the flag is only cleared for
        // the next one.
        if (!own) {
            DesktopWebEngineAccess::stopLooking(engine);
            view.beginNavigation();
        }
        own = false;
        // Reset so a failure before this navigation commits is reported as happening before
        // commit.
        DesktopWebEngineAccess::committed(engine) = false;
    }
    view.decideNavigationAction(action, [kept](WKNavigationActionPolicy policy) {
        if (policy == WKNavigationActionPolicy::allow) webkit_policy_decision_use(kept.get());
        else webkit_policy_decision_ignore(kept.get());
    });
    DesktopWindow::syncAll();
    return TRUE;
}

// After an allowed new-window action: the UI delegate's view loads it; WebKit opens nothing.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* engine = static_cast<DesktopWebEngine*>(data);
    DesktopWebEngineAccess::view(engine).openNewWindow(actionOf(action, false));
    DesktopWindow::syncAll();
    // Returning null makes WebKit open no view of its own.
    return nullptr;
}

void onLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
    auto* engine = static_cast<DesktopWebEngine*>(data);
    WKWebView& view = DesktopWebEngineAccess::view(engine);
    if (event == WEBKIT_LOAD_COMMITTED) {
        DesktopWebEngineAccess::committed(engine) = true;
        view.navigationCommitted(urlOf(webkit_web_view_get_uri(web)), "");
    } else if (event == WEBKIT_LOAD_FINISHED) {
        // A failed load also finishes; its failure was reported already.
        if (view.isLoading()) DesktopWebEngineAccess::finishOnceShown(engine);
    }
    // The window catches up with whatever the view changed, after every load event.
    DesktopWindow::syncAll();
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingURI, GError* error, gpointer data) {
    auto* engine = static_cast<DesktopWebEngine*>(data);
    DesktopWebEngineAccess::view(engine).navigationFailed(errorOf(error, failingURI),
                                                          !DesktopWebEngineAccess::committed(engine));
    DesktopWindow::syncAll();
    // Handled: WebKit shows no error page of its own; the delegate decides what comes next.
    return TRUE;
}

}  // namespace

DesktopWebEngine::DesktopWebEngine(WKWebView& view) : view_(view), widget_(webkit_web_view_new()) {
    // Sinks the floating reference, so the engine holds the widget until the destructor's unref,
    // whatever parent it gets.
    g_object_ref_sink(widget_);
    g_signal_connect(widget_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(widget_, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(widget_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(widget_, "load-failed", G_CALLBACK(onLoadFailed), this);
}

DesktopWebEngine::~DesktopWebEngine() {
    // Pending looks and the timer go first, then every handler bound to this, so nothing calls
    // back into a destroyed engine.
    stopLooking();
    g_signal_handlers_disconnect_by_data(widget_, this);
    if (GtkWidget* parent = gtk_widget_get_parent(widget_)) gtk_container_remove(GTK_CONTAINER(parent), widget_);
    gtk_widget_destroy(widget_);
    g_object_unref(widget_);
}

void DesktopWebEngine::load(const URLRequest& request) {
    // A new load abandons any finish still waiting for a frame.
    stopLooking();
    view_.beginNavigation();
    ownLoad_ = true;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(widget_), request.url.absoluteString().c_str());
}

void DesktopWebEngine::loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) {
    stopLooking();
    view_.beginNavigation();
    ownLoad_ = true;
    std::string base = baseURL ? baseURL->absoluteString() : "";
    // WebKit gets a null base when there is none.
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(widget_), html.c_str(), baseURL ? base.c_str() : nullptr);
}

void DesktopWebEngine::followBackground() {
    // An opaque view shows white; a view that is not opaque shows its background color, or
    // transparent when it has none.
    GdkRGBA wanted{1, 1, 1, 1};
    if (!view_.isOpaque()) {
        wanted = {0, 0, 0, 0};
        if (const UIColorPtr color = view_.backgroundColor())
            wanted = {color->red(), color->green(), color->blue(), color->alpha()};
    }
    GdkRGBA now;
    webkit_web_view_get_background_color(WEBKIT_WEB_VIEW(widget_), &now);
    // WebKit is left alone when its color already matches.
    if (!gdk_rgba_equal(&now, &wanted)) webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(widget_), &wanted);
}

void DesktopWebEngine::stopLoading() {
    stopLooking();
    webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(widget_));
}

void DesktopWebEngine::finishOnceShown() {
    // Already shown, or put aside by the window: the finish is reported at once.
    if (shown_ || standsAside()) {
        view_.navigationFinished();
        return;
    }
    // WebKit shows a frame once it has one: looked for now, after each draw of the view,
    // and once the window puts the view aside.
    if (!drawn_)
        drawn_ = g_signal_connect_after(widget_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) {
                                            auto* self = static_cast<DesktopWebEngine*>(data);
                                            // Draws that showsFrame makes itself set looking_, so
                                            // they schedule no further look.
                                            if (!self->looking_) self->lookSoon();
                                            return FALSE;
                                        }),
                                        this);
    if (!hidden_)
        hidden_ = g_signal_connect_after(
            widget_, "hide",
            G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<DesktopWebEngine*>(data)->lookSoon(); }), this);
    lookSoon();
    // Bounds the wait: the finish is reported after kLongestLook seconds even if no frame is ever
    // seen.
    if (!longestLook_)
        longestLook_ =
            Timer::scheduledTimer(kLongestLook, false, [this](const std::shared_ptr<Timer>&) { finishLooking(); });
}

void DesktopWebEngine::lookSoon() {
    // At most one look is pending at a time.
    if (look_) return;
    // Not from inside a draw, and at most ten times a second: the window draws far more
    // often while anything moves in it.
    look_ = g_timeout_add(
        100,
        [](gpointer data) {
            auto* self = static_cast<DesktopWebEngine*>(data);
            self->look_ = 0;
            // A view put aside meanwhile finishes without a frame.
            if (self->standsAside()) {
                self->finishLooking();
            } else if (self->showsFrame()) {
                self->shown_ = true;
                self->finishLooking();
            }
            // Single shot; the next look comes from the next draw or hide.
            return G_SOURCE_REMOVE;
        },
        this);
}

bool DesktopWebEngine::standsAside() const {
    // Put aside means in a window but hidden; a view with no parent is not.
    return gtk_widget_get_parent(widget_) && !gtk_widget_get_visible(widget_);
}

void DesktopWebEngine::finishLooking() {
    stopLooking();
    view_.navigationFinished();
    DesktopWindow::syncAll();
}

bool DesktopWebEngine::showsFrame() {
    // An unmapped view has drawn nothing the window shows.
    if (!gtk_widget_get_mapped(widget_)) return false;
    // What WebKit draws now, as the window draws it; before its first frame it leaves
    // every pixel untouched.
    const int width = gtk_widget_get_allocated_width(widget_), height = gtk_widget_get_allocated_height(widget_);
    // A new image surface starts with every pixel zero, so any nonzero alpha is WebKit's drawing;
    // a size of 0 loops nothing and answers false.
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(picture);
    looking_ = true;
    gtk_widget_draw(widget_, cr);
    looking_ = false;
    cairo_destroy(cr);
    cairo_surface_flush(picture);
    const unsigned char* pixels = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    bool drawn = false;
    for (int y = 0; y < height && !drawn; ++y)
        for (int x = 0; x < width && !drawn; ++x) drawn = pixels[y * stride + x * 4 + 3] != 0;  // its alpha
    cairo_surface_destroy(picture);
    return drawn;
}

void DesktopWebEngine::stopLooking() {
    // Each id is cleared after removal, so a second call removes nothing twice.
    if (look_) g_source_remove(look_);
    look_ = 0;
    if (drawn_) g_signal_handler_disconnect(widget_, drawn_);
    if (hidden_) g_signal_handler_disconnect(widget_, hidden_);
    drawn_ = hidden_ = 0;
    // The member is cleared before the timer is invalidated.
    if (longestLook_) std::exchange(longestLook_, nullptr)->invalidate();
}

void DesktopWebEngine::install() {
    // Each WKWebView made after install gets its own engine.
    WKWebView::setEngineFactory([](WKWebView& view) { return std::make_unique<DesktopWebEngine>(view); });
}

// With a null factory, views made afterwards get no desktop engine from here.
void DesktopWebEngine::uninstall() { WKWebView::setEngineFactory(nullptr); }
