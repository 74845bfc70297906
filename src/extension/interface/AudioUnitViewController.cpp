#include "extension/interface/AudioUnitViewController.h"

#include <mutex>

#include "audiounits/ParameterPrinting.h"
#include "common/Animator.h"
#include "common/Logging.h"
#include "dispatch/Dispatch.h"
#include "foundation/Bundle.h"
#include "foundation/FatalError.h"
#include "foundation/FileManager.h"
#include "foundation/NumberText.h"
#include "foundation/Print.h"

namespace {
// A print of two items: the first, one blank, the second.
void print2(const std::string& first, const std::string& second) { print(first + " " + second); }

constexpr const char* kStoryboard = "MainInterface";
constexpr const char* kScene = "AudioUnitViewController";

std::string documentsPath() {
    const auto documents = FileManager::defaultManager()->urls(NSSearchPathDirectory::documentDirectory, userDomainMask);
    return documents.empty() ? std::string() : documents.front().path();
}

// A typed preset name stays inside the preset folders: not empty, no "/" or NUL, no
// leading ".".
bool isAcceptablePresetName(const std::string& name) {
    return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

CGRect scaledAboutCentre(CGRect r, CGFloat s) {
    const CGFloat cx = CGRectGetMinX(r) + r.size.width / 2, cy = CGRectGetMinY(r) + r.size.height / 2;
    CGAffineTransform t = CGAffineTransformMakeTranslation(cx, cy);
    t = CGAffineTransformScale(t, s, s);
    t = CGAffineTransformTranslate(t, -cx, -cy);
    return CGRectApplyAffineTransform(r, t);
}

std::shared_ptr<UIButton> makeButton(const std::string& title, CGRect frame) {
    auto b = UIButton::buttonWithType(UIButton::ButtonType::system);
    b->setFrame(frame);
    b->setTitle(title, 0);
    // Readable over the panel's dark face.
    b->setTitleColor(UIColor::whiteColor(), 0);
    b->setBackgroundColor(UIColor::colorWithWhite(0.25, 0.85));
    return b;
}

// Keeps the backdrop and the panel on its whole bounds.
class PluginHolderView : public UIView {
public:
    using UIView::UIView;
    void layoutSubviews() override {
        UIView::layoutSubviews();
        for (const auto& v : subviews()) v->setFrame(bounds());
    }
};

// The editor's scene: the view tree, its outlets, actions, recognisers and segue.
UIViewPtr buildEditorScene(UIViewController& c) {
    auto& controller = static_cast<AudioUnitViewController&>(c);
    auto root = std::make_shared<UIView>(QuoltBrinPhaserViewBase::kDesignRect);
    root->setBackgroundColor(UIColor::blackColor());
    root->setClipsToBounds(true);

    auto pluginView = std::make_shared<PluginHolderView>(QuoltBrinPhaserViewBase::kDesignRect);
    auto pluginFrame = std::make_shared<PluginFrameEx>(QuoltBrinPhaserViewBase::kDesignRect);
    auto mainView = std::make_shared<QuoltBrinPhaserView>(QuoltBrinPhaserViewBase::kDesignRect);
    pluginView->addSubview(pluginFrame);
    pluginView->addSubview(mainView);
    root->addSubview(pluginView);

    auto contrastButton = makeButton("Contrast", CGRectMake(8, 8, 90, 30));
    auto freezeButton = makeButton("Freeze", CGRectMake(104, 8, 90, 30));
    auto slider = std::make_shared<UISlider>(CGRectMake(200, 8, 240, 30));
    slider->setMinimumValue(0);
    slider->setMaximumValue(1);
    slider->setValue(0.15f);
    contrastButton->setHidden(true);
    freezeButton->setHidden(true);
    slider->setHidden(true);
    contrastButton->setAlpha(0.5);
    freezeButton->setAlpha(0.5);
    for (const UIViewPtr& v : {UIViewPtr(contrastButton), UIViewPtr(freezeButton), UIViewPtr(slider)})
        root->addSubview(v);

    auto infoView = std::make_shared<UIView>(CGRectMake(312, 150, 400, 100));
    infoView->setBackgroundColor(UIColor::colorWithWhite(0.2, 0.9));
    auto infoMessage = std::make_shared<UILabel>(CGRectMake(10, 10, 380, 80));
    infoMessage->setTextColor(UIColor::whiteColor());
    infoMessage->setTextAlignment(NSTextAlignmentCenter);
    infoView->addSubview(infoMessage);
    infoView->setHidden(true);
    infoView->setAlpha(0);
    root->addSubview(infoView);

    UIStoryboard::connectOutlet(c, "pluginView", pluginView);
    UIStoryboard::connectOutlet(c, "pluginFrame", pluginFrame);
    UIStoryboard::connectOutlet(c, "mainView", mainView);
    UIStoryboard::connectOutlet(c, "infoView", infoView);
    UIStoryboard::connectOutlet(c, "infoMessage", infoMessage);
    UIStoryboard::connectOutlet(c, "contrastButton", contrastButton);
    UIStoryboard::connectOutlet(c, "brightnessSlider", slider);
    UIStoryboard::connectOutlet(c, "freezeButton", freezeButton);
    UIStoryboard::connectAction(*contrastButton, c, "onContrastButton:", UIControl::touchUpInside);
    UIStoryboard::connectAction(*slider, c, "onBrightnessSlider:", UIControl::valueChanged);
    UIStoryboard::connectAction(*freezeButton, c, "onFreezeButton:", UIControl::touchUpInside);

    // The recognisers sit on the root view and are held by the controller.
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    auto pinch = std::make_shared<UIPinchGestureRecognizer>();
    auto doubleTap = std::make_shared<UITapGestureRecognizer>();
    doubleTap->numberOfTapsRequired = 2;
    auto tap = std::make_shared<UITapGestureRecognizer>();
    auto longPress = std::make_shared<UILongPressGestureRecognizer>();
    for (const std::shared_ptr<UIGestureRecognizer>& g : std::initializer_list<std::shared_ptr<UIGestureRecognizer>>{
             pan, pinch, doubleTap, tap, longPress}) {
        root->addGestureRecognizer(g);
    }
    controller.panGesture.set(pan);
    controller.pinchGesture.set(pinch);
    controller.doubleTapGesture.set(doubleTap);
    controller.tapGesture.set(tap);
    controller.longPressGesture.set(longPress);
    std::weak_ptr<AudioUnitViewController> weak =
        std::static_pointer_cast<AudioUnitViewController>(controller.shared_from_this());
    auto bind = [&](const std::shared_ptr<UIGestureRecognizer>& g, auto member, auto* typed) {
        using Recognizer = std::remove_pointer_t<decltype(typed)>;
        g->addTarget(&controller, [weak, member](UIGestureRecognizer& r) {
            if (auto self = weak.lock()) ((*self).*member)(static_cast<Recognizer&>(r));
        });
    };
    bind(pan, &AudioUnitViewController::onPanGesture, (UIPanGestureRecognizer*)nullptr);
    bind(pinch, &AudioUnitViewController::onPinchGesture, (UIPinchGestureRecognizer*)nullptr);
    bind(doubleTap, &AudioUnitViewController::onDoubleTapGesture, (UITapGestureRecognizer*)nullptr);
    bind(tap, &AudioUnitViewController::onTapGesture, (UITapGestureRecognizer*)nullptr);
    bind(longPress, &AudioUnitViewController::onlongPressGesture, (UILongPressGestureRecognizer*)nullptr);

    registerPresetBrowserScene();
    auto board = c.storyboard() ? c.storyboard()->shared_from_this() : UIStoryboard::storyboardWithName(kPresetsStoryboard);
    board->addSegue(c, "showPresets", kPresetsScene);
    return root;
}

} // namespace

AudioUnitViewController::AudioUnitViewController() {
    registerOutlet(pluginFrame);
    registerOutlet(pluginView);
    registerOutlet(mainView);
    registerOutlet(infoView);
    registerOutlet(infoMessage);
    registerOutlet(contrastButton);
    registerOutlet(brightnessSlider);
    registerOutlet(freezeButton);
    registerAction("onContrastButton:", [this](UIControl* s) { onContrastButton(static_cast<UIButton&>(*s)); });
    registerAction("onBrightnessSlider:", [this](UIControl* s) { onBrightnessSlider(static_cast<UISlider&>(*s)); });
    registerAction("onFreezeButton:", [this](UIControl* s) { onFreezeButton(static_cast<UIButton&>(*s)); });
    setViewBuilder(buildEditorScene);
}

AudioUnitViewController::~AudioUnitViewController() {
    if (timer) timer->invalidate();
}

std::shared_ptr<AudioUnitViewController> AudioUnitViewController::instantiate() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerPresetBrowserScene();
        UIStoryboard::registerScene(
            kStoryboard, kScene, [](UIStoryboard&) { return std::make_shared<AudioUnitViewController>(); }, true);
    });
    return std::static_pointer_cast<AudioUnitViewController>(
        UIStoryboard::storyboardWithName(kStoryboard)->instantiateViewControllerWithIdentifier(kScene));
}

std::shared_ptr<AudioUnitViewController> AudioUnitViewController::self() {
    return std::static_pointer_cast<AudioUnitViewController>(shared_from_this());
}

AUAudioUnitPtr AudioUnitViewController::createAudioUnit(const AudioComponentDescription& description,
                                                        NSErrorPtr* outError) {
    auto unit = Quolt_Brin_Phaser_Extension_AudioUnit::make(description, AudioComponentInstantiationOptions{}, outError);
    if (!unit) return nullptr;
    setAudioUnit(unit);
    return audioUnit_;
}

void AudioUnitViewController::setAudioUnit(std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit> unit) {
    audioUnit_ = std::move(unit);
    print("AU Diagnostics: AUAudioUnit::didSet()");
    auto controller = self();
    DispatchQueue::main().async([controller] { controller->connect(); });
}

void AudioUnitViewController::connect() {
    if (!isViewLoaded()) {
        print("AU Diagnostics: WARNING: Plugin view is not loaded.");
        return;
    }
    print("AU Diagnostics: We are about to connect the audio unit to its view controller.");
    mainView->setViewController(self());
    setPaths();
    connectParameters();
    updateView();
}

void AudioUnitViewController::setPaths() {
    if (!audioUnit_) {
        print("Error: could not set paths, audio unit is nil.");
        return;
    }
    print("Audio Unit's documents path is: " + documentsPath());
    const auto resources = Bundle::main()->resourcePath();
    print("Audio Unit's resources path is: " + resources.value_or(std::string()));
}

void AudioUnitViewController::connectParameters() {
    if (!audioUnit_) {
        print("AU Diagnostics: WARNING: The audio unit is nil.");
        return;
    }
    print("AU Diagnostics: Retriving parameters from the audio unit: ");
    parameterTree = audioUnit_->parameterTree();
    if (!parameterTree) {
        print("AU Diagnostics: Retriving the parameter tree from the audio unit failed.");
        return;
    }
    print("ExtensionViewController: Extracting at the parameter tree: ");
    extractParameters("parameterTree", parameterTree, 0);
    parameters = parameterTree->allParameters();
    std::weak_ptr<AudioUnitViewController> weak = self();
    parameterObserverToken = parameterTree->tokenByAddingParameterObserver([weak](AUParameterAddress address,
                                                                                  AUValue value) {
        auto strong = weak.lock();
        if (!strong) {
            print("AU Diagnostics: The strong self shit is nil.");
            return;
        }
        DispatchQueue::main().async(
            [strong, address, value] { strong->mainView->setParameter(NSInteger(address), value); });
    });
    if (!parameterObserverToken)
        print("ERROR: Could not initialize parameter observer.");
    else
        print("AU Diagnostics: Connected parameters to the plugins interface.");
}

void AudioUnitViewController::updateView() {
    if (!audioUnit_) return;
    for (const auto& parameter : parameters) mainView->setParameter(NSInteger(parameter->address()), parameter->value());
}

bool AudioUnitViewController::isViewVisible(const UIView& view) const {
    if (!view.window()) return false;
    const UIView* current = &view;
    while (const UIView* superview = current->superview()) {
        if (!CGRectIntersectsRect(superview->bounds(), current->frame())) return false;
        if (current->isHidden()) return false;
        current = superview;
    }
    return true;
}

void AudioUnitViewController::viewDidLoad() {
    AUViewController::viewDidLoad();
    mainView->delegate = std::static_pointer_cast<QuoltBrinPhaserViewDelegate>(self());
    mainView->setViewController(self());
    currentView = pluginView.get();
    currentView->setHidden(false);
    std::weak_ptr<AudioUnitViewController> weak = self();
    timer = Timer::scheduledTimer(0.04, true, [weak](const std::shared_ptr<Timer>&) {
        if (auto strong = weak.lock()) strong->onTimer();
    });
    if (!audioUnit_) print("AudioUnitViewController: WARNING: The audio unit plugin is nil (yet?).");
}

void AudioUnitViewController::onTimer() {
    if (!audioUnit_) print("WARNING: The Audio unit is not initialized.");
}

void AudioUnitViewController::onQuoltBrinPhaserViewParameter(NSInteger address, float value) {
    if (audioUnit_) audioUnit_->setParameter(int32_t(address), value);
}

void AudioUnitViewController::onQuoltBrinPhaserViewOption(NSInteger address, float value) {
    if (address == 0)
        brightnessSlider->setValue(value);
    else if (address == 1000)
        performSegueWithIdentifier("showPresets", this);
}

// Layout and gestures.

void AudioUnitViewController::viewDidLayoutSubviews() {
    AUViewController::viewDidLayoutSubviews();
    if (!lockAutoLayout) centerpluginView();
}

void AudioUnitViewController::centerpluginView() {
    const CGRect b = view()->bounds();
    resetpluginView(b.size.width, b.size.height);
}

void AudioUnitViewController::resetpluginView(CGFloat w, CGFloat h, CGFloat inset) {
    const CGFloat W = w - 2 * inset, H = h - 2 * inset;
    const CGRect b = view()->bounds();
    CGRect frame;
    if (H < W && fitToHeight) {
        frame.size = {H / ratio, H};
        frame.origin = {b.size.width / 2 - frame.size.width / 2, inset};
    } else {
        frame.size = {W, W * ratio};
        frame.origin = {inset, b.size.height / 2 - frame.size.height / 2};
    }
    currentView->setFrame(frame);
}

void AudioUnitViewController::onPanGesture(UIPanGestureRecognizer& recognizer) {
    if (!isSizeable || touchesLocked) return;
    switch (recognizer.state()) {
    case UIGestureRecognizerState::began:
        lockAutoLayout = true;
        controlFrame = currentView->frame();
        break;
    case UIGestureRecognizerState::changed: {
        const CGPoint t = recognizer.translationInView(view().get());
        currentView->setFrame(CGRectOffset(controlFrame, t.x, t.y));
        break;
    }
    case UIGestureRecognizerState::ended:
        lockAutoLayout = false;
        controlFrame = currentView->frame();
        touchesLocked = false;
        break;
    case UIGestureRecognizerState::cancelled:
        controlFrame = currentView->frame();
        lockAutoLayout = false;
        touchesLocked = false;
        break;
    default:
        break;
    }
}

void AudioUnitViewController::onPinchGesture(UIPinchGestureRecognizer& recognizer) {
    if (!isSizeable) return;
    touchesLocked = false;
    switch (recognizer.state()) {
    case UIGestureRecognizerState::began:
        lockAutoLayout = true;
        controlFrame = currentView->frame();
        break;
    case UIGestureRecognizerState::changed: {
        const CGRect r = scaledAboutCentre(controlFrame, recognizer.scale());
        if (r.size.width >= 128.0 && r.size.width <= 2048.0) currentView->setFrame(r);
        break;
    }
    case UIGestureRecognizerState::ended:
        lockAutoLayout = false;
        controlFrame = currentView->frame();
        break;
    case UIGestureRecognizerState::cancelled:
        lockAutoLayout = false;
        break;
    default:
        break;
    }
}

void AudioUnitViewController::onTapGesture(UITapGestureRecognizer&) {
    touchesLocked = false;
    controlFrame = currentView->frame();
}

void AudioUnitViewController::onDoubleTapGesture(UITapGestureRecognizer&) {
    touchesLocked = false;
    const CGRect b = view()->bounds();
    resetpluginView(b.size.width, b.size.height);
}

void AudioUnitViewController::onlongPressGesture(UILongPressGestureRecognizer& recognizer) {
    if (recognizer.state() == UIGestureRecognizerState::began) {
        contrastButton->setHidden(!contrastButton->isHidden());
        freezeButton->setHidden(contrastButton->isHidden());
        if (!contrastButton->isHidden()) {
            touchesLocked = true;
        } else {
            brightnessSlider->setHidden(true);
            touchesLocked = false;
        }
    } else if (recognizer.state() == UIGestureRecognizerState::ended) {
        contrastButton->setAlpha(1.0);
        touchesLocked = false;
    }
}

void AudioUnitViewController::onContrastButton(UIButton& sender) {
    brightnessSlider->setHidden(!brightnessSlider->isHidden());
    const bool shown = !brightnessSlider->isHidden();
    sender.setAlpha(shown ? 1.0 : 0.5);
    touchesLocked = shown;
}

void AudioUnitViewController::onBrightnessSlider(UISlider& sender) {
    const float v = sender.value();
    touchesLocked = true;
    pluginFrame->contrast = v;
    pluginFrame->setNeedsDisplay();
    mainView->setContrast(CGFloat(v));
    onQuoltBrinPhaserViewParameter(0, v);
}

void AudioUnitViewController::onFreezeButton(UIButton& sender) {
    isSizeable = !isSizeable;
    sender.setAlpha(isSizeable ? 0.5 : 1.0);
}

void AudioUnitViewController::doTranslationTransform(UIView& view, CGRect origin, CGPoint position) {
    view.setFrame(CGRectOffset(origin, position.x, position.y));
    view.setNeedsDisplay();
}

void AudioUnitViewController::doScalingTransform(UIView& view, CGRect origin, CGFloat scaling) {
    const CGRect r = scaledAboutCentre(origin, scaling);
    if (r.size.width < 256.0 || r.size.width > 2048.0) return;
    view.setFrame(r);
    view.setNeedsDisplay();
}

namespace {
// Fades and zooms the overlay with the animator's value; the holder keeps the animator
// until its run ends.
void animateInfo(const std::shared_ptr<AudioUnitViewController>& controller, float destination, int64_t frames,
                 EnumEasing type, std::function<void()> finished) {
    auto holder = std::make_shared<std::shared_ptr<Animator>>();
    auto animator = Animator::make(float(controller->infoView->alpha()), destination, frames, 0.009f, type);
    *holder = animator;
    animator->onAnimation = [controller](Animator&, float v) {
        controller->infoView->setAlpha(v);
        controller->infoView->setTransform(CGAffineTransformMakeScale(v, v));
    };
    animator->onFinished = [holder, finished](Animator&, float) {
        auto keep = *holder;
        holder->reset();
        finished();
    };
    animator->start();
}
} // namespace

void AudioUnitViewController::showInfo(const std::string& text) {
    infoMessage->setText(text);
    infoView->setHidden(false);
    infoView->setAlpha(0);
    auto controller = self();
    animateInfo(controller, 1.0f, 320, EnumEasing::EASING_easeOutExpo, [controller] { controller->hideInfo(); });
}

void AudioUnitViewController::hideInfo() {
    auto controller = self();
    animateInfo(controller, 0.0f, 120, EnumEasing::EASING_easeInExpo, [controller] {
        controller->infoView->setHidden(true);
        controller->infoMessage->setText("");
    });
}

// Presets.

void AudioUnitViewController::prepareForSegue(UIStoryboardSegue& segue, UIResponder*) {
    if (!segue.identifier().empty()) print(segue.identifier());
    if (segue.identifier() == "showPresets") {
        auto browser = std::dynamic_pointer_cast<FileViewControllerPresets>(segue.destinationViewController());
        if (!browser) fatalError("the segue \"showPresets\" does not lead to the preset browser");
        browser->delegate = std::static_pointer_cast<FileViewControllerPresetsDelegate>(self());
    }
}

void AudioUnitViewController::onPresetFileSelect(long, const std::string& path) {
    if (audioUnit_) audioUnit_->loadPresetFile(URL::fileURLWithPath(path));
}

void AudioUnitViewController::onPresetFileSave() {
    if (audioUnit_) alertFileName("preset", testForPresetName("New Preset"));
}

std::string AudioUnitViewController::testForPresetName(const std::string& name) {
    const std::string folder = documentsPath() + "/Presets/User/";
    const auto& files = FileManager::defaultManager();
    if (!files->fileExists(folder + name + ".aupreset")) return name;
    debugprint("AudioUnitViewController::testForPresetName() : WARNING: The destination for preset '" + name +
               "' file already exists.");
    for (int k = 1;; ++k) {
        const std::string candidate = name + " (" + std::to_string(k) + ")";
        if (!files->fileExists(folder + candidate + ".aupreset")) return candidate;
    }
}

// A file-name dialog: one text field holding `defaultName`; OK hands `onName` the typed
// name (the default when left empty), Cancel logs the cancelled save.
void AudioUnitViewController::presentFileNameDialog(const std::string& message, const std::string& defaultName,
                                                    std::function<void(const std::string&)> onName) {
    auto dialog = UIAlertController::alertControllerWithTitle("File name", message, UIAlertControllerStyle::alert);
    dialog->addTextFieldWithConfigurationHandler([defaultName](UITextField& field) {
        field.placeholder = "file name";
        field.setText(defaultName);
    });
    std::weak_ptr<UIAlertController> weakDialog = dialog;
    dialog->addAction(UIAlertAction::actionWithTitle(
        "OK", UIAlertActionStyle::defaultStyle, [weakDialog, defaultName, onName](UIAlertAction&) {
            auto d = weakDialog.lock();
            std::string name = d && !d->textFields().empty() ? d->textFields().front()->text() : std::string();
            onName(name.empty() ? defaultName : name);
        }));
    dialog->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::cancel,
                                                     [](UIAlertAction&) { print("Save action was canceled."); }));
    presentViewController(dialog, true, nullptr);
}

void AudioUnitViewController::alertFileName(const std::string& kind, const std::string& defaultName) {
    auto controller = self();
    presentFileNameDialog("Please enter the file name for the current file: ", defaultName,
                          [controller, kind](const std::string& name) {
                              if (kind != "preset") return;
                              if (!isAcceptablePresetName(name)) {
                                  controller->alert("INVALID NAME",
                                                    "The file name is not valid, please use another file name.",
                                                    nullptr);
                                  return;
                              }
                              // The check looks where the file is saved.
                              if (FileManager::defaultManager()->fileExists(documentsPath() + "/Presets/User/" +
                                                                            name + ".aupreset")) {
                                  controller->alert("FILE EXISTS",
                                                    "The file already exists, please use another file name.", nullptr);
                                  return;
                              }
                              if (controller->audioUnit_) controller->audioUnit_->savePreset(name);
                          });
}

void AudioUnitViewController::alertFileName2(const std::string& kind, const std::string& defaultName) {
    auto controller = self();
    presentFileNameDialog("The file already exists. Please type in another file name: ", defaultName,
                          [controller, kind](const std::string& name) {
                              if (!isAcceptablePresetName(name)) return;
                              const URL url = URL::fileURLWithPath(documentsPath()).appendingPathComponent(name);
                              if (FileManager::defaultManager()->fileExists(url.path()))
                                  controller->alertFileName2(kind, url.lastPathComponent());
                          });
}

void AudioUnitViewController::alert(const std::string& caption, const std::string& message,
                                    UIViewController::Completion completion) {
    print("Alert: " + caption + " : " + message);
    auto dialog = UIAlertController::alertControllerWithTitle(caption, message, UIAlertControllerStyle::alert);
    dialog->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::defaultStyle,
                                                     [](UIAlertAction&) { print("Alert was accepted."); }));
    presentViewController(dialog, true, std::move(completion));
}

void AudioUnitViewController::alertQuestion(const std::string& caption, const std::string& question,
                                            UIViewController::Completion completion) {
    print("Alert: " + caption + " : " + question);
    auto dialog = UIAlertController::alertControllerWithTitle(caption, question, UIAlertControllerStyle::alert);
    dialog->addAction(UIAlertAction::actionWithTitle("Yes", UIAlertActionStyle::defaultStyle,
                                                     [](UIAlertAction&) { print("Answer was YES."); }));
    dialog->addAction(UIAlertAction::actionWithTitle("No", UIAlertActionStyle::cancel,
                                                     [](UIAlertAction&) { print("Answer was NO."); }));
    presentViewController(dialog, true, std::move(completion));
}

void AudioUnitViewController::openFilePicker() {
    auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.data"},
                                                                   UIDocumentPickerMode::import);
    picker->delegate = std::static_pointer_cast<UIDocumentPickerDelegate>(self());
    picker->allowsMultipleSelection = true;
    presentViewController(picker, true, [] {});
}

void AudioUnitViewController::documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&,
                                                                   const std::vector<URL>& urls) {
    std::string list = "[";
    for (size_t i = 0; i < urls.size(); ++i) list += (i ? ", " : "") + urls[i].absoluteString();
    print("documentPicker: " + list + "]");
}

void AudioUnitViewController::documentPickerDidPickDocumentAtURL(UIDocumentPickerViewController& picker,
                                                                 const URL& url) {
    print("documentPicker: " + url.absoluteString());
    documentPickerDidPickDocumentsAtURLs(picker, {url});
}

void AudioUnitViewController::documentPickerWasCancelled(UIDocumentPickerViewController&) {
    print("The document picker was canceled.");
}

void AudioUnitViewController::extractParameters(const std::string&, const AUParameterGroupPtr& tree, int level) {
    if (!tree) {
        print("ExtensionViewController: The parameter group has no children.");
        return;
    }
    for (const auto& child : tree->children()) {
        const auto group = std::dynamic_pointer_cast<AUParameterGroup>(child);
        if (!group) continue;
        for (const auto& parameter : group->allParameters()) {
            parameters.push_back(parameter);
            printParameter(parameter, level + 1);
        }
        extractParameters(group->displayName(), group, level + 1);
    }
}

void AudioUnitViewController::printParameter(const AUParameterPtr& parameter, int level) {
    const std::string indent = parameterIndent(level);
    print("\n" + indent + "ExtensionViewController: Folllowing AU parameter was found... ");
    print2(indent + "- address: ", std::to_string(parameter->address()));
    print2(indent + "- displayName: ", parameter->displayName());
    print2(indent + "- value: ", numberText(parameter->value()));
    print2(indent + "- options: ", parameterOptionsText(parameter->flags()));
    verboseFlags(parameter->flags(), level, [](const std::string& line) { print(line); });
    print2(indent + "- maxValue: ", numberText(parameter->maxValue()));
    print2(indent + "- minValue: ", numberText(parameter->minValue()));
    print2(indent + "- unit: (type " + std::to_string(parameter->unit()) + ") ", verboseParameterKind(parameter->unit()));
    print2(indent + "- unitName: ", parameter->unitName().value_or(std::string()));
    print2(indent + "- valueStrings: ",
           parameterStringListText(parameter->valueStrings().value_or(std::vector<std::string>{})));
}

float AudioUnitViewController::getParameter(NSInteger address) {
    if (!parameterTree) return 0;
    const auto parameter = parameterTree->parameterWithAddress(AUParameterAddress(address));
    if (!parameter) {
        print("AudioUnitViewController: ERROR: The parameter address " + std::to_string(address) + " is not available.");
        return 0;
    }
    return parameter->value();
}

void AudioUnitViewController::setParameter(NSInteger address, float value) {
    if (!parameterTree) return;
    const auto parameter = parameterTree->parameterWithAddress(AUParameterAddress(address));
    if (!parameter) {
        print("AudioUnitViewController: ERROR: The parameter address " + std::to_string(address) + " is not available.");
        return;
    }
    parameter->setValue(value);
}
