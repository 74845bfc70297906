#pragma once
// The web view's engine in a desktop window: a WebKitGTK view.
//
// WebKitGTK's decide-policy signal goes to the web view's delegates: a navigation action
// to the action decision, a new-window action to the action decision and then (through
// the "create" signal) to the UI delegate, a response to the response decision. Each
// WebKit decision is kept until the delegate answers it, exactly once, and is ignored
// when the handler is dropped unanswered. Load events report commit, finish and failure
// to the model; a finish only once WebKit has shown a frame of the view: before its first
// it shows nothing, and from then on it keeps what it showed until the next page is
// painted. The wait for that frame decides only when the page counts as shown: none while
// the window keeps the widget aside (the view hidden, or something presented over it),
// where nothing WebKit draws can be seen, and none longer than `kLongestLook` on the run
// loop's clock, for WebKit drawing by a road the look cannot see. A failure's error names
// the address that failed, as the headless engine's do.
// The window places the widget over the view's frame (DesktopWindow). Where the page
// leaves its background transparent, and before its first frame, WebKit paints the view's
// background: white for an opaque view, as a browser does; the view's own colour for one
// that is not opaque, none letting what lies under the view show.               [main]

#include <gtk/gtk.h>

#include <memory>

#include "foundation/RunLoop.h"
#include "webkit/WKWebView.h"

class DesktopWebEngine : public WKWebViewEngine {
public:
    explicit DesktopWebEngine(WKWebView& view);
    ~DesktopWebEngine() override;

    void load(const URLRequest& request) override;
    void loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) override;
    void stopLoading() override;

    // The WebKitWebView; the engine keeps a reference to it.
    GtkWidget* widget() const { return widget_; }
    // Gives WebKit the view's background as it is now (see above).
    void followBackground();

    // Web views made from now on load in WebKitGTK (null restores headless views).
    static void install();
    static void uninstall();

    // The longest a finish waits for WebKit to show a frame, in seconds.
    static constexpr double kLongestLook = 1.5;

private:
    friend struct DesktopWebEngineAccess;
    WKWebView& view_;
    GtkWidget* widget_;
    // Set by `load`/`loadHTMLString` until their first action decision, so that a
    // navigation the page starts begins a navigation of its own.
    bool ownLoad_ = false;
    bool committed_ = false;
    // A load is reported finished once WebKit shows a frame in the view (`shown_`): until
    // its first it draws nothing at all, so a view that is not opaque and has no colour
    // counts as shown once a page draws in it. While a finish waits, WebKit's drawing is
    // looked at after each draw of the view, and the widget once it is put aside.
    void finishOnceShown();
    void lookSoon();
    bool showsFrame();
    bool standsAside() const;
    void finishLooking();
    void stopLooking();
    bool shown_ = false;
    bool looking_ = false;
    gulong drawn_ = 0, hidden_ = 0;
    guint look_ = 0;
    std::shared_ptr<Timer> longestLook_;
};
