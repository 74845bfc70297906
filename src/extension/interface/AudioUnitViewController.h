#pragma once
// The extension's principal object: the audio-unit factory through which every host
// reaches the effect, and the editor controller that connects the unit to its panel.
//
// The factory makes the unit on the host's thread, keeps it and returns it; storing the
// unit schedules its connection on the main queue, which runs only when the view is
// loaded. A host's editor (made by the factory entry) loads its view when the host asks
// for it, and the connection waits for that (coreaudiokit/AUViewController.h). The connection walks and prints the
// unit's parameter tree, registers an observer that forwards every value change to the panel, and pushes all values
// into it. The panel reports edits back (written into the unit) and option codes (0 sets the brightness slider, 1000
// opens the preset browser through the segue "showPresets").
//
// The scene ("AudioUnitViewController" of the storyboard "MainInterface", made by
// `instantiate`) is built in code (MainInterfaceStoryboard.h). Layout fits `pluginView` to
// the 1024 × 400 design; pan, pinch, tap, double tap and long press move, zoom and refit it.
//
// The controller's code is split by concern: AudioUnitViewController.cpp (connection and
// parameters), AudioUnitViewControllerLayout.cpp (layout, gestures, display controls and
// the info overlay) and AudioUnitViewControllerPresets.cpp (segue, name check, dialogs,
// alerts and the document picker).
//
// A host embeds the editor by asking for it with `AUAudioUnitRequestViewController(unit, …)`
// (coreaudiokit/AUViewController.h) and adding the answer's `view()` to its own view tree,
// or by adding the controller as a child view controller.
//
// [main] Everything but `createAudioUnit` runs on the main thread; the factory runs on
// the thread on which the host instantiates. Log lines are printed at once, except the
// name proposal's warning, which goes through `debugprint`.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coreaudiokit/AUViewController.h"
#include "extension/interface/PluginFrameEx.h"
#include "extension/interface/QuoltBrinPhaserView.h"
#include "extension/unit/Quolt_Brin_Phaser_Extension_AudioUnit.h"
#include "foundation/RunLoop.h"
#include "presets/browser/FileViewControllerPresets.h"

class AudioUnitViewController : public AUViewController,
                                public AUAudioUnitFactory,
                                public UIDocumentPickerDelegate,
                                public QuoltBrinPhaserViewDelegate,
                                public FileViewControllerPresetsDelegate {
public:
    AudioUnitViewController();
    ~AudioUnitViewController() override;

    // A controller of the extension's storyboard scene, its view not yet loaded.     [main]
    static std::shared_ptr<AudioUnitViewController> instantiate();

    // `createAudioUnit(with:)`: a construction error goes back unchanged and nothing is kept.
    AUAudioUnitPtr createAudioUnit(const AudioComponentDescription& description, NSErrorPtr* outError) override;

    std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit> audioUnit() const { return audioUnit_; }
    // Every write schedules the connection of unit and editor.
    void setAudioUnit(std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit> unit);

    void connectParameters();
    // Pushes every parameter's current value into the panel.
    void updateView();
    bool isViewVisible(const UIView& view) const;

    // One parameter of the connected tree by address; an address it lacks is reported.
    void setParameter(NSInteger address, float value);
    float getParameter(NSInteger address);

    // The panel's reports.
    void onQuoltBrinPhaserViewParameter(NSInteger address, float value) override;
    void onQuoltBrinPhaserViewOption(NSInteger address, float value) override;

    // The preset browser's reports.
    void onPresetFileSelect(long index, const std::string& path) override;
    void onPresetFileSave() override;
    void onPresetFileImport() override {}
    void onPresetFileExport(const std::string& /*file*/) override {}

    // Preset dialogs.
    // A free preset name in "Presets/User/": `name`, else `name (k)` for the first free k.
    std::string testForPresetName(const std::string& name);
    void alertFileName(const std::string& kind, const std::string& defaultName);
    void alertFileName2(const std::string& kind, const std::string& defaultName);
    void presentFileNameDialog(const std::string& message, const std::string& defaultName,
                               std::function<void(const std::string&)> onName);
    void alert(const std::string& caption, const std::string& message, UIViewController::Completion completion);
    void alertQuestion(const std::string& caption, const std::string& question,
                       UIViewController::Completion completion);
    void openFilePicker();
    void documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController& picker,
                                              const std::vector<URL>& urls) override;
    void documentPickerDidPickDocumentAtURL(UIDocumentPickerViewController& picker, const URL& url) override;
    void documentPickerWasCancelled(UIDocumentPickerViewController& picker) override;

    // Display controls and gestures.
    void onContrastButton(UIButton& sender);
    void onBrightnessSlider(UISlider& sender);
    void onFreezeButton(UIButton& sender);
    void onPanGesture(UIPanGestureRecognizer& recognizer);
    void onPinchGesture(UIPinchGestureRecognizer& recognizer);
    void onDoubleTapGesture(UITapGestureRecognizer& recognizer);
    void onTapGesture(UITapGestureRecognizer& recognizer);
    void onlongPressGesture(UILongPressGestureRecognizer& recognizer);
    void doTranslationTransform(UIView& view, CGRect origin, CGPoint position);
    void doScalingTransform(UIView& view, CGRect origin, CGFloat scaling);
    // Fades and zooms a message in and out on the info overlay.
    void showInfo(const std::string& text);
    void hideInfo();

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void prepareForSegue(UIStoryboardSegue& segue, UIResponder* sender) override;

    bool useObservers = true;
    bool touchesLocked = false;
    bool isSizeable = true;
    CGFloat ratio = QuoltBrinPhaserViewBase::kDesignRect.size.height / QuoltBrinPhaserViewBase::kDesignRect.size.width;
    bool fitToHeight = false;
    std::string reasonForQuestion;
    std::string reasonForImport;

    UIOutlet<PluginFrameEx> pluginFrame{this, "pluginFrame"};
    UIOutlet<UIView> pluginView{this, "pluginView"};
    UIOutlet<QuoltBrinPhaserView> mainView{this, "mainView"};
    UIOutlet<UIView> infoView{this, "infoView"};
    UIOutlet<UILabel> infoMessage{this, "infoMessage"};
    UIOutlet<UIButton> contrastButton{this, "contrastButton"};
    UIOutlet<UISlider> brightnessSlider{this, "brightnessSlider"};
    UIOutlet<UIButton> freezeButton{this, "freezeButton"};
    UIOutlet<UIPanGestureRecognizer> panGesture{this, "panGesture"};
    UIOutlet<UIPinchGestureRecognizer> pinchGesture{this, "pinchGesture"};
    UIOutlet<UITapGestureRecognizer> doubleTapGesture{this, "doubleTapGesture"};
    UIOutlet<UITapGestureRecognizer> tapGesture{this, "tapGesture"};
    UIOutlet<UILongPressGestureRecognizer> longPressGesture{this, "longPressGesture"};

    // For inspection.
    bool autoLayoutLocked() const { return lockAutoLayout; }
    CGRect recordedFrame() const { return controlFrame; }
    const std::vector<AUParameterPtr>& connectedParameters() const { return parameters; }

private:
    void connect();
    void setPaths();
    static std::string documentsPath();
    void centerpluginView();
    void resetpluginView(CGFloat w, CGFloat h, CGFloat inset = 0);
    void beginMovingPluginView();
    void endMovingPluginView();
    void onTimer();
    void extractParameters(const std::string& name, const AUParameterGroupPtr& tree, int level);
    void printParameter(const AUParameterPtr& parameter, int level);
    // The parameter at `address` of the connected tree; an address it lacks is reported.
    AUParameterPtr parameterAt(NSInteger address);
    std::shared_ptr<AudioUnitViewController> self();

    std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit> audioUnit_;
    std::string startFolderForSegue = "Quolt Brin Phaser/";
    std::shared_ptr<Timer> timer;
    bool lockAutoLayout = false;
    CGRect controlFrame{};
    AUParameterObserverToken parameterObserverToken{};
    AUParameterTreePtr parameterTree;
    std::vector<AUParameterPtr> parameters;
    UIViewPtr currentView;
};
