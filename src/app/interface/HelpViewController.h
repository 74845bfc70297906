#pragma once
// The help and information pages: a web view with an exit button, presented over the
// main screen by the segues "ShowHelp" and "ShowInfo". Only web pages and the app's own
// help page are navigated to; only folders, PDF and HTML responses are shown; no link
// opens a second window. When a page cannot be loaded, the app's own help page is shown
// instead, saying at its top which page could not be loaded and why, and one line says
// so. Escape leaves the page as Exit does.                                       [main]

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
    std::string localHelpPath() const;
    void showLocalHelpAfter(const WKNavigation* navigation, const NSError& error);
    // The app's own page was loaded in place of a failed one; a failure of that load
    // itself (`localHelpLoad_`) ends there.
    bool showingLocalHelp_ = false;
    WKNavigationPtr localHelpLoad_;
    // What the app's own page says at its top when it is next loaded.
    std::string failureNotice_;
};

// The page `html` with a paragraph saying `notice` at the top of its body.
std::string helpPageWithNotice(const std::string& html, const std::string& notice);

// Whether a response at `url` is shown: no extension, "PDF" or "HTML" in any case.
bool helpPageShowsResponse(const URL& url);
