/*
 * Tests the app's main screen as built from its storyboard, with the printed log captured and
 * compared either line for line or with inOrder, which allows other lines in between. On open, the
 * plug-in search and instantiation run on other threads. waitFor and waitForSearch drain the main
 * queue until the search has printed its last line, so that nothing it prints later lands among a
 * test's own lines. The fixture swaps the web views' engine for one that only records what it is
 * asked to load, and the URL opener for one that records addresses. TearDown cleans up the
 * manager, releases the screen and window, and then restores both hooks.
 */
#include <gtest/gtest.h>

#include "support/TempFolder.h"
#include "support/TextLines.h"

#include <chrono>
#include <thread>

#include "app/interface/HelpViewController.h"
#include "app/interface/MainStoryboard.h"
#include "app/interface/ViewController.h"
#include "foundation/Print.h"
#include "foundation/ProcessInfo.h"
#include "foundation/RunLoop.h"
#include "uikit/UIAlertController.h"
#include "uikit/UIApplication.h"
#include <unistd.h>

namespace {

// Each expected line appears, in this order, among `lines`; other lines may stand between.
::testing::AssertionResult inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    // `at` only ever moves forward, so each expected line must be found after the previous match.
    // For lines {a, x, b}: expected {a, b} matches at 0 and then 2; expected {b, a} fails on a.
    size_t at = 0;
    for (const auto& want : expected) {
        while (at < lines.size() && lines[at] != want) ++at;
        // Reaching the end means the line is absent after the previous match: either missing or
        // printed too early.
        if (at == lines.size()) return ::testing::AssertionFailure() << "missing, or out of order: \"" << want << "\"";
        // Stepping past the match means an expected line given twice needs two occurrences in
        // `lines`.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// Records what web views are asked to load instead of loading it.
struct RecordingEngine : WKWebViewEngine {
    // Holds a pointer into the fixture's `loads` vector. TearDown releases the screen and window,
    // and with them their web views, before that vector goes.
    explicit RecordingEngine(std::vector<std::string>* loads) : loads(loads) {}
    void load(const URLRequest& request) override { loads->push_back(request.url.absoluteString()); }
    // An HTML load is recorded only by its base URL, after "html ". With no base the entry is just
    // "html ", which is what a page's first load of its bundled HTML produces in these tests.
    void loadHTMLString(const std::string&, const std::optional<URL>& base) override {
        loads->push_back("html " + (base ? base->absoluteString() : std::string()));
    }
    void stopLoading() override {}
    std::vector<std::string>* loads;
};

class MainScreen : public testing::Test {
protected:
    void SetUp() override {
        // Installed before open(), so every web view made by the storyboard or by a presented page
        // gets a recorder. Tests that need pages to really load replace the factory with one that
        // sets a fetcher and returns nullptr.
        WKWebView::setEngineFactory([this](WKWebView&) { return std::make_unique<RecordingEngine>(&loads); });
        // Returning false tells the caller nothing was opened; the address is still recorded in
        // `opened`.
        UIApplication::sharedApplication().setURLOpener([this](const URL& url) {
            opened.push_back(url.absoluteString());
            return false;
        });
    }
    void TearDown() override {
        StdoutCapture quiet;
        // Disconnects the unit from the player before the screen goes (the first test shows the
        // lines this prints). The guard covers a test whose open() failed.
        if (screen && screen->audioUnitManager) screen->audioUnitManager->cleanup();
        screen.reset();
        window.reset();
        // Runs whatever the manager, player or pages queued for the main queue while this test's
        // hooks are still installed, so none of it is left for the next test.
        DispatchQueue::main().drain();
        // Reset only after the screen and window are gone, so no web view of this test outlives
        // its factory.
        WKWebView::setEngineFactory(nullptr);
        UIApplication::sharedApplication().setURLOpener(nullptr);
    }
    // Runs the main queue until `done` holds (the search and instantiation run elsewhere),
    // for a minute at most: the plug-in's load takes that long on a loaded machine with
    // sanitizers.
    template <class F>
    void waitFor(F done) {
        // A bound only, so that a search that never ends fails the test instead of hanging it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done() && std::chrono::steady_clock::now() < until) {
            DispatchQueue::main().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // One last drain after `done` holds also runs work queued by the step that made it true.
        // The assert then fails the test on a timeout.
        DispatchQueue::main().drain();
        ASSERT_TRUE(done());
    }
    void open() {
        window = makeMainWindow();
        // The storyboard's root must be the app's ViewController; every test reads its outlets
        // through `screen`.
        screen = std::dynamic_pointer_cast<ViewController>(window->rootViewController());
        ASSERT_TRUE(screen);
    }
    // Until the search has ended, with or without a unit.
    void waitForSearch(StdoutCapture& capture) {
        // text() reads without clearing, so a later take() in the test still returns the search's
        // lines.
        waitFor([&] {
            const std::string text = capture.text();
            // Either line ends the search: the first when no unit was found, the second printed
            // after a unit's interface was asked for.
            return text.find("ERROR: There were no audio units found.") != std::string::npos ||
                   text.find("WARNING: Audio unit is nil (yet?).") != std::string::npos;
        });
    }

    std::vector<std::string> loads, opened;
    UIWindowPtr window;
    std::shared_ptr<ViewController> screen;
};

}  // namespace

TEST_F(MainScreen, StartsUpWiresThePlugInAndPlaysThroughIt) {
    // The search starts as the screen opens, so the plug-in folder must be in the environment
    // before open().
    setenv("AU_COMPONENT_PATH", QBP_PLUGINS_FOLDER, 1);
    StdoutCapture capture;
    open();
    // Before any press, only Play shows; Stop and the plug-in area stay hidden.
    EXPECT_FALSE(screen->playButton->isHidden());
    EXPECT_TRUE(screen->stopButton->isHidden());
    EXPECT_TRUE(screen->pluginView->isHidden());
    // A reference to the manager's player, so later changes to its folder and file number affect
    // the player the buttons drive.
    const auto& player = screen->audioUnitManager->auEngine;
    // The editor's report comes after the wiring; wait for the manager's last line.
    waitFor([&] { return capture.text().find("WARNING: Audio unit is nil (yet?).") != std::string::npos; });
    // take() clears the capture, so the lines checked after each press are only those that press
    // produced.
    const auto startUp = splitLines(capture.take());
    // Empty strings stand for the blank lines around the process line. The process name and PID
    // come from the running test process.
    EXPECT_TRUE(inOrder(
        startUp,
        {
            "Info: Main view controller loaded.",
            "NOTE: WE ARE IN AUDIO UNIT RELEASE MODE. ENSURE THE STORYBOARD CONNECTIONS ARE VALID!",
            "AUExtensionManager: Loaded component has following properties.",
            "",
            "Process Name: " + ProcessInfo::processInfo()->processName() + " PID: " + std::to_string(getpid()),
            "",
            "AUExtension (",
            "type: aumf",
            "subtype: qBrp",
            "manufacturer: VKRN",
            "flags: 0x00000002",
            ")",
            "AUExtensionManager: Audio unit was found, making connections now ...",
            "AUEnginePlayer: A new audio unit will be connected.",
            "AUEnginePlayer: The audio unit reports MIDI output names. Assigning a handling block.",
            "AUEnginePlayer: Audio unit was attached.",
            "AUEnginePlayer::ERROR: There was a problem with the file processing format or the file is nil (yet).",
            "AUExtensionManager: Performed audio unit connection.",
            "ViewController: Loading the audio unit's interface...",
            "WARNING: Audio unit is nil (yet?).",
        }));
    // The folder lines come from the main thread while the search runs.
    EXPECT_TRUE(inOrder(startUp, {"Info: Main view controller loaded.",
                                  "ViewController: The app's documents path is: " + screen->documentsPath,
                                  "ViewController: The app's resources path is: " + screen->resourcesPath}));
    // A unit was instantiated, and the host gave it the context name checked next.
    ASSERT_TRUE(player->activeAVAudioUnit());
    EXPECT_EQ(player->activeAVAudioUnit()->auAudioUnit()->contextName(), "running in distribution host");
    EXPECT_EQ(screen->audioUnitManager->availableAudioUnits().size(), 1u);
    // The editor fills the plug-in area when the plug-in offers one.
    if (!screen->childViewControllers().empty()) {
        const auto& editor = screen->childViewControllers().front()->view();
        EXPECT_EQ(editor->superview(), screen->pluginView.get().get());
        EXPECT_FALSE(editor->translatesAutoresizingMaskIntoConstraints());
        // The editor uses Auto Layout, so it must carry at least four constraints, its own and the
        // plug-in area's together, to be pinned in place.
        EXPECT_EQ(editor->constraints().size() + screen->pluginView->constraints().size() >= 4, true);
    } else {
        EXPECT_TRUE(
            inOrder(startUp, {"ERROR: Something is wrong with the view controller and view of the audio unit."}));
    }

    // The unit button shows and hides the plug-in area.
    screen->buttonUnit->sendActionsForControlEvents(UIControl::touchUpInside);
    EXPECT_FALSE(screen->pluginView->isHidden());
    screen->buttonUnit->sendActionsForControlEvents(UIControl::touchUpInside);
    EXPECT_TRUE(screen->pluginView->isHidden());

    // Play: the first file wires the unit in between player and main mixer.
    player->resourceFolder = QBP_DEMO_AUDIO_DIR;
    // Fixes the file to demo 80 instead of a drawn one, so the expected path is known.
    player->drawFileNumber = [] { return 80; };
    const std::string file = std::string(QBP_DEMO_AUDIO_DIR) + "/80.m4a";
    // Play's press loads the file and rewires the graph with the unit in it. The draining runs the
    // main-queue lines this queues.
    screen->playButton->sendActionsForControlEvents(UIControl::touchUpInside);
    DispatchQueue::main().drain();
    // The unit is detached from both ends and then reconnected around the player; "2" and the path
    // are printed between those steps.
    EXPECT_TRUE(inOrder(splitLines(capture.take()),
                        {
                            "AUEnginePlayer: Audio file at '" + file + "' was selected for loading into the player.",
                            "AUEnginePlayer: Player was (temporarily) disconnecting from the main mixer.",
                            "AUEnginePlayer: Audio unit was (temporarily) disconnecting from the player.",
                            "2",
                            "AUEnginePlayer: Audio unit re-connecting to the player.",
                            "AUEnginePlayer: Audio unit re-connectingto the main mixer.",
                            file,
                            "AUEnginePlayer: Audio session was set active.",
                            "AUEnginePlayer: Audio engine starting.",
                        }));
    // Once playing, Play hides and Stop shows.
    EXPECT_TRUE(screen->playButton->isHidden());
    EXPECT_FALSE(screen->stopButton->isHidden());
    bool playerToUnit = false, unitToMixer = false;
    // Checks for both edges, player to unit and unit to main mixer, in any order among the
    // engine's connections.
    for (const auto& c : player->engine->connections()) {
        playerToUnit |= c.source == player->player() && c.destination == player->activeAVAudioUnit();
        unitToMixer |= c.source == player->activeAVAudioUnit() && c.destination == player->engine->mainMixerNode();
    }
    EXPECT_TRUE(playerToUnit && unitToMixer);

    // Stop only stops the engine and swaps the buttons back; the unit stays wired.
    screen->stopButton->sendActionsForControlEvents(UIControl::touchUpInside);
    DispatchQueue::main().drain();
    EXPECT_TRUE(inOrder(splitLines(capture.take()), {"AUEnginePlayer: Audio engine stopping."}));
    EXPECT_FALSE(screen->playButton->isHidden());
    EXPECT_TRUE(screen->stopButton->isHidden());

    // Disconnecting: the unit leaves, the player goes straight to the mixer.
    screen->audioUnitManager->cleanup();
    // An exact match here, with no other lines allowed, since cleanup runs on this thread and the
    // search has long ended.
    EXPECT_EQ(splitLines(capture.take()),
              (std::vector<std::string>{
                  "AUEnginePlayer::WARNING: Function connect() with argument 'nil' causes disconnection.",
                  "AUEnginePlayer: Audio unit was disconnecting and detaching.",
                  "AUEnginePlayer: Performed audio unit disconnection.",
                  "AUEnginePlayer: The audio unit was set to 'nil'."}));
    EXPECT_FALSE(player->activeAVAudioUnit());
}

TEST_F(MainScreen, KeepsTheEditorAreaAtFourToThree) {
    StdoutCapture capture;
    open();
    waitForSearch(capture);
    // With the search ended, the manager reports neither presets nor a current preset.
    EXPECT_TRUE(screen->audioUnitManager->presets().empty());
    EXPECT_FALSE(screen->audioUnitManager->currentPreset());

    // The 4:3 layout of the plug-in area.
    capture.take();
    // With no editor controller yet, the reset refuses and prints a single warning.
    screen->resetPluginView(1000, 600);
    EXPECT_EQ(capture.take(), "WARNING: Cannot reset the pluginview (yet).\n");
    // A plain controller is enough for the layout, because the test only reads its view's frame.
    screen->audioUnitViewController = std::make_shared<UIViewController>();
    struct Case {
        CGFloat screenW, screenH, w, h;
        CGRect area, editor;
    };
    // Each case: screen size, the w×h asked for, the expected area and editor frames. When w ≥ h
    // the area is w wide and w·0.75 high; when h > w it is h high and h/0.75 wide. The area is
    // centred on the view, and the editor fills it from its origin. Case one: 750 high on a 700
    // view gives y = (700−750)/2 = −25. Case three: y = (800−600)/2 = 100.
    const Case cases[] = {
        {1000, 700, 1000, 600, CGRectMake(0, -25, 1000, 750), CGRectMake(0, 0, 1000, 750)},
        {600, 1000, 600, 1000, CGRectMake(300 - 1000 / 0.75 / 2, 0, 1000 / 0.75, 1000),
         CGRectMake(0, 0, 1000 / 0.75, 1000)},
        {800, 800, 800, 800, CGRectMake(0, 100, 800, 600), CGRectMake(0, 0, 800, 600)},
    };
    for (const auto& c : cases) {
        // The view's frame is set first, since the area is centred on the view's size and not on
        // w×h.
        screen->view()->setFrame(CGRectMake(0, 0, c.screenW, c.screenH));
        screen->resetPluginView(c.w, c.h);
        EXPECT_TRUE(CGRectEqualToRect(screen->pluginView->frame(), c.area)) << c.w << "x" << c.h;
        EXPECT_TRUE(CGRectEqualToRect(screen->audioUnitView()->frame(), c.editor)) << c.w << "x" << c.h;
    }
}

TEST_F(MainScreen, FilePickerPrintsThePickedPathsInEitherForm) {
    StdoutCapture capture;
    open();
    waitForSearch(capture);
    // openFilePicker presents a document picker over the screen.
    screen->openFilePicker();
    auto picker = std::dynamic_pointer_cast<UIDocumentPickerViewController>(screen->presentedViewController());
    ASSERT_TRUE(picker);
    DispatchQueue::main().drain();
    capture.take();
    // A pick through the picker reaches the screen's plural delegate method. The singular method
    // is then called directly with another URL.
    picker->pickDocumentsAtURLs({URL::fileURLWithPath("/nowhere/songs.mid")});
    DispatchQueue::main().drain();
    screen->documentPickerDidPickDocumentAtURL(*picker, URL::fileURLWithPath("/nowhere/other.mid"));
    // The plural method prints the URL list and then each path; the singular one prints its path
    // only.
    EXPECT_EQ(capture.take(),
              "documentPicker: [file:///nowhere/songs.mid]\n"
              "documentPicker (didPickDocumentsAt): /nowhere/songs.mid\n"
              "documentPicker (didPickDocumentAt): /nowhere/other.mid\n");
}

TEST_F(MainScreen, ScreenAndPagesFollowTheWindowSize) {
    StdoutCapture capture;
    open();
    waitForSearch(capture);
    // Info presents a page, so the screen's plug-in area and the page's web view can both be
    // checked after each resize.
    screen->buttonInfo->sendActionsForControlEvents(UIControl::touchUpInside);
    auto page = std::dynamic_pointer_cast<HelpViewController>(screen->presentedViewController());
    ASSERT_TRUE(page);
    for (CGSize size : {CGSize{800, 500}, CGSize{1500, 950}, CGSize{1024, 768}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        // What the desktop window does on a resize.
        window->setFrame(CGRectMake(0, 0, size.width, size.height));
        // Only subviews that belong to a view controller take the window's bounds, as the desktop
        // window does.
        for (auto& v : window->subviews())
            if (v->viewController()) v->setFrame(window->bounds());
        window->layoutIfNeeded();
        // Both the plug-in area and the web view fill the window below a 56-point top bar.
        const CGRect below = CGRectMake(0, 56, size.width, size.height - 56);
        EXPECT_TRUE(CGRectEqualToRect(screen->pluginView->frame(), below));
        EXPECT_TRUE(CGRectEqualToRect(page->webView->frame(), below));
        // The line under the page, where the page naming an address puts its words.
        EXPECT_TRUE(CGRectEqualToRect(page->loadingLine->frame(), CGRectMake(32, 86, size.width - 64, 24)));
        // No subview may spill out of the screen's bounds at any of the sizes.
        for (const auto& view : screen->view()->subviews())
            EXPECT_TRUE(CGRectContainsRect(screen->view()->bounds(), view->frame()));
    }
}

TEST_F(MainScreen, HelpAndInformationPages) {
    StdoutCapture capture;
    open();
    waitForSearch(capture);
    capture.take();

    // Help: the browser first, then the page with the help folder, after the page that
    // names it is on show.
    screen->buttonHelp->sendActionsForControlEvents(UIControl::touchUpInside);
    // Help first sends the home page to the system's opener, then presents the ShowHelp page.
    EXPECT_EQ(opened, (std::vector<std::string>{kHomePageAddress}));
    auto page = std::dynamic_pointer_cast<HelpViewController>(screen->presentedViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->identifier, "ShowHelp");
    // The page first loads its bundled HTML with no base; the help folder address is only loaded
    // after that navigation finishes.
    EXPECT_EQ(loads, (std::vector<std::string>{"html "}));
    page->webView->navigationFinished();
    DispatchQueue::main().drain();
    EXPECT_EQ(loads, (std::vector<std::string>{"html ", kHelpFolderAddress}));
    // The line under the page names the address until the address's own page has loaded;
    // a page from the web is shown as a browser shows it, white where it sets no colour.
    EXPECT_EQ(page->loadingLine->text(), helpLoadingLine(kHelpFolderAddress, 1));
    // While the bundled page is shown, the web view has no background colour of its own.
    EXPECT_FALSE(page->webView->backgroundColor());
    // A commit of the help address, followed by its finish, is the point at which the address's
    // own page counts as loaded.
    page->webView->beginNavigation();
    page->webView->navigationCommitted(URL::URLWithString(kHelpFolderAddress), "<p>Help</p>");
    page->webView->navigationFinished();
    EXPECT_EQ(page->loadingLine->text(), "");
    ASSERT_TRUE(page->webView->backgroundColor());
    EXPECT_EQ(*page->webView->backgroundColor(), *UIColor::whiteColor());
    // Exit dismisses the page, which the next drain completes.
    page->buttonExit->sendActionsForControlEvents(UIControl::touchUpInside);
    DispatchQueue::main().drain();
    EXPECT_FALSE(screen->presentedViewController());

    // Info: the home page.
    loads.clear();
    screen->buttonInfo->sendActionsForControlEvents(UIControl::touchUpInside);
    page = std::dynamic_pointer_cast<HelpViewController>(screen->presentedViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->identifier, "ShowInfo");
    page->webView->navigationFinished();
    DispatchQueue::main().drain();
    EXPECT_EQ(loads, (std::vector<std::string>{"html ", kHomePageAddress}));
    // The presenting segue's identifier is printed for each page, in the order the pages were
    // opened.
    EXPECT_TRUE(inOrder(splitLines(capture.take()), {"ShowHelp", "ShowInfo"}));

    // What the page lets through.
    auto& web = *page->webView.get();
    // Set so the page can tell its own file URL from any other among the actions below.
    page->helpPagePath = "/opt/app/Resources/help.html";
    struct Case {
        const char* url;
        bool shown;
    };
    // Every response says text/html, so the answers differ only by the URL. A path ending in "/"
    // or in .pdf or .html, in any letter case, is shown; .htm, .zip and .png are cancelled.
    const Case responses[] = {
        {"https://quoltbrin.example.com/help/", true},      {"https://quoltbrin.example.com/manual.pdf", true},
        {"https://quoltbrin.example.com/Guide.PDF", true},  {"https://quoltbrin.example.com/index.Html", true},
        {"https://quoltbrin.example.com/index.htm", false}, {"https://quoltbrin.example.com/setup.zip", false},
        {"https://quoltbrin.example.com/image.png", false},
    };
    for (const auto& c : responses) {
        std::optional<WKNavigationResponsePolicy> answer;
        WKNavigationResponse response(std::make_shared<URLResponse>(URL::URLWithString(c.url), "text/html", 0), true,
                                      true);
        page->decidePolicyForNavigationResponse(web, response,
                                                WKNavigationResponseDecisionHandler([&](auto p) { answer = p; }));
        EXPECT_EQ(answer, c.shown ? WKNavigationResponsePolicy::allow : WKNavigationResponsePolicy::cancel) << c.url;
        // Each decision prints two lines: the label, then the response's URL.
        EXPECT_EQ(splitLines(capture.take()), (std::vector<std::string>{"navigationResponse: ", c.url}));
    }
    // Links to https and http, the page's own file and about:blank are allowed. Any other file, a
    // script URL and ftp are cancelled.
    const Case actions[] = {
        {"https://quoltbrin.example.com/help/", true},
        {"http://example.org/a", true},
        {"file:///opt/app/Resources/help.html", true},
        {"about:blank", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/x", false},
    };
    for (const auto& c : actions) {
        std::optional<WKNavigationActionPolicy> answer;
        WKNavigationAction action(URLRequest(*URL::URLWithString(c.url)), WKNavigationType::linkActivated, true);
        page->decidePolicyForNavigationAction(web, action,
                                              WKNavigationActionDecisionHandler([&](auto p) { answer = p; }));
        EXPECT_EQ(answer, c.shown ? WKNavigationActionPolicy::allow : WKNavigationActionPolicy::cancel) << c.url;
        // Action decisions print as well; the output is discarded, since only the answers are
        // checked here.
        capture.take();
    }
    // No URL: answered, with a cancel.
    std::optional<WKNavigationActionPolicy> none;
    // An action with no request must still get an answer from its handler, and that answer is
    // cancel.
    page->decidePolicyForNavigationAction(web, WKNavigationAction(std::nullopt, WKNavigationType::other, true),
                                          WKNavigationActionDecisionHandler([&](auto p) { none = p; }));
    EXPECT_EQ(none, WKNavigationActionPolicy::cancel);
    // New windows open nothing.
    EXPECT_FALSE(
        page->createWebViewWithConfiguration(web, {},
                                             WKNavigationAction(URLRequest(*URL::URLWithString("https://x.example/")),
                                                                WKNavigationType::linkActivated, false),
                                             {}));
    // Asked for a new window, the page returns no web view and prints the label and the address.
    EXPECT_TRUE(inOrder(splitLines(capture.take()), {"createWebViewWith:", "https://x.example/"}));
}

// A page made in code has no outlets; asked about an action, it decides from the web view
// it is handed, which may show the app's own page or anything else.
TEST(HelpPageWithoutStoryboard, AnswersEachActionFromTheWebViewItIsHanded) {
    StdoutCapture capture;
    // A page made in code has no outlets, so its decisions rest only on the web view passed in.
    auto page = std::make_shared<HelpViewController>();
    page->helpPagePath = "/opt/app/Resources/help.html";
    struct Case {
        const char* name;
        bool showsHelpPage;  // the web view handed in shows the app's own page
        std::optional<std::string> url;
        bool mainFrame;
        WKNavigationActionPolicy answer;
    } cases[] = {
        {"web link, main frame", false, "https://quoltbrin.example.com/help/", true, WKNavigationActionPolicy::allow},
        {"web link, new frame", false, "http://example.org/a", false, WKNavigationActionPolicy::allow},
        {"ftp", false, "ftp://example.org/x", true, WKNavigationActionPolicy::cancel},
        {"javascript", false, "javascript:alert(1)", true, WKNavigationActionPolicy::cancel},
        {"no address", false, std::nullopt, true, WKNavigationActionPolicy::cancel},
        // Goes the way of the page's own loads, so it is not allowed as it stands.
        {"web link on the app's page, main frame", true, "https://quoltbrin.example.com/help/", true,
         WKNavigationActionPolicy::cancel},
        {"web link on the app's page, new frame", true, "http://example.org/a", false, WKNavigationActionPolicy::allow},
        {"ftp on the app's page", true, "ftp://example.org/x", true, WKNavigationActionPolicy::cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh web view for each case, so one case's commit does not change what the next is
        // handed.
        auto web = std::make_shared<WKWebView>();
        // A commit of the page's own file URL makes the handed web view show the app's page.
        if (c.showsHelpPage) web->navigationCommitted(URL::fileURLWithPath(page->helpPagePath), "<p>Help</p>");
        std::optional<URLRequest> request;
        if (c.url) request.emplace(*URL::URLWithString(*c.url));
        std::optional<WKNavigationActionPolicy> answer;
        page->decidePolicyForNavigationAction(*web,
                                              WKNavigationAction(request, WKNavigationType::linkActivated, c.mainFrame),
                                              WKNavigationActionDecisionHandler([&](auto p) { answer = p; }));
        EXPECT_EQ(answer, c.answer);
        // The label is always printed; the address follows only when the action has one.
        std::vector<std::string> said{"navigationAction: "};
        if (c.url) said.push_back(*c.url);
        EXPECT_EQ(splitLines(capture.take()), said);
    }
    // The link on the app's page queued a load, at which a page with no outlets stops as
    // any load does; the page is gone before the main queue would run it.
    page.reset();
    DispatchQueue::main().drain();
}

TEST_F(MainScreen, EscapeLeavesAPageAsExitDoes) {
    StdoutCapture capture;
    open();
    waitForSearch(capture);
    for (const char* which : {"ShowHelp", "ShowInfo"}) {
        SCOPED_TRACE(which);
        (std::string(which) == "ShowHelp" ? screen->buttonHelp : screen->buttonInfo)
            ->sendActionsForControlEvents(UIControl::touchUpInside);
        DispatchQueue::main().drain();
        ASSERT_TRUE(std::dynamic_pointer_cast<HelpViewController>(screen->presentedViewController()));
        // The press goes through the window, as a hardware key would, and not to the page
        // directly.
        window->sendPresses({UIPress{{UIKeyboardHIDUsage::keyboardEscape, "", 0}}});
        DispatchQueue::main().drain();
        EXPECT_FALSE(screen->presentedViewController());
    }
}

TEST_F(MainScreen, PagesThatCannotLoadShowTheBundledHelpPage) {
    StdoutCapture capture;
    open();
    waitForSearch(capture);
    // The description appears, in parentheses, in the printed line checked below.
    const NSError unresolved("WebKitNetworkError", 2, {{NSLocalizedDescriptionKey, "Error resolving host"}});
    TempFolder resources;
    // The page falls back to this file; it holds the bundled help page for this test.
    const std::string help = resources.write("help.html", "<p>Help</p>").string();
    // A failure before the page committed and one after it must both lead to the same fallback.
    for (bool provisional : {true, false}) {
        SCOPED_TRACE(provisional ? "before the page came" : "after it came");
        screen->buttonInfo->sendActionsForControlEvents(UIControl::touchUpInside);
        auto page = std::dynamic_pointer_cast<HelpViewController>(screen->presentedViewController());
        ASSERT_TRUE(page);
        page->helpPagePath = help;
        loads.clear();
        capture.take();
        // The fallback loads the file as HTML with the file's URL as base, which the recording
        // engine stores as "html " and that URL.
        page->webView->navigationFailed(unresolved, provisional);
        DispatchQueue::main().drain();
        EXPECT_EQ(loads, (std::vector<std::string>{"html " + URL::fileURLWithPath(help).absoluteString()}));
        EXPECT_EQ(splitLines(capture.take()),
                  (std::vector<std::string>{"HelpViewController: the page could not be loaded (Error resolving host); "
                                            "showing the help page from the app's resources."}));
        // The bundled page failing too ends there.
        page->webView->navigationFailed(unresolved, provisional);
        DispatchQueue::main().drain();
        EXPECT_EQ(loads.size(), 1u);
        // Exit, so that the next round presents a fresh page.
        page->buttonExit->sendActionsForControlEvents(UIControl::touchUpInside);
        DispatchQueue::main().drain();
    }
}

// With no network, a link of the bundled page fails as the maker's page did: the bundled
// page comes again, saying at its top which page could not be loaded and why.
TEST_F(MainScreen, AFailedPageIsNamedWithItsReasonOnTheBundledPage) {
    StdoutCapture capture;
    // Pages load in the headless engine; web addresses fail as an unknown host does.
    WKWebView::setEngineFactory([](WKWebView& view) {
        view.setFetcher([](const URLRequest& request, WKFetchReply reply) {
            reply(nullptr, {},
                  NSError::errorWithDomain(NSURLErrorDomain, -1003,
                                           {{NSLocalizedDescriptionKey,
                                             "Error resolving \"quoltbrin.example.com\": Name or service not known"},
                                            {NSURLErrorFailingURLStringErrorKey, request.url.absoluteString()}}));
        });
        return nullptr;
    });
    open();
    waitForSearch(capture);
    TempFolder resources;
    // The bundled page links to the help folder, so its link can be clicked in the second step.
    const std::string help = resources
                                 .write("help.html", "<html><body class=\"page\">\n<p>More on the <a href=\"" +
                                                         kHelpFolderAddress + "\">help pages</a>.</p></body></html>")
                                 .string();
    const std::string reason =
        "could not be loaded (Error resolving \"quoltbrin.example.com\": Name or service not known)";
    // In the page, the quotes of the reason are escaped as &quot;; the printed line keeps them as
    // they are.
    const std::string shownReason =
        "could not be loaded (Error resolving &quot;quoltbrin.example.com&quot;: Name or service not known)";
    screen->buttonInfo->sendActionsForControlEvents(UIControl::touchUpInside);
    auto page = std::dynamic_pointer_cast<HelpViewController>(screen->presentedViewController());
    ASSERT_TRUE(page);
    page->helpPagePath = help;
    auto& web = *page->webView.get();
    struct Step {
        const char* what;
        std::string failed;
    } steps[] = {{"the maker's page", kHomePageAddress}, {"the page of the link", kHelpFolderAddress}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // The first step needs no click, since presenting Info starts the home page's load. The
        // second step clicks the link on the bundled page.
        if (step.failed == kHelpFolderAddress) web.activateLink(*URL::URLWithString(kHelpFolderAddress), false);
        // The fetch fails and the fallback is shown through the main queue, so the test waits for
        // the notice instead of draining once.
        waitFor([&] { return web.content().find("The page " + step.failed + " ") != std::string::npos; });
        // The alert paragraph sits just after the body's opening tag, on a line of its own; the
        // rest of the bundled page follows unchanged.
        EXPECT_EQ(web.content(), "<html><body class=\"page\">\n<p role=\"alert\">The page " + step.failed + " " +
                                     shownReason + ".</p>\n\n<p>More on the <a href=\"" + kHelpFolderAddress +
                                     "\">help pages</a>.</p></body></html>");
        EXPECT_NE(capture.take().find("HelpViewController: the page " + reason +
                                      "; showing the help page from the app's resources."),
                  std::string::npos);
    }
}

// Offline, a page names the address it loads at once, while that address is still being
// tried, and the bundled page that follows says which try failed: every press and every
// click of its link has an answer of its own on the page.
TEST_F(MainScreen, APageNamesWhatItLoadsAtOnceAndEachFailedTryReadsAnew) {
    StdoutCapture capture;
    // Web addresses wait until the test lets them fail, as an unknown host does at last.
    std::vector<std::pair<std::string, WKFetchReply>> waiting;
    // Each request is parked with its reply, so the test decides when and how each address fails.
    WKWebView::setEngineFactory([&waiting](WKWebView& view) {
        view.setFetcher([&waiting](const URLRequest& request, WKFetchReply reply) {
            waiting.emplace_back(request.url.absoluteString(), std::move(reply));
        });
        return nullptr;
    });
    open();
    waitForSearch(capture);
    // No time passes on the run loop's clock: what the page shows, it shows at once.
    RunLoop::main().setClock(std::make_shared<ManualClock>());
    // Restores the system clock when the test ends, including when an ASSERT returns early.
    struct RestoreClock {
        ~RestoreClock() { RunLoop::main().setClock(std::make_shared<SystemClock>()); }
    } restore;
    TempFolder resources;
    const std::string help = resources
                                 .write("help.html", "<html><body>\n<p>More on the <a href=\"" + kHelpFolderAddress +
                                                         "\">help pages</a>.</p></body></html>")
                                 .string();
    const std::string reason =
        "could not be loaded (Error resolving &quot;quoltbrin.example.com&quot;: Name or "
        "service not known)";
    struct Try {
        std::string address;
        int number;  // of the tries of this address on this page
    };
    struct Case {
        const char* name;
        UIButton* opener;
        std::vector<Try> tries;  // the page's own, then its link's, twice
    } cases[] = {
        {"Help",
         screen->buttonHelp.get().get(),
         {{kHelpFolderAddress, 1}, {kHelpFolderAddress, 2}, {kHelpFolderAddress, 3}}},
        {"Info",
         screen->buttonInfo.get().get(),
         {{kHomePageAddress, 1}, {kHelpFolderAddress, 1}, {kHelpFolderAddress, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.opener->sendActionsForControlEvents(UIControl::touchUpInside);
        auto page = std::dynamic_pointer_cast<HelpViewController>(screen->presentedViewController());
        ASSERT_TRUE(page);
        page->helpPagePath = help;
        auto& web = *page->webView.get();
        std::string before;
        for (const Try& t : c.tries) {
            SCOPED_TRACE(t.address + " try " + std::to_string(t.number));
            // The first try is the page's own load; each later one is a click on the bundled
            // page's link.
            if (!before.empty()) web.activateLink(*URL::URLWithString(kHelpFolderAddress), false);
            DispatchQueue::main().drain();
            // The address, in words, while it is still being tried: on a page, and drawn
            // under the web view for the moment its engine has yet to show one.
            const std::string loading =
                "Loading " + t.address + " …" + (t.number > 1 ? " (try " + std::to_string(t.number) + ")" : "");
            EXPECT_NE(web.content().find(loading), std::string::npos) << web.content();
            EXPECT_EQ(page->loadingLine->text(), loading);
            // Exactly one fetch is pending at each try; a second would mean the page loaded twice.
            ASSERT_EQ(waiting.size(), 1u);
            EXPECT_EQ(waiting.front().first, t.address);
            // The reply is taken out and the list cleared before it runs, so the next check sees
            // only fetches made after this failure.
            auto reply = std::move(waiting.front().second);
            waiting.clear();
            reply(nullptr, {},
                  NSError::errorWithDomain(NSURLErrorDomain, -1003,
                                           {{NSLocalizedDescriptionKey,
                                             "Error resolving \"quoltbrin.example.com\": Name or service not known"},
                                            {NSURLErrorFailingURLStringErrorKey, t.address}}));
            DispatchQueue::main().drain();
            // The first failure of an address reads as it always did; a later one says which try it was.
            const std::string notice = "<p role=\"alert\">The page " + t.address + " " + reason + "." +
                                       (t.number > 1 ? " Try " + std::to_string(t.number) + " failed too." : "") +
                                       "</p>";
            EXPECT_NE(web.content().find(notice), std::string::npos) << web.content();
            // Gone once the bundled page is shown in the address's place; the app's own page
            // brings its own colour.
            EXPECT_EQ(page->loadingLine->text(), "");
            EXPECT_FALSE(web.backgroundColor());
            // Each failed try must change the page, even when the same address fails again.
            EXPECT_NE(web.content(), before);
            before = web.content();
        }
        // Exit, so that the next case opens its page on a screen with nothing presented.
        page->buttonExit->sendActionsForControlEvents(UIControl::touchUpInside);
        DispatchQueue::main().drain();
        ASSERT_FALSE(screen->presentedViewController());
    }
}

TEST_F(MainScreen, GoesWithItsOwnersThoughItsManagerAndPlayerReportToIt) {
    StdoutCapture capture;
    open();
    waitForSearch(capture);
    // The search's last work on another thread has let go of the manager.
    waitFor([&] { return screen->audioUnitManager.use_count() == 1; });
    const std::weak_ptr<ViewController> gone = screen;
    const std::weak_ptr<AUExtensionManager> manager = screen->audioUnitManager;
    // Cleanup, then the release of the screen and the window, must leave nothing holding either
    // the screen or the manager, although the manager and its player report to the screen.
    screen->audioUnitManager->cleanup();
    screen.reset();
    window.reset();
    DispatchQueue::main().drain();
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(manager.expired());
}

// A sound file that fails is shown at once in an alert with the file, the reason and OK,
// over the screen or over the page it shows.
TEST_F(MainScreen, ASoundFileThatFailsIsShownInAnAlert) {
    StdoutCapture capture;
    open();
    waitForSearch(capture);
    capture.take();
    // "the file is removed" is the outcome the test passes in; in the message it begins with a
    // capital, and "the sound plays on" follows it.
    const std::string message =
        "Could not write /run/take.wav: File too large. The file is removed; the sound plays on.";
    struct Case {
        const char* name;
        bool pageShown;
    };
    for (const Case& c : {Case{"over the screen", false}, Case{"over the help page", true}}) {
        SCOPED_TRACE(c.name);
        // The alert goes over whatever is on top: the screen, or the page it presents.
        UIViewController* presenter = screen.get();
        if (c.pageShown) {
            screen->buttonHelp->sendActionsForControlEvents(UIControl::touchUpInside);
            presenter = screen->presentedViewController().get();
            ASSERT_TRUE(dynamic_cast<HelpViewController*>(presenter));
        }
        capture.take();
        // Called directly, as the player's delegate would call it; the alert must be presented
        // before the call returns.
        screen->onOutputFailed("/run/take.wav", "File too large", "the file is removed");
        auto alert = std::dynamic_pointer_cast<UIAlertController>(presenter->presentedViewController());
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, "The sound file is not written");
        EXPECT_EQ(alert->message(), message);
        ASSERT_EQ(alert->actions().size(), 1u);
        EXPECT_EQ(alert->actions()[0]->title(), "OK");
        // The alert's printed line only appears once the main queue runs.
        DispatchQueue::main().drain();
        EXPECT_EQ(capture.take(), "Alert: The sound file is not written : " + message + "\n");
        // OK dismisses the alert and leaves its presenter with nothing presented.
        alert->triggerAction(0);
        DispatchQueue::main().drain();
        EXPECT_FALSE(presenter->presentedViewController());
        // The page, if one was shown, is closed here, so the next case starts from the bare
        // screen.
        if (c.pageShown) screen->dismissViewControllerAnimated(false, nullptr);
        DispatchQueue::main().drain();
        EXPECT_FALSE(screen->presentedViewController());
    }
}
