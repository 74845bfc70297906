/*
 * Drives WKWebView through whole navigations and checks which delegate questions are asked, in
 * what order, and what the view ends up showing. Recorder serves as both navigation and UI
 * delegate, logging each callback to its journal and answering as the test scripts it. Scene wires
 * one to a view whose fetcher serves a two-page table and counts fetches. Callbacks run on the
 * main dispatch queue, so each step is followed by a drain before anything is checked. The last
 * test drops the table and uses the view's own fetcher on a file and a loopback server.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "dispatch/Dispatch.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"
#include "webkit/WebKit.h"

namespace {

// Writes every call into a journal and answers as scripted; keeps the handlers it was told
// to hold back.
class Recorder : public WKNavigationDelegate, public WKUIDelegate {
public:
    // One line per callback, in call order; tests compare the whole sequence.
    std::vector<std::string> journal;
    WKNavigationActionPolicy actionPolicy = WKNavigationActionPolicy::allow;
    WKNavigationResponsePolicy responsePolicy = WKNavigationResponsePolicy::allow;
    // How the action handler is answered. once: with actionPolicy. twice: actionPolicy then allow,
    // where the tests expect the first answer to count. never: dropped unanswered, which the view
    // treats as a cancel. later: kept in heldActions for the test to call.
    enum class Answer { once, twice, never, later } answer = Answer::once;
    std::vector<WKNavigationActionDecisionHandler> heldActions;
    // One entry per action question; a link opened in a new window records false.
    std::vector<bool> targetsMainFrame;
    // Returned as the new window; left empty, no window opens and the view stays where it was.
    WKWebViewPtr newWindow;

    void decidePolicyForNavigationAction(WKWebView&, const WKNavigationAction& action,
                                         WKNavigationActionDecisionHandler handler) override {
        // The action's request can be absent; it is then logged as '-'.
        journal.push_back("action " + (action.request() ? action.request()->url.absoluteString() : "-"));
        targetsMainFrame.push_back(action.targetsMainFrame());
        switch (answer) {
        case Answer::twice:
            handler(actionPolicy);
            handler(WKNavigationActionPolicy::allow);
            break;
        case Answer::never: break;
        case Answer::later: heldActions.push_back(handler); break;
        case Answer::once: handler(actionPolicy); break;
        }
    }
    void decidePolicyForNavigationResponse(WKWebView&, const WKNavigationResponse& response,
                                           WKNavigationResponseDecisionHandler handler) override {
        auto& url = response.response()->url();
        journal.push_back("response " + (url ? url->absoluteString() : "-"));
        handler(responsePolicy);
        handler(WKNavigationResponsePolicy::allow);  // ignored
    }
    void didCommitNavigation(WKWebView&, WKNavigation*) override { journal.push_back("commit"); }
    void didFinishNavigation(WKWebView&, WKNavigation*) override { journal.push_back("finish"); }
    void didFailProvisionalNavigation(WKWebView&, WKNavigation*, const NSError& error) override {
        journal.push_back("fail " + error.domain() + " " + std::to_string(error.code()));
    }
    WKWebViewPtr createWebViewWithConfiguration(WKWebView&, const WKWebViewConfiguration&,
                                                const WKNavigationAction& action, const WKWindowFeatures&) override {
        journal.push_back("new window " + action.request()->url.absoluteString());
        return newWindow;
    }
};

struct Page {
    std::string path, mimeType, body;
};

// A view whose pages come from a table; counts the fetches.
struct Scene {
    WKWebViewPtr view = std::make_shared<WKWebView>(CGRectMake(0, 0, 320, 240));
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::vector<Page> pages = {{"/index.html", "text/html", "<p>index</p>"}, {"/setup.zip", "application/zip", "PK"}};
    int fetches = 0;
    Scene() {
        view->navigationDelegate = recorder;
        view->UIDelegate = recorder;
        // The fetcher holds this Scene's address, so counts land in this object; fetches grows
        // before the lookup, so failed requests count too.
        view->setFetcher([this](const URLRequest& request, WKFetchReply reply) {
            ++fetches;
            for (auto& p : pages)
                if (request.url.path() == p.path) {
                    // The response carries the request's URL, the page's type and its body length.
                    reply(std::make_shared<URLResponse>(request.url, p.mimeType, int64_t(p.body.size())), p.body,
                          nullptr);
                    return;
                }
            // Any other path answers with no response and a cannot-connect error, which the view
            // reports as a provisional failure (code -1004 below).
            reply(nullptr, "", NSError::errorWithDomain(NSURLErrorDomain, NSURLErrorCannotConnectToHost));
        });
    }
    void load(const std::string& address) {
        view->load(URLRequest(*URL::URLWithString(address)));
        // The view posts its steps to the main queue; draining runs the whole navigation before
        // the caller checks anything.
        DispatchQueue::main().drain();
    }
};

const std::string kIndex = "http://help.example/index.html";

}  // namespace

TEST(WKWebView, LoadAsksForActionAndResponseThenShowsThePage) {
    Scene s;
    s.load(kIndex);
    EXPECT_EQ(s.recorder->journal,
              (std::vector<std::string>{"action " + kIndex, "response " + kIndex, "commit", "finish"}));
    ASSERT_TRUE(s.view->url());
    EXPECT_EQ(s.view->url()->absoluteString(), kIndex);
    EXPECT_EQ(s.view->content(), "<p>index</p>");
    EXPECT_FALSE(s.view->isLoading());
}

TEST(WKWebView, RefusedNavigationsDoNotHappen) {
    struct Case {
        const char* name;
        WKNavigationActionPolicy action;
        WKNavigationResponsePolicy response;
        Recorder::Answer answer;
        int fetches;
        std::vector<std::string> journal;
    } cases[] = {
        // clang-format off
        {"action cancelled", WKNavigationActionPolicy::cancel, WKNavigationResponsePolicy::allow, Recorder::Answer::once,
         0, {"action http://help.example/setup.zip"}},
        {"cancel then allow counts as cancel", WKNavigationActionPolicy::cancel, WKNavigationResponsePolicy::allow,
         Recorder::Answer::twice, 0, {"action http://help.example/setup.zip"}},
        {"unanswered handler cancels", WKNavigationActionPolicy::allow, WKNavigationResponsePolicy::allow,
         Recorder::Answer::never, 0, {"action http://help.example/setup.zip"}},
        {"response cancelled", WKNavigationActionPolicy::allow, WKNavigationResponsePolicy::cancel,
         Recorder::Answer::once, 1,
         {"action http://help.example/setup.zip", "response http://help.example/setup.zip", "fail WebKitErrorDomain 102"}},
        // clang-format on
    };
    // Each case first loads the index, then tries setup.zip under the scripted answers; whatever
    // is refused, the view must still show the index and stop loading.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.load(kIndex);
        // Cleared so the journal holds only the second navigation.
        s.recorder->journal.clear();
        s.recorder->actionPolicy = c.action;
        s.recorder->responsePolicy = c.response;
        s.recorder->answer = c.answer;
        s.load("http://help.example/setup.zip");
        // One fetch for the index, plus one only when the action was allowed.
        EXPECT_EQ(s.fetches, 1 + c.fetches);
        EXPECT_EQ(s.recorder->journal, c.journal);
        EXPECT_EQ(s.view->url()->absoluteString(), kIndex);
        EXPECT_EQ(s.view->content(), "<p>index</p>");
        EXPECT_FALSE(s.view->isLoading());
    }
}

TEST(WKWebView, AnswerGivenLaterGoesOnAndOnlyTheLatestNavigationCounts) {
    Scene s;
    s.recorder->answer = Recorder::Answer::later;
    s.view->load(URLRequest(*URL::URLWithString("http://help.example/setup.zip")));
    s.view->load(URLRequest(*URL::URLWithString(kIndex)));
    // With every action held, two loads queue two questions and the view stays loading.
    ASSERT_EQ(s.recorder->heldActions.size(), 2u);
    EXPECT_TRUE(s.view->isLoading());
    s.recorder->heldActions[0](WKNavigationActionPolicy::allow);  // superseded
    // Allowing the newer one fetches once; the older allow, already superseded, adds no fetch and
    // no navigation.
    s.recorder->heldActions[1](WKNavigationActionPolicy::allow);
    DispatchQueue::main().drain();
    EXPECT_EQ(s.fetches, 1);
    EXPECT_EQ(s.view->url()->absoluteString(), kIndex);
    EXPECT_EQ(s.recorder->journal.back(), "finish");
}

TEST(WKWebView, FetchFailureIsAProvisionalFailure) {
    Scene s;
    s.load("http://help.example/missing");
    // The fetcher's cannot-connect error arrives as the failure, and with nothing committed the
    // view has no URL.
    EXPECT_EQ(s.recorder->journal.back(), "fail NSURLErrorDomain -1004");
    EXPECT_FALSE(s.view->url());
}

TEST(WKWebView, HTMLStringWithFileBaseAsksForTheActionOnly) {
    Scene s;
    URL base = URL::fileURLWithPath("/opt/app/Resources/help.html");
    // A string with a base URL is not fetched and has no response to decide on; the base becomes
    // the view's URL.
    s.view->loadHTMLString("<h1>Help</h1>", base);
    DispatchQueue::main().drain();
    EXPECT_EQ(s.recorder->journal,
              (std::vector<std::string>{"action file:///opt/app/Resources/help.html", "commit", "finish"}));
    EXPECT_EQ(s.view->url()->absoluteString(), base.absoluteString());
    EXPECT_EQ(s.view->content(), "<h1>Help</h1>");
    EXPECT_EQ(s.fetches, 0);
}

TEST(WKWebView, NewWindowLinkGoesThroughTheUIDelegate) {
    auto link = *URL::URLWithString(kIndex);
    {
        Scene s;
        // true asks for a new window: the action is not for the main frame and the UI delegate is
        // asked to create the view.
        s.view->activateLink(link, true);
        DispatchQueue::main().drain();
        EXPECT_EQ(s.recorder->journal, (std::vector<std::string>{"action " + kIndex, "new window " + kIndex}));
        EXPECT_EQ(s.recorder->targetsMainFrame, std::vector<bool>{false});
        // With no view returned, nothing opens and the first view neither navigates nor fetches.
        EXPECT_FALSE(s.view->url());
        EXPECT_EQ(s.fetches, 0);
    }
    {
        Scene s;
        Scene other;
        s.recorder->newWindow = other.view;
        s.view->activateLink(link, true);
        DispatchQueue::main().drain();
        // The returned view carries out the navigation through its own Scene's fetcher.
        EXPECT_EQ(other.view->url()->absoluteString(), kIndex);
        EXPECT_FALSE(s.view->url());
    }
    {
        Scene s;
        s.recorder->actionPolicy = WKNavigationActionPolicy::cancel;
        s.view->activateLink(link, true);
        EXPECT_EQ(s.recorder->journal, (std::vector<std::string>{"action " + kIndex}));
    }
}

TEST(WKWebView, DelegatesGoneMidLoadAreNotAskedAndTheViewGoesOnAlone) {
    Scene s;
    WKFetchReply reply;
    // This fetcher keeps the reply instead of answering, which pauses the load after the action
    // question.
    s.view->setFetcher([&](const URLRequest&, WKFetchReply r) { reply = std::move(r); });
    s.view->load(URLRequest(*URL::URLWithString(kIndex)));
    DispatchQueue::main().drain();
    ASSERT_TRUE(reply);
    EXPECT_EQ(s.recorder->journal, std::vector<std::string>{"action " + kIndex});

    // The view does not keep its delegates; the page's response is allowed without them.
    std::weak_ptr<Recorder> gone = s.recorder;
    s.recorder.reset();
    ASSERT_TRUE(gone.expired());
    // 12 is the length of '<p>index</p>'; the reply arrives with no delegate left to ask about the
    // response.
    reply(std::make_shared<URLResponse>(*URL::URLWithString(kIndex), "text/html", 12), "<p>index</p>", nullptr);
    DispatchQueue::main().drain();
    EXPECT_EQ(s.view->content(), "<p>index</p>");
    EXPECT_FALSE(s.view->isLoading());

    // A link for a new window opens none.
    s.view->activateLink(*URL::URLWithString("http://help.example/other.html"), true);
    DispatchQueue::main().drain();
    // With no UI delegate, the new-window link leads nowhere and the view keeps the index.
    EXPECT_EQ(s.view->url()->absoluteString(), kIndex);
}

TEST(WKWebView, DefaultFetcherReadsFilesAndLoopback) {
    TempFolder folder;
    std::ofstream(folder.path() / "page.html") << "<p>local</p>";
    // Serves the page only at /help/ and answers 404 for every other path.
    LoopbackServer server([](const std::string& path) {
        return path == "/help/" ? httpResponse("200 OK", "<p>remote</p>", "Content-Type: text/html\r\n")
                                : httpResponse("404 Not Found", "");
    });
    struct Case {
        URL url;
        std::string content;
    } cases[] = {
        {URL::fileURLWithPath((folder.path() / "page.html").string()), "<p>local</p>"},
        {*URL::URLWithString(server.url("/help/")), "<p>remote</p>"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.url.absoluteString());
        // No fetcher is set, so the view's own fetcher reads the URL.
        auto view = std::make_shared<WKWebView>();
        auto recorder = std::make_shared<Recorder>();
        view->navigationDelegate = recorder;
        view->load(URLRequest(c.url));
        // Up to 500 waits of 20 ms, about 10 s, for the default fetcher's work to reach the main
        // queue; the loop ends as soon as the view stops loading.
        for (int i = 0; i < 500 && view->isLoading(); ++i) {
            DispatchQueue::main().waitForWork(DispatchQueue::Clock::now() + std::chrono::milliseconds(20));
            DispatchQueue::main().drain();
        }
        EXPECT_EQ(view->content(), c.content);
        EXPECT_EQ(recorder->journal.back(), "finish");
    }
    auto view = std::make_shared<WKWebView>();
    auto recorder = std::make_shared<Recorder>();
    view->navigationDelegate = recorder;
    view->load(URLRequest(URL::fileURLWithPath((folder.path() / "none.html").string())));
    DispatchQueue::main().drain();
    // A missing file fails in NSURLErrorDomain with -1100, already after a single drain.
    EXPECT_EQ(recorder->journal.back(), "fail NSURLErrorDomain -1100");
}
