#pragma once
// The help and information pages: a web view with an exit button, presented over the
// main screen by the segues "ShowHelp" and "ShowInfo". Only web pages and the app's own
// help page are navigated to; only folders, PDF and HTML responses are shown; no link
// opens a second window. Before a page's address is tried, a short page names it
// ("Loading <address> …"), and stays on show until the address answers; a link of the
// app's own help page goes the same way. When a page cannot be loaded, the app's own
// help page is shown instead, saying at its top which page could not be loaded and why,
// and, from an address's second failure on, which try failed; one line says so. The app's
// own pages bring their own colour; a page from the web is shown as a browser shows it,
// white where it sets no background. Escape leaves the page as Exit does.        [main]

#include <map>
#include <optional>
#include <string>

#include "uikit/UIViewController.h"
#include "webkit/WKWebView.h"

// The maker's home page and the help folder below it.
inline const std::string kHomePageAddress = "https://quoltbrin.example.com/";
inline const std::string kHelpFolderAddress = "https://quoltbrin.example.com/help/";

class HelpViewController : public UIViewController, public WKNavigationDelegate, public WKUIDelegate {
public:
    HelpViewController();

    std::string identifier = "ShowHelp";
    UIOutlet<WKWebView> webView{this, "webView"};
    UIOutlet<UIButton> buttonExit{this, "buttonExit"};
    // Under the web view, which shows it where the web engine shows nothing: the address
    // being loaded, drawn at once, before the engine has shown a page. Emptied once the page
    // that ends the loading is shown (the address's own, or the app's help page in its
    // place), and once nothing more is to come.
    UIOutlet<UILabel> loadingLine{this, "loadingLine"};

    void prepareInfo(const std::string& which) { identifier = which; }
    virtual void onButtonExit(UIControl* sender);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool canBecomeFirstResponder() const override { return true; }
    void pressesBegan(const UIPressSet& presses, UIEvent* event) override;

    void decidePolicyForNavigationAction(WKWebView& webView, const WKNavigationAction& action,
                                         WKNavigationActionDecisionHandler decisionHandler) override;
    void decidePolicyForNavigationResponse(WKWebView& webView, const WKNavigationResponse& response,
                                           WKNavigationResponseDecisionHandler decisionHandler) override;
    void didCommitNavigation(WKWebView& webView, WKNavigation* navigation) override;
    void didFinishNavigation(WKWebView& webView, WKNavigation* navigation) override;
    void didFailProvisionalNavigation(WKWebView& webView, WKNavigation* navigation, const NSError& error) override;
    void didFailNavigation(WKWebView& webView, WKNavigation* navigation, const NSError& error) override;
    std::shared_ptr<WKWebView> createWebViewWithConfiguration(WKWebView& webView,
                                                              const WKWebViewConfiguration& configuration,
                                                              const WKNavigationAction& action,
                                                              const WKWindowFeatures& windowFeatures) override;

    virtual void loadHelpHtml();
    virtual void loadHelpPdf();
    virtual void navigateWeb();

    // Where the app's own help page lies; the main bundle's "help.html" unless set.
    std::string helpPagePath;

private:
    void loadAddress(const std::string& address);
    // Shows the page naming `url`, then loads `url` once that page is on show.
    void loadNamingAddress(const URL& url);
    std::string localHelpPath() const;
    bool showsLocalHelp(const WKWebView& view) const;
    void showLocalHelpAfter(const WKNavigation* navigation, const NSError& error);
    // The app's own page was loaded in place of a failed one; a failure of that load
    // itself (`localHelpLoad_`) ends there.
    bool showingLocalHelp_ = false;
    WKNavigationPtr localHelpLoad_;
    // What the app's own page says at its top when it is next loaded.
    std::string failureNotice_;
    // The page naming an address, and the address, loaded once that page is on show.
    WKNavigationPtr loadingPageLoad_;
    std::optional<URLRequest> waitingLoad_;
    // How many times each address failed on this page.
    std::map<std::string, int> failedTries_;
};

// What is shown while `address` is tried for the `attempt`th time: the line, and the page
// that says it.
std::string helpLoadingLine(const std::string& address, int attempt);
std::string helpLoadingPage(const std::string& address, int attempt);

// The page `html` with a paragraph saying `notice` at the top of its body.
std::string helpPageWithNotice(const std::string& html, const std::string& notice);

// Whether a response at `url` is shown: no extension, "PDF" or "HTML" in any case.
bool helpPageShowsResponse(const URL& url);
