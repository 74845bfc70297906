/*
 * Builds the editor's scene in code. A root view is filled in a fixed order: the panel holder, the
 * display controls, the info overlay and the gesture recognisers. Each piece is wired to the
 * controller's outlets and actions. Because later subviews lie above earlier ones, the controls
 * and overlay sit over the panel. The scene also adds the "showPresets" segue to the controller's
 * storyboard, or else to the named presets storyboard. Registration of both scenes runs once per
 * process.
 */
#include "extension/interface/MainInterfaceStoryboard.h"

#include <mutex>

#include "common/view/ViewExtensions.h"
#include "extension/interface/AudioUnitViewController.h"
#include "foundation/WeakDelegate.h"

namespace {

using Editor = AudioUnitViewController;

// Readable over the panel's dark face.
std::shared_ptr<UIButton> makeButton(const std::string& title, CGRect frame) {
    // Dark grey at 85% opacity.
    return makeSceneButton(title, frame, UIColor::colorWithWhite(0.25, 0.85));
}

// Keeps the backdrop and the panel on its whole bounds.
class PluginHolderView : public UIView {
public:
    using UIView::UIView;
    // Each subview is given the holder's bounds on every layout, so the backdrop and the panel
    // follow any frame set on the holder.
    void layoutSubviews() override {
        UIView::layoutSubviews();
        for (const auto& v : subviews()) v->setFrame(bounds());
    }
};

// A recogniser on `root`, held by the editor's outlet, calling `handler` while the editor lives.
template <class Recognizer>
void addGesture(UIView& root, Editor& editor, UIOutlet<Recognizer> Editor::*outlet,
                void (Editor::*handler)(Recognizer&), std::shared_ptr<Recognizer> recognizer) {
    root.addGestureRecognizer(recognizer);
    UIStoryboard::connectOutlet(editor, outlet, recognizer);
    // Only a weak reference to the editor is captured, so the recogniser does not keep the editor
    // alive. The cast back is valid because each recogniser is created as its own `Recognizer`
    // type.
    recognizer->addTarget(&editor, [weak = weakSelf(&editor), handler](UIGestureRecognizer& r) {
        if (auto self = weak.lock()) ((*self).*handler)(static_cast<Recognizer&>(r));
    });
}

}  // namespace

namespace {

// The backdrop frame and the panel, filling a holder on the root's whole bounds.
void addPanel(UIView& root, Editor& editor) {
    // All three views start at the design rectangle; the holder's layout then stretches its two
    // children over it.
    auto pluginView = std::make_shared<PluginHolderView>(QuoltBrinPhaserViewBase::kDesignRect);
    auto pluginFrame = std::make_shared<PluginFrameEx>(QuoltBrinPhaserViewBase::kDesignRect);
    auto mainView = std::make_shared<QuoltBrinPhaserView>(QuoltBrinPhaserViewBase::kDesignRect);
    // The backdrop is added before the panel, so the panel draws on top of it.
    pluginView->addSubview(pluginFrame);
    pluginView->addSubview(mainView);
    root.addSubview(pluginView);
    UIStoryboard::connectOutlet(editor, &Editor::pluginView, pluginView);
    UIStoryboard::connectOutlet(editor, &Editor::pluginFrame, pluginFrame);
    UIStoryboard::connectOutlet(editor, &Editor::mainView, mainView);
}

// Contrast, Freeze and the brightness slider, hidden until a long press shows them.
void addDisplayControls(UIView& root, Editor& editor) {
    auto contrastButton = makeButton("Contrast", CGRectMake(8, 8, 90, 30));
    auto freezeButton = makeButton("Freeze", CGRectMake(104, 8, 90, 30));
    auto slider = std::make_shared<UISlider>(CGRectMake(200, 8, 240, 30));
    slider->setMinimumValue(0);
    slider->setMaximumValue(1);
    // Starts at 0.15 within the 0 to 1 range that onBrightnessSlider passes on.
    slider->setValue(0.15f);
    contrastButton->setHidden(true);
    freezeButton->setHidden(true);
    slider->setHidden(true);
    // Half opacity matches the states the handlers use: the contrast button with its slider
    // hidden, and the freeze button while the panel is sizeable.
    contrastButton->setAlpha(0.5);
    freezeButton->setAlpha(0.5);
    for (const UIViewPtr& v : {UIViewPtr(contrastButton), UIViewPtr(freezeButton), UIViewPtr(slider)})
        root.addSubview(v);
    UIStoryboard::connectOutlet(editor, &Editor::contrastButton, contrastButton);
    UIStoryboard::connectOutlet(editor, &Editor::brightnessSlider, slider);
    UIStoryboard::connectOutlet(editor, &Editor::freezeButton, freezeButton);
    UIStoryboard::connectAction(*contrastButton, editor, &Editor::onContrastButton, UIControl::touchUpInside);
    UIStoryboard::connectAction(*slider, editor, &Editor::onBrightnessSlider, UIControl::valueChanged);
    UIStoryboard::connectAction(*freezeButton, editor, &Editor::onFreezeButton, UIControl::touchUpInside);
}

// The message box shown over the panel, hidden and transparent until a message comes.
void addInfoOverlay(UIView& root, Editor& editor) {
    auto infoView = std::make_shared<UIView>(CGRectMake(312, 150, 400, 100));
    infoView->setBackgroundColor(UIColor::colorWithWhite(0.2, 0.9));
    auto infoMessage = std::make_shared<UILabel>(CGRectMake(10, 10, 380, 80));
    infoMessage->setTextColor(UIColor::whiteColor());
    infoMessage->setTextAlignment(NSTextAlignmentCenter);
    infoView->addSubview(infoMessage);
    infoView->setHidden(true);
    // Starting transparent as well as hidden matches the state hideInfo leaves behind.
    infoView->setAlpha(0);
    root.addSubview(infoView);
    UIStoryboard::connectOutlet(editor, &Editor::infoView, infoView);
    UIStoryboard::connectOutlet(editor, &Editor::infoMessage, infoMessage);
}

// Moving, zooming, fitting, tapping and the long press, all on the root view.
void addGestures(UIView& root, Editor& editor) {
    auto doubleTap = std::make_shared<UITapGestureRecognizer>();
    // The two-tap recogniser refits the panel, while the plain tap recogniser only re-reads its
    // frame.
    doubleTap->numberOfTapsRequired = 2;
    addGesture(root, editor, &Editor::panGesture, &Editor::onPanGesture, std::make_shared<UIPanGestureRecognizer>());
    addGesture(root, editor, &Editor::pinchGesture, &Editor::onPinchGesture,
               std::make_shared<UIPinchGestureRecognizer>());
    addGesture(root, editor, &Editor::doubleTapGesture, &Editor::onDoubleTapGesture, doubleTap);
    addGesture(root, editor, &Editor::tapGesture, &Editor::onTapGesture, std::make_shared<UITapGestureRecognizer>());
    addGesture(root, editor, &Editor::longPressGesture, &Editor::onlongPressGesture,
               std::make_shared<UILongPressGestureRecognizer>());
}

}  // namespace

UIViewPtr buildEditorScene(UIViewController& c) {
    // The cast requires `c` to be an AudioUnitViewController; nothing checks this.
    auto& editor = static_cast<Editor&>(c);
    auto root = std::make_shared<UIView>(QuoltBrinPhaserViewBase::kDesignRect);
    root->setBackgroundColor(UIColor::blackColor());
    root->setClipsToBounds(true);
    addPanel(*root, editor);
    addDisplayControls(*root, editor);
    addInfoOverlay(*root, editor);
    addGestures(*root, editor);

    // The browser scene is registered before the segue names it, so kPresetsScene exists when the
    // segue is added.
    registerPresetBrowserScene();
    auto board =
        c.storyboard() ? c.storyboard()->shared_from_this() : UIStoryboard::storyboardWithName(kPresetsStoryboard);
    board->addSegue(c, "showPresets", kPresetsScene);
    return root;
}

void registerMainInterfaceStoryboard() {
    static std::once_flag once;
    // call_once makes concurrent and repeated calls register the scenes once.
    std::call_once(once, [] {
        registerPresetBrowserScene();
        UIStoryboard::registerScene(
            kMainInterfaceStoryboard, kEditorScene, [](UIStoryboard&) { return std::make_shared<Editor>(); }, true);
    });
}
