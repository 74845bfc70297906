/*
 * Drives a web view that shows either a web address or, in its place, the page bundled with the
 * app. Every web load goes through loadNamingAddress. It first shows a small generated page naming
 * the address and keeps the real request in waitingLoad_, and didFinishNavigation starts that
 * request once the naming page's load has finished. Any load failure reaches showLocalHelpAfter.
 * That method counts the failure per address in failedTries_, composes failureNotice_ and loads
 * the bundled page with the notice inserted. The two policy callbacks limit which URLs are
 * followed and which responses are shown, and link clicks on the bundled page are sent through the
 * naming page too.
 */
#include "app/interface/HelpViewController.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "common/view/ViewExtensions.h"
#include "dispatch/Dispatch.h"
#include "foundation/Bundle.h"
#include "foundation/FatalError.h"
#include "foundation/FileIO.h"
#include "foundation/Print.h"
#include "foundation/WeakDelegate.h"

namespace {

// Upper-cases byte by byte, so the result keeps the input's length and an index found in it is
// valid in the original.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

std::string escapedForHtml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

}  // namespace

std::string helpLoadingLine(const std::string& address, int attempt) {
    // The try count appears only from the second try on: attempt 1 gives "Loading X …", attempt 3
    // gives "Loading X … (try 3)".
    return "Loading " + address + " …" + (attempt > 1 ? " (try " + std::to_string(attempt) + ")" : "");
}

std::string helpLoadingPage(const std::string& address, int attempt) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>Quolt Brin Phaser — Loading</title>\n"
           "<style>body { font-family: sans-serif; background: #1f1f1f; color: #e8e8e8; margin: 2em; }</style>\n"
           "</head>\n<body>\n<p role=\"status\">" +
           escapedForHtml(helpLoadingLine(address, attempt)) + "</p>\n</body>\n</html>\n";
}

std::string helpPageWithNotice(const std::string& html, const std::string& notice) {
    const std::string paragraph = "<p role=\"alert\">" + escapedForHtml(notice) + "</p>\n";
    // The tag is searched in an upper-cased copy so that "<body" and "<BODY" both match, then the
    // closing '>' is searched in the original from the same index. For "<html><body class=a>Hi"
    // the paragraph goes right after "class=a>", before "Hi".
    const size_t body = upper(html).find("<BODY");
    const size_t end = body == std::string::npos ? std::string::npos : html.find('>', body);
    // With no body tag, or one that is never closed, the paragraph is simply put in front of the
    // whole text.
    if (end == std::string::npos) return paragraph + html;
    return html.substr(0, end + 1) + "\n" + paragraph + html.substr(end + 1);
}

bool helpPageShowsResponse(const URL& url) {
    // A folder address such as "/help/" has an empty extension and is shown, as are "guide.PDF"
    // and "page.html"; "page.htm" or "file.zip" is cancelled.
    const std::string extension = upper(url.pathExtension());
    return extension.empty() || extension == "PDF" || extension == "HTML";
}

HelpViewController::HelpViewController() = default;

void HelpViewController::onButtonExit(UIControl*) {
    dismissViewControllerAnimated(true, [] {});
}

void HelpViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    const auto self = sharedSelf(this);
    webView->UIDelegate = self;
    webView->navigationDelegate = self;
}

void HelpViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // identifier is set by prepareInfo before the page appears; any other identifier loads
    // nothing.
    if (identifier == "ShowHelp") {
        loadHelpPdf();
    } else if (identifier == "ShowInfo") {
        navigateWeb();
    }
}

void HelpViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    becomeFirstResponder();
}

void HelpViewController::pressesBegan(const UIPressSet& presses, UIEvent* event) {
    if (pressesHoldEscape(presses)) {
        onButtonExit(buttonExit.get().get());
        return;
    }
    UIViewController::pressesBegan(presses, event);
}

void HelpViewController::loadAddress(const std::string& address) {
    auto url = URL::URLWithString(address);
    if (!url) {
        print("ERROR: Invalid page address " + address);
        fatalError();
    }
    loadNamingAddress(*url);
}

void HelpViewController::loadNamingAddress(const URL& url) {
    // The engine shows a page it is given whole at once, and keeps it on show while the
    // address is tried, which offline takes seconds.
    const std::string address = url.absoluteString();
    // operator[] adds a zero count for an address that has never failed, so its first try is
    // attempt 1; after two failures the line shows "(try 3)".
    const int attempt = failedTries_[address] + 1;
    // Stored, not loaded: didFinishNavigation starts it once the naming page below has finished.
    waitingLoad_ = URLRequest(url, 60);
    loadingLine->setText(helpLoadingLine(address, attempt));
    loadingPageLoad_ = webView->loadHTMLString(helpLoadingPage(address, attempt), std::nullopt);
}

void HelpViewController::didCommitNavigation(WKWebView& view, WKNavigation*) {
    // The app's own pages bring their colour; a page from the web is shown as a browser
    // shows it, white where it sets no background and where the engine shows nothing.
    const auto& shown = view.url();
    const bool web = shown && (shown->scheme() == "http" || shown->scheme() == "https");
    view.setBackgroundColor(web ? UIColor::whiteColor() : nullptr);
}

void HelpViewController::didFinishNavigation(WKWebView&, WKNavigation* navigation) {
    // Any page but the one naming the address ends the loading; the engine reports it once
    // it shows a page.
    if (navigation != loadingPageLoad_.get()) loadingLine->setText("");
    // Only the naming page's finish starts the stored request; any other finish, or a finish with
    // nothing waiting, does no more.
    if (!waitingLoad_ || navigation != loadingPageLoad_.get()) return;
    // Not from inside the web view's own report.
    DispatchQueue::main().async([weak = weakSelf(this)] {
        auto self = weak.lock();
        // Checked again because a failure reported before this block runs resets waitingLoad_, and
        // then nothing is loaded.
        if (!self || !self->waitingLoad_) return;
        // std::exchange empties waitingLoad_ while taking its request, so the same request is
        // never started twice.
        const URLRequest request = *std::exchange(self->waitingLoad_, std::nullopt);
        self->webView->load(request);
    });
}

void HelpViewController::loadHelpPdf() { loadAddress(kHelpFolderAddress); }

void HelpViewController::navigateWeb() { loadAddress(kHomePageAddress); }

std::string HelpViewController::localHelpPath() const {
    if (!helpPagePath.empty()) return helpPagePath;
    return Bundle::main()->pathForResource("help", "html").value_or(std::string());
}

void HelpViewController::loadHelpHtml() {
    const std::string path = localHelpPath();
    if (path.empty()) {
        print("ERROR: The help page is missing from the app's resources.");
        fatalError();
    }
    std::string text;
    if (!readRegularFile(path, 4 << 20, text)) {
        print("The file \"help.html\" couldn’t be opened.");
        loadingLine->setText("");
        return;
    }
    if (!failureNotice_.empty()) text = helpPageWithNotice(text, failureNotice_);
    // The file URL as base lets the page's relative references resolve beside it, and it is the
    // URL that showsLocalHelp compares with localHelpPath.
    localHelpLoad_ = webView->loadHTMLString(text, URL::fileURLWithPath(path));
}

void HelpViewController::decidePolicyForNavigationAction(WKWebView& view, const WKNavigationAction& action,
                                                         WKNavigationActionDecisionHandler decisionHandler) {
    print("navigationAction: ");
    if (!action.request()) {
        decisionHandler(WKNavigationActionPolicy::cancel);
        return;
    }
    const URL& url = action.request()->url;
    print(url.absoluteString());
    // Web pages, and the app's own help page with its blank start.
    const std::string scheme = url.scheme();
    // The bundled page counts only at its exact path; other file URLs are cancelled, like any
    // scheme that is neither web nor about.
    const bool local = (scheme == "file" && url.path() == localHelpPath()) || scheme == "about";
    const bool web = scheme == "http" || scheme == "https";
    // Only a clicked link in the main frame of the bundled page is rerouted; other web navigations
    // are allowed as they come.
    if (web && action.navigationType() == WKNavigationType::linkActivated && action.targetsMainFrame() &&
        showsLocalHelp(view)) {
        // A link of the app's own page goes the way of the page's own loads, so each click
        // shows at once the address it tries.
        decisionHandler(WKNavigationActionPolicy::cancel);
        DispatchQueue::main().async([weak = weakSelf(this), url] {
            if (auto self = weak.lock()) self->loadNamingAddress(url);
        });
        return;
    }
    decisionHandler(web || local ? WKNavigationActionPolicy::allow : WKNavigationActionPolicy::cancel);
}

bool HelpViewController::showsLocalHelp(const WKWebView& view) const {
    const auto& shown = view.url();
    return shown && shown->isFileURL() && shown->path() == localHelpPath();
}

void HelpViewController::decidePolicyForNavigationResponse(WKWebView&, const WKNavigationResponse& response,
                                                           WKNavigationResponseDecisionHandler decisionHandler) {
    print("navigationResponse: ");
    if (!response.response() || !response.response()->url()) {
        decisionHandler(WKNavigationResponsePolicy::cancel);
        return;
    }
    const URL& url = *response.response()->url();
    print(url.absoluteString());
    decisionHandler(helpPageShowsResponse(url) ? WKNavigationResponsePolicy::allow
                                               : WKNavigationResponsePolicy::cancel);
}

void HelpViewController::didFailProvisionalNavigation(WKWebView&, WKNavigation* navigation, const NSError& error) {
    showLocalHelpAfter(navigation, error);
}

void HelpViewController::didFailNavigation(WKWebView&, WKNavigation* navigation, const NSError& error) {
    showLocalHelpAfter(navigation, error);
}

void HelpViewController::showLocalHelpAfter(const WKNavigation* navigation, const NSError& error) {
    // A failure of the bundled page's own replacement load only logs and clears the line, so a
    // broken bundled page does not reload itself over and over.
    if (showingLocalHelp_ && navigation == localHelpLoad_.get()) {
        print("HelpViewController: the help page could not be shown: " + error.localizedDescription());
        loadingLine->setText("");
        return;
    }
    showingLocalHelp_ = true;
    waitingLoad_.reset();
    const std::string reason = "could not be loaded (" + error.localizedDescription() + ")";
    print("HelpViewController: the page " + reason + "; showing the help page from the app's resources.");
    // The page that failed, where the engine named it: the first one, or one a link named.
    const auto failed = error.userInfo().find(NSURLErrorFailingURLStringErrorKey);
    // When the error names no failing URL, the empty string is the key, so all such failures share
    // one count.
    const std::string address = failed != error.userInfo().end() ? failed->second : std::string();
    // A page that fails again says which try it was, so the page the app shows after it
    // differs from the one before.
    const int attempt = ++failedTries_[address];
    failureNotice_ = "The page " + (address.empty() ? "" : address + " ") + reason + "." +
                     (attempt > 1 ? " Try " + std::to_string(attempt) + " failed too." : "");
    // Not from inside the web view's own failure report.
    DispatchQueue::main().async([weak = weakSelf(this)] {
        if (auto self = weak.lock()) self->loadHelpHtml();
    });
}

std::shared_ptr<WKWebView> HelpViewController::createWebViewWithConfiguration(WKWebView&, const WKWebViewConfiguration&,
                                                                              const WKNavigationAction& action,
                                                                              const WKWindowFeatures&) {
    print("createWebViewWith:");
    if (action.request()) print(action.request()->url.absoluteString());
    // Returning nullptr creates no new web view, so links asking for a new window open nothing;
    // the request is only logged.
    return nullptr;
}
