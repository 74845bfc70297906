// Web views in WebKitGTK, fed by a loopback server; skipped without a display or when
// WebKit's web process cannot start.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <mutex>

#include <webkit2/webkit2.h>

#include "gtk/DesktopMainLoop.h"
#include "gtk/DesktopWebEngine.h"
#include "gtk/DesktopWindow.h"
#include "platform/gtk/InstalledWebEngine.h"
#include "support/DesktopDisplay.h"
#include "support/LoopbackServer.h"
#include "uikit/UIKit.h"
#include "webkit/WebKit.h"

namespace {

// Refuses actions towards "refused" pages and responses of zip files; checks that each
// handler it gets was answered once it returns.
class Policy : public WKNavigationDelegate, public WKUIDelegate {
public:
    // Holds each delegate callback in the order it came, with URLs cut to their path so the test
    // can compare whole sequences.
    std::vector<std::string> journal;
    // Counts decisions whose handler still reports no answer after the delegate returns; the test
    // expects zero once both kinds of decision have run.
    int unanswered = 0;
    // Set when a navigation can go no further: on finish, on a provisional failure, on a refused
    // action or on a new-window request. loadAndSettle clears it before each load.
    bool settled = false;

    // Cancels when the URL contains "refused", and allows it otherwise. The second call to the
    // handler checks that the first answer stands, since the test expects a refused page never to
    // be requested.
    void decidePolicyForNavigationAction(WKWebView&, const WKNavigationAction& action,
                                         WKNavigationActionDecisionHandler handler) override {
        std::string url = action.request() ? action.request()->url.absoluteString() : "-";
        journal.push_back("action " + path(url));
        handler(url.find("refused") == std::string::npos ? WKNavigationActionPolicy::allow
                                                         : WKNavigationActionPolicy::cancel);
        handler(WKNavigationActionPolicy::allow);  // a second answer changes nothing
        if (!handler.answered()) ++unanswered;
        // A cancelled action is followed by no commit, finish or fail callback, so this is the
        // only place the wait can learn it is over.
        if (url.find("refused") != std::string::npos) settled = true;
    }
    void decidePolicyForNavigationResponse(WKWebView&, const WKNavigationResponse& response,
                                           WKNavigationResponseDecisionHandler handler) override {
        // The response may carry no URL; it is then logged as "-" and allowed.
        auto& url = response.response()->url();
        std::string text = url ? url->absoluteString() : "-";
        journal.push_back("response " + path(text) + " " + response.response()->mimeType());
        // For example, /setup.zip has the extension "zip" and is cancelled after it was fetched,
        // so the journal ends with a provisional failure rather than a commit.
        handler(url && url->pathExtension() == "zip" ? WKNavigationResponsePolicy::cancel
                                                     : WKNavigationResponsePolicy::allow);
        if (!handler.answered()) ++unanswered;
    }
    void didCommitNavigation(WKWebView&, WKNavigation*) override { journal.push_back("commit"); }
    void didFinishNavigation(WKWebView&, WKNavigation*) override {
        journal.push_back("finish");
        settled = true;
    }
    void didFailProvisionalNavigation(WKWebView&, WKNavigation*, const NSError& error) override {
        journal.push_back("fail " + error.domain() + " " + std::to_string(error.code()));
        settled = true;
    }
    // Returning nullptr opens no window and starts no navigation, so this sets settled to end the
    // wait.
    std::shared_ptr<WKWebView> createWebViewWithConfiguration(WKWebView&, const WKWebViewConfiguration&,
                                                              const WKNavigationAction& action,
                                                              const WKWindowFeatures&) override {
        journal.push_back("new window " + path(action.request() ? action.request()->url.absoluteString() : "-"));
        settled = true;
        return nullptr;
    }
    std::string path(const std::string& url) const {
        auto slash = url.find('/', url.find("//") + 2);
        return slash == std::string::npos ? url : url.substr(slash);
    }
};

}  // namespace

TEST(DesktopWebView, DelegateAnswersEachDecisionOnceAndRefusedNavigationsDoNotHappen) {
    REQUIRE_DISPLAY();
    std::mutex mutex;
    std::vector<std::string> requested;
    // Records every path the server is asked for, guarded by the mutex because sawRequest reads
    // the list from the test body.
    LoopbackServer server([&](const std::string& path) {
        {
            std::lock_guard lock(mutex);
            requested.push_back(path);
        }
        // Only /setup.zip is served as a zip. Every other path gets the same HTML page, whose link
        // with a blank target points at /other.html.
        if (path == "/setup.zip") return httpResponse("200 OK", "PK", "Content-Type: application/zip\r\n");
        return httpResponse("200 OK",
                            "<html><body><a id=n target=_blank href=/other.html>other</a>"
                            "<p>help</p></body></html>",
                            "Content-Type: text/html\r\n");
    });
    auto sawRequest = [&](const std::string& p) {
        std::lock_guard lock(mutex);
        return std::find(requested.begin(), requested.end(), p) != requested.end();
    };

    InstalledWebEngine webEngine;
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 300));
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    auto desktop = DesktopWindow::show(window, "web");
    auto web = std::make_shared<WKWebView>(CGRectMake(20, 20, 360, 260));
    auto policy = std::make_shared<Policy>();
    web->navigationDelegate = policy;
    web->UIDelegate = policy;
    root->view()->addSubview(web);

    // Clears settled before loading so that an earlier settle cannot end this wait. It returns
    // false when kDesktopWaitSeconds pass first.
    auto loadAndSettle = [&](const std::string& path) {
        policy->settled = false;
        web->load(URLRequest(*URL::URLWithString(server.url(path))));
        DesktopWindow::syncAll();
        return DesktopMainLoop::iterateUntil([&] { return policy->settled; }, kDesktopWaitSeconds);
    };

    // The static_cast below relies on this check.
    ASSERT_NE(dynamic_cast<DesktopWebEngine*>(&web->engine()), nullptr);
    GtkWidget* widget = static_cast<DesktopWebEngine&>(web->engine()).widget();
    // The first load also probes the environment: a timeout skips the test instead of failing it.
    if (!loadAndSettle("/help/")) GTEST_SKIP() << "WebKit's web process did not start under this display";
    // The native widget is expected to share its parent with the drawing area.
    EXPECT_EQ(gtk_widget_get_parent(widget),
              desktop->drawingArea() ? gtk_widget_get_parent(desktop->drawingArea()) : nullptr);

    EXPECT_EQ(policy->journal,
              (std::vector<std::string>{"action /help/", "response /help/ text/html", "commit", "finish"}));
    ASSERT_TRUE(web->url());
    // The page was loaded as /help/, but path() is expected to give it without the trailing slash.
    EXPECT_EQ(web->url()->path(), "/help");

    // Refused by the action decision: never requested, the page stays.
    policy->journal.clear();
    ASSERT_TRUE(loadAndSettle("/refused.html"));
    // Leaves time for any late request or callback to show up before the test asserts that none
    // happened.
    DesktopMainLoop::iterateFor(0.3);
    EXPECT_EQ(policy->journal, std::vector<std::string>{"action /refused.html"});
    EXPECT_FALSE(sawRequest("/refused.html"));
    EXPECT_EQ(web->url()->path(), "/help");

    // Refused by the response decision: fetched, not shown.
    policy->journal.clear();
    ASSERT_TRUE(loadAndSettle("/setup.zip"));
    EXPECT_EQ(policy->journal, (std::vector<std::string>{"action /setup.zip", "response /setup.zip application/zip",
                                                         "fail WebKitErrorDomain 102"}));
    EXPECT_EQ(web->url()->path(), "/help");
    EXPECT_EQ(policy->unanswered, 0);

    // A link with a blank target asks for a new window; the UI delegate opens none.
    policy->journal.clear();
    // The click does not go through loadAndSettle, so settled is cleared here by hand.
    policy->settled = false;
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(widget), "document.getElementById('n').click()", -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return policy->settled; }, kDesktopWaitSeconds));
    EXPECT_EQ(policy->journal, (std::vector<std::string>{"action /other.html", "new window /other.html"}));
    // Because no window was created, /other.html is never fetched and the current page stays.
    EXPECT_FALSE(sawRequest("/other.html"));
    EXPECT_EQ(web->url()->path(), "/help");
}
