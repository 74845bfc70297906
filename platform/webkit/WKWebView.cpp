/*
 * Each view gets an engine on first use, made by a shared factory or else by the built-in headless
 * engine, and each load begins a numbered navigation that becomes the view's current one. The
 * headless engine takes that navigation through the delegate's action decision, the fetcher and
 * the response decision, posting to the main queue between steps. Every callback holds the view
 * weakly and drops out once a newer navigation or stopLoading has replaced it. Commit, finish and
 * failure update the view's URL, content and loading flag, then tell the navigation delegate.
 */
#include "webkit/WKWebView.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "dispatch/Dispatch.h"
#include "foundation/WeakDelegate.h"

namespace {

// A function-local static, built on first call, so setEngineFactory and engine() share one factory
// whatever the order of static initialisation.
WKWebView::EngineFactory& engineFactory() {
    static WKWebView::EngineFactory factory;
    return factory;
}

std::string mimeTypeForExtension(std::string ext) {
    // The unsigned char cast keeps std::tolower defined for bytes above 127; lower-casing lets
    // "HTML" and "Htm" both map to text/html.
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "html" || ext == "htm") return "text/html";
    if (ext == "pdf") return "application/pdf";
    if (ext == "txt") return "text/plain";
    if (ext == "png") return "image/png";
    // Any other extension, the empty one included, falls through to this.
    return "application/octet-stream";
}

NSErrorPtr urlError(long code, const URL& url, const std::string& description) {
    return NSError::errorWithDomain(
        NSURLErrorDomain, code,
        {{NSLocalizedDescriptionKey, description}, {NSURLErrorFailingURLStringErrorKey, url.absoluteString()}});
}

// File URLs from disk, web addresses through the shared session.
void defaultFetch(const URLRequest& request, WKFetchReply reply) {
    const URL& url = request.url;
    if (url.isFileURL()) {
        std::ifstream in(url.path(), std::ios::binary);
        if (!in) {
            // A file that cannot be opened answers with no response and an empty body, so fetch
            // reports it as a provisional failure.
            reply(nullptr, {}, urlError(-1100, url, "The requested URL was not found on this server."));
            return;
        }
        std::ostringstream body;
        body << in.rdbuf();
        std::string data = body.str();
        // The expected length is the number of bytes actually read.
        reply(std::make_shared<URLResponse>(url, mimeTypeForExtension(url.pathExtension()), int64_t(data.size())),
              std::move(data), nullptr);
        return;
    }
    // Any scheme other than file, http or https fails at once, without touching the network.
    if (url.scheme() != "http" && url.scheme() != "https") {
        reply(nullptr, {}, urlError(NSURLErrorUnsupportedURL, url, "unsupported URL"));
        return;
    }
    URLSession::shared()
        ->dataTask(request,
                   [reply](std::optional<std::string> data, std::shared_ptr<URLResponse> response, NSErrorPtr error) {
                       // A missing body becomes an empty string; the reply is passed on unchanged,
                       // and fetch posts to the main queue itself.
                       reply(std::move(response), data.value_or(""), std::move(error));
                   })
        ->resume();
}

std::optional<URL> blankPage() { return URL::URLWithString("about:blank"); }

}  // namespace

// Fetches through the view's fetcher and asks the delegate at each step; a step whose
// navigation is no longer the view's current one is dropped.
class WKWebView::HeadlessEngine : public WKWebViewEngine {
public:
    // The view owns this engine through engine_, so holding it by reference cannot outlive the
    // view.
    explicit HeadlessEngine(WKWebView& view) : view_(view) {}

    void load(const URLRequest& request) override { navigate(request, WKNavigationType::other); }

    void loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) override {
        // Begins the navigation before asking the delegate, so pending callbacks of any earlier
        // navigation stop matching current() and drop out.
        auto navigation = view_.beginNavigation();
        // Without a base URL the page takes about:blank; if even that yields no URL, the action
        // carries no request.
        std::optional<URL> address = baseURL ? baseURL : blankPage();
        std::optional<URLRequest> request;
        if (address) request.emplace(*address);
        auto weak = weakSelf(&view_);
        view_.decideNavigationAction(WKNavigationAction(request, WKNavigationType::other, true),
                                     [weak, navigation, address, html](WKNavigationActionPolicy policy) {
                                         auto view = current(weak, navigation);
                                         if (!view) return;
                                         // A refused action only clears the loading flag: no
                                         // failure is reported and no delegate is told.
                                         if (policy == WKNavigationActionPolicy::cancel) {
                                             view->loading_ = false;
                                             return;
                                         }
                                         // No response decision is asked for a string, and
                                         // current() is checked again because a new load or
                                         // stopLoading may run before this block does.
                                         DispatchQueue::main().async([weak, navigation, address, html] {
                                             if (auto v = current(weak, navigation)) {
                                                 v->navigationCommitted(address, html);
                                                 v->navigationFinished();
                                             }
                                         });
                                     });
    }

    // Nothing to abort: the view's stopLoading resets its navigation, so every pending callback
    // here fails current() and ends itself.
    void stopLoading() override {}

    // Shared by load and activateLink; on allow the fetch starts from within the delegate's
    // handler.
    void navigate(const URLRequest& request, WKNavigationType type) {
        auto navigation = view_.beginNavigation();
        auto weak = weakSelf(&view_);
        view_.decideNavigationAction(WKNavigationAction(request, type, true),
                                     [weak, navigation, request](WKNavigationActionPolicy policy) {
                                         auto view = current(weak, navigation);
                                         if (!view) return;
                                         if (policy == WKNavigationActionPolicy::cancel) {
                                             view->loading_ = false;
                                             return;
                                         }
                                         fetch(*view, navigation, request);
                                     });
    }

private:
    // Compares the navigation objects themselves, not their numbers, so one reset by stopLoading
    // never matches again.
    static std::shared_ptr<WKWebView> current(const std::weak_ptr<WKWebView>& weak, const WKNavigationPtr& navigation) {
        auto view = weak.lock();
        return view && view->navigation_ == navigation ? view : nullptr;
    }

    static void fetch(WKWebView& view, WKNavigationPtr navigation, const URLRequest& request) {
        // With no fetcher set, defaultFetch is used; the fetcher is copied here, so setFetcher
        // during a load only affects later fetches.
        WKFetcher fetcher = view.fetcher_ ? view.fetcher_ : WKFetcher(defaultFetch);
        auto weak = weakSelf(&view);
        fetcher(request, [weak, navigation](std::shared_ptr<URLResponse> response, std::string body, NSErrorPtr error) {
            // Replies may come on any thread, so all work that touches the view is posted to the
            // main queue; the body is moved in rather than copied.
            DispatchQueue::main().async([weak, navigation, response, body = std::move(body), error] {
                auto view = current(weak, navigation);
                if (!view) return;
                // An error takes precedence over a response; a reply with neither becomes
                // NSURLErrorUnknown. Both count as provisional, since nothing was committed.
                if (error || !response) {
                    view->navigationFailed(error ? *error : NSError(NSURLErrorDomain, NSURLErrorUnknown), true);
                    return;
                }
                // The committed address comes from the response, not the request, and may be
                // absent.
                std::optional<URL> address = response->url();
                view->decideNavigationResponse(
                    WKNavigationResponse(response, true, true),
                    [weak, navigation, address, body](WKNavigationResponsePolicy policy) {
                        auto v = current(weak, navigation);
                        if (!v) return;
                        // Refusing the response fails with a policy-change error, unlike a refused
                        // action, which ends silently.
                        if (policy == WKNavigationResponsePolicy::cancel) {
                            v->navigationFailed(NSError(WKErrorDomain, WKErrorFrameLoadInterruptedByPolicyChange,
                                                        {{NSLocalizedDescriptionKey, "Frame load interrupted"}}),
                                                true);
                            return;
                        }
                        v->navigationCommitted(address, body);
                        v->navigationFinished();
                    });
            });
        });
    }

    WKWebView& view_;
};

WKWebView::WKWebView(CGRect frame, WKWebViewConfiguration configuration)
    : UIView(frame), configuration_(configuration) {}

WKWebView::~WKWebView() = default;

void WKWebView::setEngineFactory(EngineFactory factory) { engineFactory() = std::move(factory); }

WKWebViewEngine& WKWebView::engine() {
    // A factory that is unset or returns null falls back to the headless engine; once made, the
    // engine stays even if the factory later changes.
    if (!engine_) {
        if (engineFactory()) engine_ = engineFactory()(*this);
        if (!engine_) engine_ = std::make_unique<HeadlessEngine>(*this);
    }
    return *engine_;
}

WKNavigationPtr WKWebView::load(const URLRequest& request) {
    engine().load(request);
    // The headless engine begins its navigation synchronously, so this is the navigation just
    // started.
    return navigation_;
}

WKNavigationPtr WKWebView::loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) {
    engine().loadHTMLString(html, baseURL);
    return navigation_;
}

void WKWebView::stopLoading() {
    engine().stopLoading();
    // Old callbacks then fail current() and never reach the delegate; no failure is reported for
    // the stopped load.
    navigation_.reset();
    loading_ = false;
}

WKNavigationPtr WKWebView::beginNavigation() {
    // Numbers start at 1; replacing the shared object is what makes older callbacks stale.
    navigation_ = std::make_shared<WKNavigation>(++navigations_);
    loading_ = true;
    return navigation_;
}

void WKWebView::decideNavigationAction(const WKNavigationAction& action,
                                       std::function<void(WKNavigationActionPolicy)> answer) {
    // The handler runs the answer once; a delegate that drops it unanswered produces cancel when
    // its last copy is destroyed.
    WKNavigationActionDecisionHandler handler(std::move(answer));
    if (auto delegate = navigationDelegate.lock()) delegate->decidePolicyForNavigationAction(*this, action, handler);
    else handler(WKNavigationActionPolicy::allow);
}

void WKWebView::decideNavigationResponse(const WKNavigationResponse& response,
                                         std::function<void(WKNavigationResponsePolicy)> answer) {
    WKNavigationResponseDecisionHandler handler(std::move(answer));
    if (auto delegate = navigationDelegate.lock())
        delegate->decidePolicyForNavigationResponse(*this, response, handler);
    else handler(WKNavigationResponsePolicy::allow);
}

// Nothing opens without a UI delegate or when it returns null; an action without a request gives a
// view that loads nothing.
std::shared_ptr<WKWebView> WKWebView::openNewWindow(const WKNavigationAction& action) {
    const auto delegate = UIDelegate.lock();
    if (!delegate) return nullptr;
    auto view = delegate->createWebViewWithConfiguration(*this, configuration_, action, WKWindowFeatures{});
    if (view && action.request()) view->load(*action.request());
    return view;
}

void WKWebView::navigationCommitted(std::optional<URL> url, std::string content) {
    url_ = std::move(url);
    content_ = std::move(content);
    setNeedsDisplay();
    // The copy keeps the navigation alive for the delegate even if the delegate starts a new load
    // inside the callback.
    auto navigation = navigation_;
    navigationDelegate.call(&WKNavigationDelegate::didCommitNavigation, *this, navigation.get());
}

void WKWebView::navigationFinished() {
    // Cleared before notifying, so the delegate sees isLoading() as false.
    loading_ = false;
    auto navigation = navigation_;
    navigationDelegate.call(&WKNavigationDelegate::didFinishNavigation, *this, navigation.get());
}

void WKWebView::navigationFailed(const NSError& error, bool provisional) {
    // The flag is cleared even when no delegate is left to tell.
    loading_ = false;
    auto navigation = navigation_;
    const auto delegate = navigationDelegate.lock();
    if (!delegate) return;
    if (provisional) delegate->didFailProvisionalNavigation(*this, navigation.get(), error);
    else delegate->didFailNavigation(*this, navigation.get(), error);
}

void WKWebView::activateLink(const URL& url, bool newWindow) {
    auto* headless = dynamic_cast<HeadlessEngine*>(&engine());
    // Only the headless engine follows links here; with any other engine the call does nothing.
    if (!headless) return;
    if (!newWindow) {
        headless->navigate(URLRequest(url), WKNavigationType::linkActivated);
        return;
    }
    // A new-window action targets no main frame and begins no navigation in this view; on allow,
    // openNewWindow asks the UI delegate.
    WKNavigationAction action(URLRequest(url), WKNavigationType::linkActivated, false);
    decideNavigationAction(action, [weak = weakSelf(this), action](WKNavigationActionPolicy policy) {
        auto view = weak.lock();
        if (view && policy == WKNavigationActionPolicy::allow) view->openNewWindow(action);
    });
}
