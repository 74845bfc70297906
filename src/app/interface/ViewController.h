#pragma once
// The container app's main screen: play and stop, the unit button that shows and hides
// the plug-in's embedded editor, and the help and information pages.
//
// [main] Everything runs on the main thread except the manager's two reports, which come
// on the thread that delivered the unit; of them only the embedding of the editor's view
// moves to the main queue.

#include <memory>
#include <string>

#include "app/engine/AUExtensionManager.h"
#include "coreaudiokit/AUViewController.h"
#include "uikit/UIDocumentPickerViewController.h"
#include "uikit/UIViewController.h"

class ViewController : public UIViewController,
                       public AUExtensionManagerDelegate,
                       public AUEnginePlayerDelegate,
                       public UIDocumentPickerDelegate {
public:
    ViewController();

    std::shared_ptr<AUExtensionManager> audioUnitManager;
    UIOutlet<UIView> pluginView{this, "pluginView"};
    UIOutlet<UIButton> buttonUnit{this, "buttonUnit"};
    UIOutlet<UIButton> buttonInfo{this, "buttonInfo"};
    UIOutlet<UIButton> buttonHelp{this, "buttonHelp"};
    UIOutlet<UIButton> playButton{this, "playButton"};
    UIOutlet<UIButton> stopButton{this, "stopButton"};
    std::string documentsPath;
    std::string sharedPath;
    std::string resourcesPath;
    UIViewControllerPtr audioUnitViewController;
    AVAudioUnitPtr avAudioUnit;
    UIViewPtr audioUnitView() const { return audioUnitViewController ? audioUnitViewController->view() : nullptr; }

    void viewDidLoad() override;

    void onFoundComponent(const AVAudioUnitPtr& unit) override;
    void onEngineInitialized() override {}
    void onPlayerStateChanged(bool playing) override;
    void onFileSelect(const std::string& /*file*/) override {}
    void onLoop(int64_t /*count*/) override {}
    // An alert over whatever is shown, with the file, the reason and what became of the
    // file, and OK.
    void onOutputFailed(const std::string& path, const std::string& reason, const std::string& outcome) override;
    // An alert with the title, the message and OK, over whatever is shown (a page, another
    // alert); its words go to standard output as it shows.
    void showAlertOverAll(const std::string& title, const std::string& message);

    virtual void onButtonUnit(UIControl* sender);
    virtual void onPlayButton(UIControl* sender);
    virtual void onStopButton(UIControl* sender);
    virtual void showHelp(UIControl* sender);
    void prepareForSegue(UIStoryboardSegue& segue, UIResponder* sender) override;

    virtual void embedPlugInView();
    virtual void centerPluginView();
    virtual void resetPluginView(double w, double h);
    virtual void getDirectories();
    void openFilePicker();
    void alertMessage(const std::string& title, const std::string& message);

    void documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController& picker,
                                              const std::vector<URL>& urls) override;
    void documentPickerDidPickDocumentAtURL(UIDocumentPickerViewController& picker, const URL& url) override;
    void documentPickerWasCancelled(UIDocumentPickerViewController& picker) override;

private:
    // Child, frame, subview, pins and the layout pass's notice; `redraw` marks the view.
    void embed(const UIViewControllerPtr& controller, bool redraw);
};
