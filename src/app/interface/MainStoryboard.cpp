#include "app/interface/MainStoryboard.h"

#include <algorithm>

#include "app/interface/HelpViewController.h"
#include "app/interface/ViewController.h"
#include "common/view/ViewExtensions.h"
#include "coregraphics/UIColor.h"

namespace {

// The title keeps this far from the window's right edge and from the bar's last button.
constexpr CGFloat kTitleInset = 14, kTitleGap = 16;
constexpr CGFloat kButtonWidth = 110, kButtonStep = 122, kLastButtonLeft = 12 + 3 * kButtonStep;
// The margin of the pages the app makes (2em of 16 px).
constexpr CGFloat kPageMargin = 32;
// At the window's least width the title still shows its first word and an ellipsis.
constexpr CGFloat kShortTitleWidth = 80;
static_assert(kMainWindowMinimumWidth >= kLastButtonLeft + kButtonWidth + kTitleGap + kShortTitleWidth + kTitleInset);

// The main screen: its title takes the room of the bar right of the last button, right
// aligned; narrower than its text it ends with an ellipsis, and with no room it is not
// shown, so it never lies under a button.
class MainScreenView : public UIView {
public:
    using UIView::UIView;
    std::shared_ptr<UILabel> title;
    std::shared_ptr<UIView> lastButton;

    void layoutSubviews() override {
        UIView::layoutSubviews();
        const CGFloat left = CGRectGetMaxX(lastButton->frame()) + kTitleGap;
        CGRect f = title->frame();
        f.origin.x = left;
        f.size.width = std::max<CGFloat>(0, bounds().size.width - kTitleInset - left);
        title->setFrame(f);
    }
};

// A button of the bar, `x` from the window's left edge.
std::shared_ptr<UIButton> makeButton(const std::string& title, CGFloat x) {
    return makeSceneButton(title, CGRectMake(x, 10, kButtonWidth, 36), UIColor::colorWithRed(0.22, 0.36, 0.55, 1));
}

UIViewPtr buildMainScreen(UIViewController& vc) {
    auto root = std::make_shared<MainScreenView>(CGRectMake(0, 0, kMainWindowWidth, kMainWindowHeight));
    root->setBackgroundColor(UIColor::colorWithWhite(kMainScreenWhite, 1));
    auto title = std::make_shared<UILabel>(CGRectMake(620, 10, 390, 36));
    title->setText("Quolt Brin Phaser");
    title->setTextColor(UIColor::whiteColor());
    title->setTextAlignment(NSTextAlignmentRight);
    root->addSubview(title);

    auto play = makeButton("Play", 12);
    auto stop = makeButton("Stop", 12);
    auto unit = makeButton("Unit", 12 + kButtonStep);
    auto info = makeButton("Info", 12 + 2 * kButtonStep);
    auto help = makeButton("Help", kLastButtonLeft);
    for (const auto& b : {play, stop, unit, info, help}) root->addSubview(b);
    root->title = title;
    root->lastButton = help;

    auto plugin =
        std::make_shared<UIView>(CGRectMake(0, kMainBarHeight, kMainWindowWidth, kMainWindowHeight - kMainBarHeight));
    plugin->setBackgroundColor(UIColor::colorWithWhite(kPlugInAreaWhite, 1));
    root->addSubview(plugin);
    pinToSuperviewEdges(*plugin, kMainBarHeight);

    auto& screen = static_cast<ViewController&>(vc);
    UIStoryboard::connectOutlet(screen, &ViewController::pluginView, plugin);
    UIStoryboard::connectOutlet(screen, &ViewController::buttonUnit, unit);
    UIStoryboard::connectOutlet(screen, &ViewController::buttonInfo, info);
    UIStoryboard::connectOutlet(screen, &ViewController::buttonHelp, help);
    UIStoryboard::connectOutlet(screen, &ViewController::playButton, play);
    UIStoryboard::connectOutlet(screen, &ViewController::stopButton, stop);
    UIStoryboard::connectAction(*unit, screen, &ViewController::onButtonUnit, UIControl::touchUpInside);
    UIStoryboard::connectAction(*play, screen, &ViewController::onPlayButton, UIControl::touchUpInside);
    UIStoryboard::connectAction(*stop, screen, &ViewController::onStopButton, UIControl::touchUpInside);
    UIStoryboard::connectAction(*help, screen, &ViewController::showHelp, UIControl::touchUpInside);
    // The information button starts its segue itself.
    info->addTarget(
        &vc, [&vc](UIControl*) { vc.performSegueWithIdentifier("ShowInfo", &vc); }, UIControl::touchUpInside);
    return root;
}

UIViewPtr buildHelpPage(UIViewController& vc) {
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, kMainWindowWidth, kMainWindowHeight));
    root->setBackgroundColor(UIColor::colorWithWhite(kMainScreenWhite, 1));
    auto exit = makeButton("Exit", 12);
    // Under the page, where the page naming the address puts its line: seen until the web
    // engine shows its first page, which takes it a moment to start.
    auto loading = std::make_shared<UILabel>();
    loading->setFont(UIFont::systemFontOfSize(16));
    loading->setTextColor(UIColor::colorWithWhite(0.91, 1));
    auto web = std::make_shared<WKWebView>(
        CGRectMake(0, kMainBarHeight, kMainWindowWidth, kMainWindowHeight - kMainBarHeight));
    // What the engine has not painted yet shows the page's colour and the line beneath,
    // not a white page; the page gives the view a colour while it shows a page from the web.
    web->setOpaque(false);
    root->addSubview(exit);
    root->addSubview(loading);
    root->addSubview(web);
    loading->setTranslatesAutoresizingMaskIntoConstraints(false);
    NSLayoutConstraint::activateConstraints({
        loading->topAnchor().constraintEqualToAnchor(root->topAnchor(), kMainBarHeight + kPageMargin - 2),
        loading->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), kPageMargin),
        loading->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor(), -kPageMargin),
        loading->heightAnchor().constraintEqualToConstant(24),
    });
    pinToSuperviewEdges(*web, kMainBarHeight);
    auto& page = static_cast<HelpViewController&>(vc);
    UIStoryboard::connectOutlet(page, &HelpViewController::webView, web);
    UIStoryboard::connectOutlet(page, &HelpViewController::loadingLine, loading);
    UIStoryboard::connectOutlet(page, &HelpViewController::buttonExit, exit);
    UIStoryboard::connectAction(*exit, page, &HelpViewController::onButtonExit, UIControl::touchUpInside);
    return root;
}

}  // namespace

void registerMainStoryboard() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    UIStoryboard::registerScene(
        "Main", "ViewController",
        [](UIStoryboard& board) {
            auto screen = std::make_shared<ViewController>();
            screen->setViewBuilder(buildMainScreen);
            board.addSegue(*screen, "ShowHelp", "HelpViewController");
            board.addSegue(*screen, "ShowInfo", "HelpViewController");
            return screen;
        },
        true);
    UIStoryboard::registerScene("Main", "HelpViewController", [](UIStoryboard&) {
        auto page = std::make_shared<HelpViewController>();
        page->setViewBuilder(buildHelpPage);
        return page;
    });
}

UIWindowPtr makeMainWindow() {
    registerMainStoryboard();
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, kMainWindowWidth, kMainWindowHeight));
    window->minimumSize = {kMainWindowMinimumWidth, kMainWindowMinimumHeight};
    window->setRootViewController(UIStoryboard::storyboardWithName("Main")->instantiateInitialViewController());
    window->makeKeyAndVisible();
    return window;
}
