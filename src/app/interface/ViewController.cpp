/*
 * Runs the main screen. viewDidLoad creates the audio unit manager with this controller as its
 * delegate and as its engine's delegate, and they report back through onFoundComponent,
 * onPlayerStateChanged and onOutputFailed. A found unit's editor is requested asynchronously and
 * embedded as a child controller inside pluginView on the main queue. The buttons toggle the
 * plug-in area and playback, or present the help page through a segue; prepareForSegue tells that
 * page which address to load. The controller also shows alerts, records directory paths and offers
 * a folder picker whose callbacks only log.
 */
#include "app/interface/ViewController.h"

#include <cctype>

#include "app/interface/HelpViewController.h"
#include "common/view/ViewExtensions.h"
#include "foundation/Bundle.h"
#include "foundation/FatalError.h"
#include "foundation/FileManager.h"
#include "foundation/Print.h"
#include "foundation/WeakDelegate.h"
#include "uikit/UIAlertController.h"
#include "uikit/UIApplication.h"

ViewController::ViewController() = default;

void ViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    print("Info: Main view controller loaded.");
    // Play starts visible and Stop hidden; onPlayerStateChanged keeps exactly one of them visible
    // afterwards.
    playButton->setHidden(false);
    stopButton->setHidden(true);
    // The screen owns the manager and its player; they report to it without owning it.
    const auto self = sharedSelf(this);
    audioUnitManager = AUExtensionManager::make(self);
    audioUnitManager->auEngine->delegate = self;
    // The plug-in area stays hidden until the Unit button toggles it.
    pluginView->setHidden(true);
    getDirectories();
}

void ViewController::onFoundComponent(const AVAudioUnitPtr& unit) {
    print("ViewController: Loading the audio unit's interface...");
    if (!unit) {
        print("ERROR: The audio unit is not initialized to load the user interface.");
        return;
    }
    // The editor arrives in a callback; the weak capture lets a closed screen go, and a null
    // controller or view is only logged.
    AUAudioUnitRequestViewController(unit->auAudioUnit(), [weak = weakSelf(this)](UIViewControllerPtr controller) {
        auto self = weak.lock();
        if (!self) {
            print("ERROR: Self is nil !?");
            return;
        }
        if (!controller || !controller->view()) {
            print("ERROR: Something is wrong with the view controller and view of the audio unit.");
            return;
        }
        // Views change on the main thread only.
        DispatchQueue::main().async([weak, controller] {
            if (auto self = weak.lock()) self->embed(controller, true);
        });
    });
}

void ViewController::embed(const UIViewControllerPtr& controller, bool redraw) {
    // Containment order: the child is added before its view, and didMoveToParentViewController is
    // called last, once the view is in place and pinned.
    addChildViewController(controller);
    const auto& editorView = controller->view();
    editorView->setFrame(pluginView->bounds());
    pluginView->addSubview(editorView);
    pinToSuperviewEdges(*editorView);
    controller->didMoveToParentViewController(this);
    if (redraw) editorView->setNeedsDisplay();
}

void ViewController::onPlayerStateChanged(bool playing) {
    playButton->setHidden(playing);
    stopButton->setHidden(!playing);
}

void ViewController::onOutputFailed(const std::string& path, const std::string& reason, const std::string& outcome) {
    // What became of the file opens a sentence of its own.
    std::string then = outcome;
    // Only the first byte is upper-cased: outcome "recording stopped" gives "Could not write
    // a.wav: disk full. Recording stopped; the sound plays on."
    if (!then.empty()) then[0] = char(std::toupper(static_cast<unsigned char>(then[0])));
    showAlertOverAll("The sound file is not written",
                     "Could not write " + path + ": " + reason + ". " + then + "; the sound plays on.");
}

void ViewController::showAlertOverAll(const std::string& title, const std::string& message) {
    auto alert = UIAlertController::alertControllerWithTitle(title, message, UIAlertControllerStyle::alert);
    alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::defaultStyle,
                                                    [](UIAlertAction&) { print("Alert was accepted."); }));
    // A controller presents one at a time: the alert goes over the page or alert shown.
    UIViewController* top = this;
    while (top->presentedViewController()) top = top->presentedViewController().get();
    top->presentViewController(alert, true, [title, message] { print("Alert: " + title + " : " + message); });
}

void ViewController::onButtonUnit(UIControl*) { pluginView->setHidden(!pluginView->isHidden()); }

// Play and Stop both toggle; which button is visible follows the reported player state.
void ViewController::onPlayButton(UIControl*) { audioUnitManager->togglePlayback(); }

void ViewController::onStopButton(UIControl*) { audioUnitManager->togglePlayback(); }

void ViewController::showHelp(UIControl*) {
    auto home = URL::URLWithString(kHomePageAddress);
    if (!home) fatalError(std::string("Invalid page address ") + kHomePageAddress);
    // The home page is handed to the application to open, and then the help page is presented over
    // the screen as well.
    UIApplication::sharedApplication().openURL(*home, nullptr);
    performSegueWithIdentifier("ShowHelp", this);
}

void ViewController::prepareForSegue(UIStoryboardSegue& segue, UIResponder*) {
    const std::string& identifier = segue.identifier();
    if (identifier.empty()) return;
    print(identifier);
    if (identifier != "ShowInfo" && identifier != "ShowHelp") return;
    // The destination must be a HelpViewController; any other class ends the app.
    auto page = std::dynamic_pointer_cast<HelpViewController>(segue.destinationViewController());
    if (!page) {
        print("ERROR: The page of the segue \"" + identifier + "\" is not a help page.");
        fatalError();
    }
    // The page's viewWillAppear uses this identifier to choose between the help folder and the
    // home page.
    page->prepareInfo(identifier);
}

void ViewController::embedPlugInView() {
    auto controller = std::dynamic_pointer_cast<UIViewController>(audioUnitManager->viewController);
    // No view controller from the manager ends the app; one that is not a UIViewController, or has
    // no view, is skipped silently.
    if (!audioUnitManager->viewController) {
        print("ERROR: Could not load audio unit's view controller.");
        fatalError();
    }
    if (!controller || !controller->view()) return;
    // Embedded without asking for a redraw, unlike the path from onFoundComponent.
    embed(controller, false);
}

void ViewController::centerPluginView() {
    const CGRect b = view()->bounds();
    resetPluginView(b.size.width, b.size.height);
}

void ViewController::resetPluginView(double w, double h) {
    // Does nothing but warn until audioUnitViewController is set.
    if (!audioUnitViewController) {
        print("WARNING: Cannot reset the pluginview (yet).");
        return;
    }
    const CGRect screen = view()->bounds();
    const auto editorView = audioUnitView();
    // Keeps a 4:3 area. When w < h it takes the full height and a width of h / 0.75, centred
    // horizontally: for w 600, h 768 the area is 1024 wide at x = screen width / 2 − 512.
    // Otherwise it takes width w and height w × 0.75, centred vertically.
    if (w < h) {
        const double width = h / 0.75;
        pluginView->setFrame(CGRectMake(screen.size.width * 0.5 - width * 0.5, 0, width, h));
        if (editorView) editorView->setFrame(CGRectMake(0, 0, width, h));
    } else {
        const double height = w * 0.75;
        pluginView->setFrame(CGRectMake(0, screen.size.height * 0.5 - height * 0.5, w, height));
        if (editorView) editorView->setFrame(CGRectMake(0, 0, w, height));
    }
    pluginView->setNeedsDisplay();
}

void ViewController::getDirectories() {
    const auto documents =
        FileManager::defaultManager()->urls(NSSearchPathDirectory::documentDirectory, userDomainMask);
    // Without a documents folder the resources path is not read either; a path whose lookup fails
    // is left as it was.
    if (documents.empty()) {
        print("ViewController: Documents directory is nil.");
        return;
    }
    documentsPath = documents.front().path();
    print("ViewController: The app's documents path is: " + documentsPath);
    const auto resources = Bundle::main()->resourceURL();
    if (!resources) {
        print("ViewController: Resources folder is nil.");
        return;
    }
    resourcesPath = resources->path();
    print("ViewController: The app's resources path is: " + resourcesPath);
}

void ViewController::openFilePicker() {
    // Only folders can be picked, one at a time; the results come to the documentPicker methods
    // below.
    auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.folder"},
                                                                   UIDocumentPickerMode::open);
    picker->delegate = sharedSelf(this);
    picker->allowsMultipleSelection = false;
    presentViewController(picker, true, [] {});
}

void ViewController::alertMessage(const std::string& title, const std::string& message) {
    print(title + ": " + message);
    auto alert = UIAlertController::alertControllerWithTitle(title, message, UIAlertControllerStyle::alert);
    alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::defaultStyle,
                                                    [](UIAlertAction&) { print("Alert was confirmed."); }));
    alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::cancel,
                                                    [](UIAlertAction&) { print("Alert was canceled."); }));
    // Unlike showAlertOverAll, this presents from this controller itself rather than from the
    // topmost presented one.
    presentViewController(alert, true, nullptr);
}

void ViewController::documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&,
                                                          const std::vector<URL>& urls) {
    std::string list;
    // Joins the entries with ", ": two URLs give "[a, b]" and none gives "[]".
    for (const auto& url : urls) list += (list.empty() ? "" : ", ") + url.absoluteString();
    print("documentPicker: [" + list + "]");
    // Only the first picked URL's path is logged on its own.
    if (!urls.empty()) print("documentPicker (didPickDocumentsAt): " + urls.front().path());
}

void ViewController::documentPickerDidPickDocumentAtURL(UIDocumentPickerViewController&, const URL& url) {
    print("documentPicker (didPickDocumentAt): " + url.path());
}

void ViewController::documentPickerWasCancelled(UIDocumentPickerViewController&) {
    print("The document picker was canceled.");
}
