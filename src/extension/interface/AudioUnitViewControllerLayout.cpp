// Layout of the editor: the panel fitted to the view, the gestures that move, zoom and
// refit it, the display controls and the info overlay.

#include "extension/interface/AudioUnitViewController.h"

#include "common/Animator.h"

namespace {

CGRect scaledAboutCentre(CGRect r, CGFloat s) {
    const CGFloat cx = CGRectGetMinX(r) + r.size.width / 2, cy = CGRectGetMinY(r) + r.size.height / 2;
    CGAffineTransform t = CGAffineTransformMakeTranslation(cx, cy);
    t = CGAffineTransformScale(t, s, s);
    t = CGAffineTransformTranslate(t, -cx, -cy);
    return CGRectApplyAffineTransform(r, t);
}

}  // namespace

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

// Refits the panel on every layout pass unless a move or zoom is in progress, so that a system
// layout during a gesture does not snap the panel back to its fitted frame.
void AudioUnitViewController::viewDidLayoutSubviews() {
    AUViewController::viewDidLayoutSubviews();
    if (!lockAutoLayout) centerpluginView();
}

// Fits the panel to the view's full bounds, using resetpluginView's default inset.
void AudioUnitViewController::centerpluginView() {
    const CGRect b = view()->bounds();
    resetpluginView(b.size.width, b.size.height);
}

// Fits the panel inside a box inset on every side and centres it on the other axis; `ratio` is
// height over width. Example: 1024×768 with inset 0, ratio 0.75 and fitToHeight gives H < W, so
// the size is 1024×768 at (0, 0). Without fitToHeight the width fills and the height is W × ratio,
// centred vertically. The centring uses the view's bounds, not `w` and `h`.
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

// A move or zoom holds the layout off and starts from the frame it finds; its end keeps
// where it left the view.
void AudioUnitViewController::beginMovingPluginView() {
    lockAutoLayout = true;
    controlFrame = currentView->frame();
}

void AudioUnitViewController::endMovingPluginView() {
    lockAutoLayout = false;
    controlFrame = currentView->frame();
}

// Pans are ignored while the panel is frozen (not sizeable) or while the display controls hold
// touches. Each change offsets the frame captured at the start by the total translation, so the
// offsets do not accumulate.
void AudioUnitViewController::onPanGesture(UIPanGestureRecognizer& recognizer) {
    if (!isSizeable || touchesLocked) return;
    switch (recognizer.state()) {
    case UIGestureRecognizerState::began: beginMovingPluginView(); break;
    case UIGestureRecognizerState::changed: {
        const CGPoint t = recognizer.translationInView(view().get());
        currentView->setFrame(CGRectOffset(controlFrame, t.x, t.y));
        break;
    }
    case UIGestureRecognizerState::ended:
    case UIGestureRecognizerState::cancelled:
        endMovingPluginView();
        touchesLocked = false;
        break;
    default: break;
    }
}

// A pinch clears the touch lock even while the controls are shown. It scales the starting frame
// about its centre and keeps only results from 128 to 2048 points wide. Cancelling only releases
// the layout lock; the next pinch reads the frame again anyway.
void AudioUnitViewController::onPinchGesture(UIPinchGestureRecognizer& recognizer) {
    if (!isSizeable) return;
    touchesLocked = false;
    switch (recognizer.state()) {
    case UIGestureRecognizerState::began: beginMovingPluginView(); break;
    case UIGestureRecognizerState::changed: {
        const CGRect r = scaledAboutCentre(controlFrame, recognizer.scale());
        if (r.size.width >= 128.0 && r.size.width <= 2048.0) currentView->setFrame(r);
        break;
    }
    case UIGestureRecognizerState::ended: endMovingPluginView(); break;
    case UIGestureRecognizerState::cancelled: lockAutoLayout = false; break;
    default: break;
    }
}

// A single tap re-reads the panel's current frame as the base for the next gesture.
void AudioUnitViewController::onTapGesture(UITapGestureRecognizer&) {
    touchesLocked = false;
    controlFrame = currentView->frame();
}

// A double tap refits the panel to the whole view, undoing any move or zoom.
void AudioUnitViewController::onDoubleTapGesture(UITapGestureRecognizer&) {
    touchesLocked = false;
    const CGRect b = view()->bounds();
    resetpluginView(b.size.width, b.size.height);
}

// On press the contrast button toggles and the freeze button follows it. While they are shown,
// touches are locked, so pans are ignored. Hiding them also hides the brightness slider. Releasing
// restores the contrast button's full opacity and unlocks touches.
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

// Toggles the slider. The button is opaque and touches stay locked while the slider is visible,
// and the button is half-transparent when it is hidden.
void AudioUnitViewController::onContrastButton(UIButton& sender) {
    brightnessSlider->setHidden(!brightnessSlider->isHidden());
    const bool shown = !brightnessSlider->isHidden();
    sender.setAlpha(shown ? 1.0 : 0.5);
    touchesLocked = shown;
}

// Hands the slider's value (0 to 1) to the backdrop, the panel and view parameter 0, and locks
// touches so that dragging the slider does not move the panel.
void AudioUnitViewController::onBrightnessSlider(UISlider& sender) {
    const float v = sender.value();
    touchesLocked = true;
    pluginFrame->contrast = v;
    pluginFrame->setNeedsDisplay();
    mainView->setContrast(CGFloat(v));
    onQuoltBrinPhaserViewParameter(0, v);
}

// A frozen panel (not sizeable) shows the button opaque; pan and pinch then return early.
void AudioUnitViewController::onFreezeButton(UIButton& sender) {
    isSizeable = !isSizeable;
    sender.setAlpha(isSizeable ? 0.5 : 1.0);
}

void AudioUnitViewController::doTranslationTransform(UIView& view, CGRect origin, CGPoint position) {
    view.setFrame(CGRectOffset(origin, position.x, position.y));
    view.setNeedsDisplay();
}

// Leaves the view unchanged when the scaled width falls outside 256 to 2048 points, which is a
// narrower floor than the pinch uses.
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
    // The animator holds its own onFinished callback, which holds the holder, which holds the
    // animator. This cycle keeps the animator alive after the function returns, until its run
    // ends.
    auto holder = std::make_shared<std::shared_ptr<Animator>>();
    // The animation starts from the overlay's current alpha, so a fade begun mid-animation
    // continues from where it is.
    auto animator = Animator::make(float(controller->infoView->alpha()), destination, frames, 0.009f, type);
    *holder = animator;
    animator->onAnimation = [controller](Animator&, float v) {
        controller->infoView->setAlpha(v);
        controller->infoView->setTransform(CGAffineTransformMakeScale(v, v));
    };
    // The callback copies the animator into `keep` before resetting the holder, so the animator is
    // not destroyed while its own callback runs; resetting breaks the cycle.
    animator->onFinished = [holder, finished](Animator&, float) {
        auto keep = *holder;
        holder->reset();
        finished();
    };
    animator->start();
}
}  // namespace

// Alpha is forced to 0 first, so every message fades in from transparent over 320 frames and then,
// on finishing, fades straight out through hideInfo.
void AudioUnitViewController::showInfo(const std::string& text) {
    infoMessage->setText(text);
    infoView->setHidden(false);
    infoView->setAlpha(0);
    auto controller = self();
    animateInfo(controller, 1.0f, 320, EnumEasing::EASING_easeOutExpo, [controller] { controller->hideInfo(); });
}

// Only once the 120-frame fade-out ends is the overlay hidden and its text cleared.
void AudioUnitViewController::hideInfo() {
    auto controller = self();
    animateInfo(controller, 0.0f, 120, EnumEasing::EASING_easeInExpo, [controller] {
        controller->infoView->setHidden(true);
        controller->infoMessage->setText("");
    });
}
