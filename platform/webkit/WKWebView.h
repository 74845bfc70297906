#pragma once
// The web view: a view that loads pages and asks its delegates before every step.
//
// Every navigation goes to the navigation delegate twice: once for the action (before
// anything is fetched) and once for the response (before it is shown; a page loaded from
// an HTML string has no response). A link that asks for a new window goes to the action
// decision (with no target frame) and, when allowed, to the UI delegate, whose answer is
// the view that loads it, or none. Each decision handler is answered exactly once: a second
// answer is ignored, and a handler dropped without an answer cancels.
//
// Loading is done by an engine. Headless, the view's own engine fetches through a fetcher
// (by default: http(s) through the shared URL session, file URLs from disk) whose answers
// arrive on the main queue; a window back end installs an engine factory so that views
// made afterwards load in a real web engine, which calls the `engine side` members below.
// Everything runs on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/NSError.h"
#include "foundation/URL.h"
#include "foundation/URLSession.h"
#include "foundation/WeakDelegate.h"
#include "uikit/UIView.h"

class WKWebView;

enum class WKNavigationActionPolicy { cancel = 0, allow = 1 };
enum class WKNavigationResponsePolicy { cancel = 0, allow = 1 };
enum class WKNavigationType {
    linkActivated = 0,
    formSubmitted = 1,
    backForward = 2,
    reload = 3,
    formResubmitted = 4,
    other = -1
};

inline const std::string WKErrorDomain = "WebKitErrorDomain";
// A navigation the response decision cancelled.
constexpr long WKErrorFrameLoadInterruptedByPolicyChange = 102;

// Answers a decision once; see the file comment.
template <class Policy>
class WKDecisionHandler {
public:
    explicit WKDecisionHandler(std::function<void(Policy)> answer)
        : state_(std::make_shared<State>(std::move(answer))) {}
    void operator()(Policy policy) const { state_->answer(policy); }
    bool answered() const { return state_->done; }

private:
    struct State {
        explicit State(std::function<void(Policy)> a) : reply(std::move(a)) {}
        ~State() { answer(Policy::cancel); }
        void answer(Policy policy) {
            if (done) return;
            done = true;
            auto r = std::move(reply);
            if (r) r(policy);
        }
        std::function<void(Policy)> reply;
        bool done = false;
    };
    std::shared_ptr<State> state_;
};
using WKNavigationActionDecisionHandler = WKDecisionHandler<WKNavigationActionPolicy>;
using WKNavigationResponseDecisionHandler = WKDecisionHandler<WKNavigationResponsePolicy>;

struct WKWebViewConfiguration {};
struct WKWindowFeatures {};

// One load started by `load` or `loadHTMLString`, or by the page.
class WKNavigation {
public:
    explicit WKNavigation(uint64_t number) : number_(number) {}
    uint64_t number() const { return number_; }

private:
    uint64_t number_;
};
using WKNavigationPtr = std::shared_ptr<WKNavigation>;

class WKNavigationAction {
public:
    WKNavigationAction(std::optional<URLRequest> request, WKNavigationType type, bool targetsMainFrame)
        : request_(std::move(request)), type_(type), targetsMainFrame_(targetsMainFrame) {}
    // Absent when the engine asked for an address that is no URL.
    const std::optional<URLRequest>& request() const { return request_; }
    WKNavigationType navigationType() const { return type_; }
    // False for a request of a new window (the platform's nil target frame).
    bool targetsMainFrame() const { return targetsMainFrame_; }

private:
    std::optional<URLRequest> request_;
    WKNavigationType type_;
    bool targetsMainFrame_;
};

class WKNavigationResponse {
public:
    WKNavigationResponse(std::shared_ptr<URLResponse> response, bool isForMainFrame, bool canShowMIMEType)
        : response_(std::move(response)), isForMainFrame_(isForMainFrame), canShowMIMEType_(canShowMIMEType) {}
    // Its URL may be absent.
    const std::shared_ptr<URLResponse>& response() const { return response_; }
    bool isForMainFrame() const { return isForMainFrame_; }
    bool canShowMIMEType() const { return canShowMIMEType_; }

private:
    std::shared_ptr<URLResponse> response_;
    bool isForMainFrame_;
    bool canShowMIMEType_;
};

class WKNavigationDelegate {
public:
    virtual ~WKNavigationDelegate() = default;
    // The defaults allow.
    virtual void decidePolicyForNavigationAction(WKWebView& /*webView*/, const WKNavigationAction& /*action*/,
                                                 WKNavigationActionDecisionHandler decisionHandler) {
        decisionHandler(WKNavigationActionPolicy::allow);
    }
    virtual void decidePolicyForNavigationResponse(WKWebView& /*webView*/, const WKNavigationResponse& /*response*/,
                                                   WKNavigationResponseDecisionHandler decisionHandler) {
        decisionHandler(WKNavigationResponsePolicy::allow);
    }
    // The page has begun to arrive and replaces the one on show.
    virtual void didCommitNavigation(WKWebView& /*webView*/, WKNavigation* /*navigation*/) {}
    virtual void didFinishNavigation(WKWebView& /*webView*/, WKNavigation* /*navigation*/) {}
    // A load that failed before anything was shown (a cancelled response included).
    virtual void didFailProvisionalNavigation(WKWebView& /*webView*/, WKNavigation* /*navigation*/,
                                              const NSError& /*error*/) {}
    virtual void didFailNavigation(WKWebView& /*webView*/, WKNavigation* /*navigation*/, const NSError& /*error*/) {}
};

class WKUIDelegate {
public:
    virtual ~WKUIDelegate() = default;
    // The view that shows a new window's page; none opens nothing.
    virtual std::shared_ptr<WKWebView> createWebViewWithConfiguration(WKWebView& /*webView*/,
                                                                      const WKWebViewConfiguration& /*configuration*/,
                                                                      const WKNavigationAction& /*action*/,
                                                                      const WKWindowFeatures& /*windowFeatures*/) {
        return nullptr;
    }
};

// What loads the pages of one view.
class WKWebViewEngine {
public:
    virtual ~WKWebViewEngine() = default;
    virtual void load(const URLRequest& request) = 0;
    virtual void loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) = 0;
    virtual void stopLoading() = 0;
};

// A synthetic or real source of pages for the headless engine. `reply` takes the response
// and body, or an error; it may be called on any thread.
using WKFetchReply = std::function<void(std::shared_ptr<URLResponse> response, std::string body, NSErrorPtr error)>;
using WKFetcher = std::function<void(const URLRequest& request, WKFetchReply reply)>;

class WKWebView : public UIView {
public:
    using EngineFactory = std::function<std::unique_ptr<WKWebViewEngine>(WKWebView& view)>;

    explicit WKWebView(CGRect frame = CGRectZero, WKWebViewConfiguration configuration = {});
    ~WKWebView() override;

    // Held weakly: a delegate that is gone is not asked; the view then allows and opens nothing.
    WeakDelegate<WKNavigationDelegate> navigationDelegate;
    WeakDelegate<WKUIDelegate> UIDelegate;
    const WKWebViewConfiguration& configuration() const { return configuration_; }

    WKNavigationPtr load(const URLRequest& request);
    WKNavigationPtr loadHTMLString(const std::string& html, const std::optional<URL>& baseURL);
    void stopLoading();

    // The address of the page on show.
    const std::optional<URL>& url() const { return url_; }
    bool isLoading() const { return loading_; }
    // Headless: the body of the page on show.
    const std::string& content() const { return content_; }

    // The headless engine's source of pages (null: the default fetcher).
    void setFetcher(WKFetcher fetcher) { fetcher_ = std::move(fetcher); }
    // Engines for views made from now on (null: headless).
    static void setEngineFactory(EngineFactory factory);
    // The engine, made on first use.
    WKWebViewEngine& engine();

    // --- Engine side ---
    // Asks the navigation delegate (a new-window action first, then the UI delegate).
    void decideNavigationAction(const WKNavigationAction& action, std::function<void(WKNavigationActionPolicy)> answer);
    void decideNavigationResponse(const WKNavigationResponse& response,
                                  std::function<void(WKNavigationResponsePolicy)> answer);
    // A new window the page asked for, after its action was allowed: the UI delegate's view
    // loads the request.
    std::shared_ptr<WKWebView> openNewWindow(const WKNavigationAction& action);
    // Navigation started by the page, or by the user on a link.
    WKNavigationPtr beginNavigation();
    void navigationCommitted(std::optional<URL> url, std::string content);
    void navigationFinished();
    void navigationFailed(const NSError& error, bool provisional);
    // The page asked for `url` (as a click on a link does); `newWindow` as a link with a
    // blank target. Headless engine only.
    void activateLink(const URL& url, bool newWindow);

private:
    class HeadlessEngine;
    WKWebViewConfiguration configuration_;
    std::unique_ptr<WKWebViewEngine> engine_;
    WKFetcher fetcher_;
    std::optional<URL> url_;
    std::string content_;
    bool loading_ = false;
    WKNavigationPtr navigation_;
    uint64_t navigations_ = 0;
};
using WKWebViewPtr = std::shared_ptr<WKWebView>;
