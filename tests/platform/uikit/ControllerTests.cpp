/*
 * Tests the controller layer of the UIKit-style toolkit: view controller lifecycle callbacks,
 * storyboard scenes with outlets, actions and segues, child controllers, table views with cell
 * reuse, alerts, document pickers, URL opening, the application main loop and form-sheet layout.
 * Test controllers and delegates subclass the toolkit types so that each callback appends a line
 * to a shared journal or log, and the tests compare these against expected sequences. Several
 * steps finish only after DispatchQueue::main().drain(), so the tests call it between triggering
 * an action and checking what followed. Death tests check that unknown outlets, segues,
 * storyboards or cell identifiers end the program with a named message.
 */
#include <gtest/gtest.h>

#include "dispatch/Dispatch.h"
#include "uikit/UIKit.h"
#include "uikit/UIWindowDrawing.h"

namespace {

// Ordered record of lifecycle, segue and action calls made by Recorder, Editor and the scene's
// slider action. Every test in this file shares it, so each test clears it before the step whose
// calls it checks.
std::vector<std::string> journal;

// Appends "<name> <callback>" to journal from each lifecycle override, so a test can compare the
// exact order in which the toolkit calls them.
class Recorder : public UIViewController {
public:
    explicit Recorder(std::string name) : name_(std::move(name)) {}
    void viewDidLoad() override { journal.push_back(name_ + " viewDidLoad"); }
    void viewWillAppear(bool) override { journal.push_back(name_ + " viewWillAppear"); }
    void viewDidAppear(bool) override { journal.push_back(name_ + " viewDidAppear"); }
    void viewWillDisappear(bool) override { journal.push_back(name_ + " viewWillDisappear"); }
    void viewDidDisappear(bool) override { journal.push_back(name_ + " viewDidDisappear"); }
    void viewDidLayoutSubviews() override { journal.push_back(name_ + " viewDidLayoutSubviews"); }
    // Logs the segue identifier and whether the destination's view is already loaded when prepare
    // runs. The lifecycle test expects "not loaded", which shows that prepare comes before the
    // destination's viewDidLoad.
    void prepareForSegue(UIStoryboardSegue& segue, UIResponder*) override {
        journal.push_back(name_ + " prepare " + segue.identifier() +
                          (segue.destinationViewController()->isViewLoaded() ? " loaded" : " not loaded"));
    }

protected:
    std::string name_;
};

// A controller with outlets and an action, made by a scene builder.
class Editor : public Recorder {
public:
    // Registers the action under the name that the scene builder later binds to the slider with
    // connectAction. The sender is cast to UISlider because only that slider's valueChanged event
    // is bound to this action.
    Editor() : Recorder("editor") {
        registerAction("onBrightnessSlider:", [this](UIControl* sender) {
            journal.push_back("slider " + std::to_string(static_cast<UISlider*>(sender)->value()));
        });
    }
    // Each outlet enrolls itself with this controller by name as it is constructed, and that is
    // how connectOutlet finds it. Using an outlet that was never connected stops the program, as
    // the Unwired death test shows.
    UIOutlet<UIView> mainView{this, "mainView"};
    UIOutlet<UISlider> brightnessSlider{this, "brightnessSlider"};
};

// Registers the scenes of the Test, Broken and Unwired storyboards only once per process, because
// several tests call this and the registry is global.
void registerScenes() {
    static bool done = false;
    if (done) return;
    done = true;
    // The Test storyboard's Editor builds a 400x300 root that holds a 400x250 panel above a
    // 50-high slider at y 250. It connects both outlets and the slider's action, then adds the
    // showPresets segue to the Browser scene.
    UIStoryboard::registerScene(
        "Test", "Editor",
        [](UIStoryboard& board) {
            auto editor = std::make_shared<Editor>();
            editor->setViewBuilder([](UIViewController& vc) {
                auto root = std::make_shared<UIView>(CGRectMake(0, 0, 400, 300));
                auto panel = std::make_shared<UIView>(CGRectMake(0, 0, 400, 250));
                auto slider = std::make_shared<UISlider>(CGRectMake(0, 250, 400, 50));
                root->addSubview(panel);
                root->addSubview(slider);
                // Outlets are connected by their declared names. The panel, not the root, becomes
                // mainView, which is why the test reads a height of 250.
                UIStoryboard::connectOutlet(vc, "mainView", panel);
                UIStoryboard::connectOutlet(vc, "brightnessSlider", slider);
                UIStoryboard::connectAction(*slider, vc, "onBrightnessSlider:", UIControl::valueChanged);
                return root;
            });
            board.addSegue(*editor, "showPresets", "Browser");
            return editor;
        },
        true);
    // Browser, the segue's destination, is a plain Recorder named "browser", so its callbacks
    // appear in the journal under that name.
    UIStoryboard::registerScene("Test", "Browser", [](UIStoryboard&) { return std::make_shared<Recorder>("browser"); });
    // Broken connects an outlet name that Editor does not declare, so loading its view is expected
    // to stop the program with "no outlet".
    UIStoryboard::registerScene(
        "Broken", "Editor",
        [](UIStoryboard&) {
            auto editor = std::make_shared<Editor>();
            editor->setViewBuilder([](UIViewController& vc) {
                auto root = std::make_shared<UIView>();
                UIStoryboard::connectOutlet(vc, "mainVeiw", root);
                return root;
            });
            return editor;
        },
        true);
    // Unwired has no view builder and adds no segues. Both outlets stay unconnected and
    // showPresets stays unknown, which the death tests rely on.
    UIStoryboard::registerScene(
        "Unwired", "Editor", [](UIStoryboard&) { return std::make_shared<Editor>(); }, true);
}

}  // namespace

TEST(UIViewController, LifecycleSegueAndPresentationOrder) {
    registerScenes();
    journal.clear();
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 300));
    auto editor =
        std::static_pointer_cast<Editor>(UIStoryboard::storyboardWithName("Test")->instantiateInitialViewController());
    window->setRootViewController(editor);
    window->makeKeyAndVisible();
    // Showing the root controller runs viewDidLoad, then the two appear callbacks, then one layout
    // pass, in exactly this order.
    EXPECT_EQ(journal, (std::vector<std::string>{"editor viewDidLoad", "editor viewWillAppear", "editor viewDidAppear",
                                                 "editor viewDidLayoutSubviews"}));
    // mainView was connected to the 400x250 panel, not to the 400x300 root.
    EXPECT_EQ(editor->mainView->frame().size.height, 250);

    // The action bound by its identifier runs from the slider's events.
    journal.clear();
    // Touches the slider, which spans y 250 to 300, at x 100 without moving. The expected value of
    // 0.25 matches 100 of its 400 points, and the value reaches the action through valueChanged.
    UIWindowSendTouchSequence(*window, {100, 270}, {});
    EXPECT_EQ(journal, (std::vector<std::string>{"slider 0.250000"}));

    // prepare runs before the destination's view loads; then it appears.
    journal.clear();
    // The segue presents Browser from editor, and editor is also passed as the sender given to
    // prepareForSegue.
    editor->performSegueWithIdentifier("showPresets", editor.get());
    EXPECT_EQ(journal, (std::vector<std::string>{"editor prepare showPresets not loaded", "browser viewDidLoad",
                                                 "browser viewWillAppear", "browser viewDidAppear"}));
    auto browser = editor->presentedViewController();
    ASSERT_TRUE(browser);
    // The presented controller records editor as its presenter, and its view is placed in the same
    // window as editor's.
    EXPECT_EQ(browser->presentingViewController(), editor.get());
    EXPECT_EQ(browser->view()->window(), window.get());

    // The completion runs strictly after the dismissal.
    journal.clear();
    bool done = false;
    // An animated dismissal defers both disappear callbacks and the completion to the main queue.
    // The completion's log line also checks that presentedViewController is already cleared by the
    // time it runs.
    browser->dismissViewControllerAnimated(true, [&] {
        journal.push_back(std::string("completion, presented: ") + (editor->presentedViewController() ? "yes" : "no"));
        done = true;
    });
    // Nothing has run yet; the completion waits for the drain below.
    EXPECT_FALSE(done);
    DispatchQueue::main().drain();
    EXPECT_EQ(journal, (std::vector<std::string>{"browser viewWillDisappear", "browser viewDidDisappear",
                                                 "completion, presented: no"}));
    // Once the drain has run, the browser's view has been removed from the hierarchy.
    EXPECT_FALSE(browser->view()->superview());
}

TEST(UIViewController, ChildControllers) {
    auto parent = std::make_shared<UIViewController>();
    auto child = std::make_shared<UIViewController>();
    // Adding a child sets its back-pointer and adds it to the parent's list. Removing it undoes
    // both, which leaves the list empty.
    parent->addChildViewController(child);
    EXPECT_EQ(child->parentViewController(), parent.get());
    EXPECT_EQ(parent->childViewControllers().size(), 1u);
    child->removeFromParentViewController();
    EXPECT_EQ(child->parentViewController(), nullptr);
    EXPECT_TRUE(parent->childViewControllers().empty());
}

TEST(UIStoryboardDeathTest, MissingOutletsAndSceneErrorsStopTheProgram) {
    registerScenes();
    // Loading the view runs the Broken builder, and its unknown outlet name ends the process
    // inside EXPECT_DEATH's child.
    EXPECT_DEATH(UIStoryboard::storyboardWithName("Broken")->instantiateInitialViewController()->view(),
                 "no outlet \"mainVeiw\"");
    auto unwired = std::static_pointer_cast<Editor>(
        UIStoryboard::storyboardWithName("Unwired")->instantiateInitialViewController());
    // The outlet was never connected, so dereferencing it stops the program instead of returning
    // null.
    EXPECT_DEATH(unwired->mainView->setNeedsDisplay(), "outlet \"mainView\" is not connected");
    // Unwired added no segues, so every identifier is unknown to it.
    EXPECT_DEATH(unwired->performSegueWithIdentifier("showPresets", nullptr), "no segue");
    // Looking up a storyboard that has no registered scenes stops the program at once.
    EXPECT_DEATH(UIStoryboard::storyboardWithName("Nowhere"), "no storyboard named \"Nowhere\"");
}

namespace {

// Outlets that enter the controller's table by being declared.
class Wired : public UIViewController {
public:
    UIOutlet<UIView> panel{this, "panel"};
    UIOutlet<UISlider> slider{this, "slider"};
    // tap holds a gesture recognizer rather than a view; the death test below shows that a plain
    // UIView is refused for it.
    UIOutlet<UITapGestureRecognizer> tap{this, "tap"};
};

// Declares two outlets under the same name; constructing this controller is expected to stop the
// program with "two outlets".
class TwiceNamed : public UIViewController {
public:
    UIOutlet<UIView> first{this, "panel"};
    UIOutlet<UIView> second{this, "panel"};
};

}  // namespace

TEST(UIOutlet, ADeclaredOutletConnectsByItsNameOrByMember) {
    auto controller = std::make_shared<Wired>();
    auto panel = std::make_shared<UIView>();
    auto slider = std::make_shared<UISlider>();
    auto tap = std::make_shared<UITapGestureRecognizer>();
    // Connecting by name and connecting by member pointer reach the same outlet; the member form
    // is used here for slider and tap.
    UIStoryboard::connectOutlet(*controller, "panel", panel);
    UIStoryboard::connectOutlet(*controller, &Wired::slider, slider);
    UIStoryboard::connectOutlet(*controller, &Wired::tap, tap);
    EXPECT_EQ(controller->panel.get(), panel);
    EXPECT_EQ(controller->slider.get(), slider);
    EXPECT_EQ(controller->tap.get(), tap);
    EXPECT_EQ(controller->slider.name(), "slider");
    // A slider is a view: the panel outlet holds it too; an empty view disconnects.
    UIStoryboard::connectOutlet(*controller, "panel", slider);
    EXPECT_EQ(controller->panel.get(), slider);
    // Connecting nullptr empties the outlet, which then tests false.
    UIStoryboard::connectOutlet(*controller, "panel", nullptr);
    EXPECT_FALSE(controller->panel);
}

TEST(UIOutletDeathTest, WrongKindOfViewOrATwiceDeclaredNameStops) {
    auto controller = std::make_shared<Wired>();
    // An outlet typed UISlider refuses a plain UIView. This is the reverse of the case above,
    // where a slider fits in a UIView outlet.
    EXPECT_DEATH(UIStoryboard::connectOutlet(*controller, "slider", std::make_shared<UIView>()),
                 "the outlet \"slider\" cannot hold this kind of view");
    EXPECT_DEATH(UIStoryboard::connectOutlet(*controller, "tap", std::make_shared<UIView>()),
                 "the outlet \"tap\" cannot hold this kind of view");
    EXPECT_DEATH(std::make_shared<TwiceNamed>(), "the controller has two outlets \"panel\"");
}

namespace {

// Serves items as rows and refuses to edit row 0. On commit it removes the item, and it logs each
// cell it hands out and each highlight or selection event.
class Rows : public UITableViewDataSource, public UITableViewDelegate {
public:
    std::vector<std::string> items{"a", "b", "c", "d", "e"};
    std::vector<std::string> log;
    int64_t numberOfRowsInSection(UITableView&, int64_t) override { return int64_t(items.size()); }
    // Logs the text and y origin that a dequeued cell carries before it is filled in, which shows
    // whether the cell is new or recycled.
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, NSIndexPath path) override {
        auto cell = table.dequeueReusableCellWithIdentifier("Row", path);
        log.push_back("cell " + std::to_string(path.row) + " was '" + cell->textLabel()->text() + "' at " +
                      CGFormatNumber(cell->frame().origin.y));
        cell->textLabel()->setText(items[size_t(path.row)]);
        return cell;
    }
    bool canEditRowAtIndexPath(UITableView&, NSIndexPath path) override { return path.row != 0; }
    // The model must shrink before deleteRowsAtIndexPaths is called, because the table checks the
    // new row count against the data source. The invalid-update death test shows what happens
    // otherwise.
    void commitEditingStyle(UITableView& table, UITableViewCellEditingStyle, NSIndexPath path) override {
        log.push_back("commit " + std::to_string(path.row));
        items.erase(items.begin() + path.row);
        table.deleteRowsAtIndexPaths({path}, 0);
    }
    void didSelectRowAtIndexPath(UITableView&, NSIndexPath path) override {
        log.push_back("select " + std::to_string(path.row));
    }
    void didHighlightRowAtIndexPath(UITableView&, NSIndexPath path) override {
        log.push_back("highlight " + std::to_string(path.row));
    }
    void didUnhighlightRowAtIndexPath(UITableView&, NSIndexPath path) override {
        log.push_back("unhighlight " + std::to_string(path.row));
    }
};

}  // namespace

TEST(UITableView, ReloadRecyclesCellsDeleteCommitsAndTapSelects) {
    auto rows = std::make_shared<Rows>();
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 200));
    auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 100));
    window->addSubview(table);
    table->registerCell("Row", [](const std::string& id) {
        return std::make_shared<UITableViewCell>(UITableViewCellStyle::defaultStyle, id);
    });
    table->dataSource = rows;
    table->delegate = rows;
    // With a 100-high table and 40-high rows, rows start at 0, 40 and 80. So three rows are
    // visible, and rows 3 and 4 are never asked for.
    table->rowHeight = 40;
    table->reloadData();
    // Every cell on the first reload is new, empty and at y 0.
    EXPECT_EQ(rows->log, (std::vector<std::string>{"cell 0 was '' at 0", "cell 1 was '' at 0", "cell 2 was '' at 0"}));
    EXPECT_EQ(table->visibleCells().size(), 3u);

    // Recycled cells keep their old frame and text until the table places them again.
    rows->log.clear();
    table->reloadData();
    // On the second reload, row 0 receives the cell last placed at 80, which holds "c", and row 2
    // receives the one from 0, which holds "a". The reuse pool hands cells back in reverse order.
    EXPECT_EQ(rows->log,
              (std::vector<std::string>{"cell 0 was 'c' at 80", "cell 1 was 'b' at 40", "cell 2 was 'a' at 0"}));
    // Row 2 is placed at 2 × 40 = 80.
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 2})->frame().origin.y, 80);

    rows->log.clear();
    // canEditRowAtIndexPath refuses row 0, so this delete commits nothing, and the first log entry
    // comes from row 1.
    table->performDeleteActionForRowAtIndexPath({0, 0});  // not editable
    table->performDeleteActionForRowAtIndexPath({0, 1});
    EXPECT_EQ(rows->log.front(), "commit 1");
    // Removing "b" leaves four items, and row 1 now shows "c".
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->textLabel()->text(), "c");

    rows->log.clear();
    // y 50 falls in row 1's band from 40 to 80. One tap there highlights, unhighlights and then
    // selects that row.
    UIWindowSendTouchSequence(*window, {100, 50}, {});
    EXPECT_EQ(rows->log, (std::vector<std::string>{"highlight 1", "unhighlight 1", "select 1"}));
    EXPECT_EQ(table->indexPathForSelectedRow()->row, 1);
}

TEST(UITableViewDeathTest, UnknownIdentifierAndInconsistentDeleteStop) {
    auto rows = std::make_shared<Rows>();
    auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 100));
    table->dataSource = rows;
    // No cell is registered for "Row" yet, so the first cellForRowAtIndexPath call stops the
    // program.
    EXPECT_DEATH(table->reloadData(), "unable to dequeue a cell with identifier Row");
    table->registerCell("Row", [](const std::string& id) {
        return std::make_shared<UITableViewCell>(UITableViewCellStyle::defaultStyle, id);
    });
    table->reloadData();
    // The data source still reports five rows after one is deleted, so the update is inconsistent
    // and stops the program.
    EXPECT_DEATH(table->deleteRowsAtIndexPaths({{0, 0}}, 0), "invalid update");
}

TEST(UIAlertController, ActionsKeepOrderAndHandlersRunAfterDismissal) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 300));
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto alert =
        UIAlertController::alertControllerWithTitle("New Folder", "Enter a name", UIAlertControllerStyle::alert);
    alert->addTextFieldWithConfigurationHandler([](UITextField& f) { f.placeholder = "Name"; });
    std::vector<std::string> log;
    alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::cancel, nullptr));
    alert->addAction(UIAlertAction::actionWithTitle("Create", UIAlertActionStyle::defaultStyle, [&](UIAlertAction& a) {
        // Logs the typed text and whether root still presents the alert at the moment the handler
        // runs.
        log.push_back(a.title() + " " + alert->textFields()[0]->text() +
                      (root->presentedViewController() ? " while presented" : " after dismissal"));
    }));
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->style(), UIAlertActionStyle::cancel);
    EXPECT_EQ(alert->textFields()[0]->placeholder, "Name");
    // Once presentation has settled on the drain, the pixel at the window's centre has been drawn,
    // showing that the alert is visible.
    root->presentViewController(alert, true, nullptr);
    DispatchQueue::main().drain();
    auto snapshot = UIWindowSnapshot(*window);
    EXPECT_GT(snapshot->pixelAt(200, 150).alpha, 0);

    alert->textFields()[0]->setText("Mine");
    // The action is found by its title. Its handler is queued and runs only after the alert is
    // dismissed, so the log stays empty until the drain.
    EXPECT_TRUE(alert->triggerActionWithTitle("Create"));
    EXPECT_TRUE(log.empty());
    DispatchQueue::main().drain();
    EXPECT_EQ(log, (std::vector<std::string>{"Create Mine after dismissal"}));
    // An unknown title returns false.
    EXPECT_FALSE(alert->triggerActionWithTitle("Missing"));
}

TEST(UIApplication, OpenURLHandsTheAddressToTheOpener) {
    std::vector<std::string> opened;
    auto& app = UIApplication::sharedApplication();
    app.setURLOpener([&](const URL& url) {
        opened.push_back(url.absoluteString());
        return true;
    });
    bool result = false;
    // The completion receives the opener's return value once the main queue drains.
    app.openURL(*URL::URLWithString("https://example.com/help"), [&](bool ok) { result = ok; });
    DispatchQueue::main().drain();
    // The opener captures the local vector opened by reference, so it is removed from the shared
    // application before the test returns.
    app.setURLOpener(nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/help"}));
    EXPECT_TRUE(result);
}

namespace {
// Logs picked URLs and cancellations, and marks whether presenter still had a presented controller
// at that moment.
class PickerDelegate : public UIDocumentPickerDelegate {
public:
    std::vector<std::string> log;
    UIViewController* presenter = nullptr;
    void documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&, const std::vector<URL>& urls) override {
        std::string line = presenter->presentedViewController() ? "picked while presented:" : "picked:";
        for (auto& u : urls) {
            line += ' ';
            line += u.path();
        }
        log.push_back(line);
    }
    void documentPickerWasCancelled(UIDocumentPickerViewController&) override { log.push_back("cancelled"); }
};
}  // namespace

TEST(UIDocumentPickerViewController, ReportsTheChoiceAfterDismissal) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 300));
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto delegate = std::make_shared<PickerDelegate>();
    delegate->presenter = root.get();
    // Each pass presents a picker and picks two files; with multiple selection off, only the first
    // URL is reported. Neither log line says "while presented", so the delegate hears of the pick
    // only after the picker is dismissed.
    for (bool multiple : {true, false}) {
        auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.data"},
                                                                       UIDocumentPickerMode::import);
        picker->delegate = delegate;
        picker->allowsMultipleSelection = multiple;
        root->presentViewController(picker, true, [] {});
        picker->pickDocumentsAtURLs({URL::fileURLWithPath("/tmp/a.aupreset"), URL::fileURLWithPath("/tmp/b.aupreset")});
        DispatchQueue::main().drain();
    }
    auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.data"},
                                                                   UIDocumentPickerMode::import);
    picker->delegate = delegate;
    root->presentViewController(picker, true, nullptr);
    // The cancel reaches documentPickerWasCancelled once the queue drains.
    picker->cancel();
    DispatchQueue::main().drain();
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"picked: /tmp/a.aupreset /tmp/b.aupreset",
                                                       "picked: /tmp/a.aupreset", "cancelled"}));
}

TEST(UIDocumentPickerViewController, ADelegateOfTheSingleURLFormGetsEachPickedURL) {
    // Overrides only the single-URL callback, which the picker calls once for each URL it reports.
    struct SingleFormDelegate : UIDocumentPickerDelegate {
        std::vector<std::string> log;
        void documentPickerDidPickDocumentAtURL(UIDocumentPickerViewController&, const URL& url) override {
            log.push_back(url.path());
        }
    };
    struct Case {
        bool multiple;
        std::vector<std::string> picked;
    } cases[] = {
        {true, {"/tmp/a.aupreset", "/tmp/b.aupreset"}},
        {false, {"/tmp/a.aupreset"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.multiple);
        auto delegate = std::make_shared<SingleFormDelegate>();
        auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.data"},
                                                                       UIDocumentPickerMode::import);
        picker->delegate = delegate;
        picker->allowsMultipleSelection = c.multiple;
        // The picker is never presented in this test, yet the delegate is still called once the
        // queue drains.
        picker->pickDocumentsAtURLs({URL::fileURLWithPath("/tmp/a.aupreset"), URL::fileURLWithPath("/tmp/b.aupreset")});
        DispatchQueue::main().drain();
        EXPECT_EQ(delegate->log, c.picked);
    }
}

TEST(UIDocumentPickerViewController, ADelegateGoneBeforeTheChoiceHearsNothing) {
    // Records into a vector that it shares by pointer, so the test can read what was heard after
    // the listener itself is destroyed.
    struct Listener : UIDocumentPickerDelegate {
        std::shared_ptr<std::vector<std::string>> heard = std::make_shared<std::vector<std::string>>();
        void documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&, const std::vector<URL>&) override {
            heard->push_back("picked");
        }
        void documentPickerWasCancelled(UIDocumentPickerViewController&) override { heard->push_back("cancelled"); }
    };
    struct Case {
        const char* name;
        std::function<void(UIDocumentPickerViewController&)> choose;
    } cases[] = {
        {"a pick",
         [](UIDocumentPickerViewController& p) { p.pickDocumentsAtURLs({URL::fileURLWithPath("/tmp/a.aupreset")}); }},
        {"a cancel", [](UIDocumentPickerViewController& p) { p.cancel(); }},
    };
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 300));
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto listener = std::make_shared<Listener>();
        const auto heard = listener->heard;
        auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.data"},
                                                                       UIDocumentPickerMode::import);
        picker->delegate = listener;
        root->presentViewController(picker, true, nullptr);
        DispatchQueue::main().drain();
        // Dropping the test's only reference destroys the listener, which shows that the picker
        // holds its delegate weakly.
        std::weak_ptr<Listener> gone = listener;
        listener.reset();
        ASSERT_TRUE(gone.expired()) << "the picker does not keep its delegate";
        // Both a pick and a cancel still dismiss the picker, but neither reaches a delegate.
        c.choose(*picker);
        DispatchQueue::main().drain();
        EXPECT_TRUE(heard->empty());
        EXPECT_FALSE(root->presentedViewController());
    }
}

TEST(UIApplication, MainRunsTheLaunchThenTheLoopUntilTerminate) {
    struct Delegate : UIApplicationDelegate {
        std::vector<std::string> log;
        bool didFinishLaunchingWithOptions(UIApplication& app) override {
            window = std::make_shared<UIWindow>(CGRectMake(0, 0, 200, 100));
            window->setRootViewController(std::make_shared<UIViewController>());
            window->makeKeyAndVisible();
            log.push_back("launched");
            // This block is queued during launch and runs only once the main loop starts. It
            // checks the key window and ends the loop, which calls applicationWillTerminate before
            // UIApplicationMain returns 0.
            DispatchQueue::main().async([this, &app] {
                log.push_back(app.keyWindow() == window.get() ? "loop with key window" : "loop");
                app.terminate();
            });
            return true;
        }
        void applicationWillTerminate(UIApplication&) override { log.push_back("terminate"); }
    };
    auto delegate = std::make_shared<Delegate>();
    EXPECT_EQ(UIApplicationMain(0, nullptr, delegate), 0);
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"launched", "loop with key window", "terminate"}));
    // Clears the shared application's delegate, so later tests start without this one.
    UIApplication::sharedApplication().setDelegate(nullptr);
}

TEST(UIAlertController, TitleAndMessageWrapInsideTheCard) {
    const std::string messages[] = {"Short.", "The file already exists. Please type in another file name: "};
    for (const auto& message : messages) {
        SCOPED_TRACE(message);
        auto alert = UIAlertController::alertControllerWithTitle("File name", message, UIAlertControllerStyle::alert);
        alert->addTextFieldWithConfigurationHandler([](UITextField&) {});
        alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::defaultStyle, nullptr));
        // The alert view's first subview is its card. Each subview of the card must lie inside it
        // and start at or below the bottom of the one before it.
        auto card = alert->view()->subviews().front();
        CGFloat bottom = 0;
        for (const auto& v : card->subviews()) {
            EXPECT_TRUE(CGRectContainsRect(card->bounds(), v->frame()));
            EXPECT_GE(v->frame().origin.y, bottom);  // stacked, not overlapping
            bottom = CGRectGetMaxY(v->frame());
            auto label = std::dynamic_pointer_cast<UILabel>(v);
            if (!label) continue;
            NSAttributes attributes;
            attributes.font = label->font();
            // Measures the label's text at the label's width with unbounded height. The label must
            // be tall enough for that text and must allow more than one line, for both the short
            // and the long message.
            const CGRect text = NSString(label->text())
                                    .boundingRectWithSize({v->bounds().size.width, INFINITY},
                                                          NSStringDrawingUsesLineFragmentOrigin, attributes);
            EXPECT_LE(text.size.height, v->bounds().size.height) << label->text();
            EXPECT_NE(label->numberOfLines, 1);
        }
    }
}

TEST(UIApplication, MainOwnsItsDelegateForTheRunOnly) {
    struct Delegate : UIApplicationDelegate {
        std::shared_ptr<std::vector<std::string>> heard = std::make_shared<std::vector<std::string>>();
        bool didFinishLaunchingWithOptions(UIApplication& app) override {
            window = std::make_shared<UIWindow>(CGRectMake(0, 0, 200, 100));
            // Captures the shared vector by value, so the record outlives the delegate, which the
            // test checks is destroyed after the run.
            DispatchQueue::main().async([heard = heard, &app] {
                // This window is never made key here, yet the expectation sees both a delegate and
                // a key window while the loop runs.
                heard->push_back(app.delegate() && app.keyWindow() ? "loop with delegate" : "loop without");
                app.terminate();
            });
            return true;
        }
        void applicationWillTerminate(UIApplication&) override { heard->push_back("terminate"); }
    };
    auto delegate = std::make_shared<Delegate>();
    const auto heard = delegate->heard;
    const std::weak_ptr<Delegate> gone = delegate;
    // The caller keeps no handle of its own.
    EXPECT_EQ(UIApplicationMain(0, nullptr, std::move(delegate)), 0);
    EXPECT_EQ(*heard, (std::vector<std::string>{"loop with delegate", "terminate"}));
    // UIApplicationMain held the only reference to the delegate and released it at the end, and
    // the key window went with it.
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(UIApplication::sharedApplication().delegate());
    EXPECT_EQ(UIApplication::sharedApplication().keyWindow(), nullptr);
}

TEST(UIViewController, FormSheetIsCentredAndFollowsTheWindowWithinItsBounds) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 800, 600));
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto sheet = std::make_shared<UIViewController>();
    sheet->modalPresentationStyle = UIModalPresentationStyle::formSheet;
    sheet->preferredContentSize = {600, 500};
    sheet->minimumContentSize = {480, 200};
    root->presentViewController(sheet, true, nullptr);
    const UIView* shown = sheet->view().get();

    struct Case {
        const char* name;
        CGSize window;
        CGRect sheet;
    };
    // A sheet is centred at its preferred 600x500 when that fits. Otherwise it shrinks to the
    // window less 20 on each side, but never below 480x200. At 800x600 it sits at ((800-600)/2,
    // (600-500)/2) = (100, 50). At 560x400 it is 520x360 at (20, 20). At 400x200 the minimum
    // 480x200 is centred, which gives x = (400-480)/2 = -40. At 1500x950 it is back at 600x500, at
    // (450, 225).
    const Case cases[] = {
        {"room for the preferred size", {800, 600}, CGRectMake(100, 50, 600, 500)},
        {"the window less its margins", {560, 400}, CGRectMake(20, 20, 520, 360)},
        {"never below the least size", {400, 200}, CGRectMake(-40, 0, 480, 200)},
        {"grows back", {1500, 950}, CGRectMake(450, 225, 600, 500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->setFrame(CGRectMake(0, 0, c.window.width, c.window.height));
        // Laying out after each resize moves the sheet. The sheet's bounds are converted into
        // window coordinates so they can be compared.
        window->layoutIfNeeded();
        EXPECT_TRUE(CGRectEqualToRect(shown->convertRectToView(shown->bounds(), window.get()), c.sheet));
    }
    // Beside the sheet a touch finds the dimming view, not the root's view.
    UIView* beside = window->hitTest({10, 10}, nullptr);
    EXPECT_NE(beside, root->view().get());
    EXPECT_NE(beside, window.get());
    EXPECT_EQ(window->subviews().size(), 2u);

    // Dismissal removes the extra subview at once, even when animated. The drain afterwards lets
    // any queued work run before the test ends.
    root->dismissViewControllerAnimated(true, nullptr);
    EXPECT_EQ(window->subviews().size(), 1u);
    EXPECT_EQ(shown->superview(), nullptr);
    DispatchQueue::main().drain();
}
