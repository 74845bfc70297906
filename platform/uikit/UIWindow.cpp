/*
 * Runs the window's side of a screen: the root controller's view and its appearance calls, touch
 * delivery and keyboard focus. Each touch input either opens a touch, which is kept by finger
 * identifier in `touches_` until it ends, or follows one. Once all inputs are read, each phase
 * goes in turn to hit views and then to gesture recognisers, and finished recognisers are reset.
 * The first responder is held as a raw pointer beside a weak lifetime, which must still be alive
 * before it is used or sent presses or text.
 */
#include "uikit/UIWindow.h"

#include <algorithm>
#include <cmath>

#include "foundation/RunLoop.h"
#include "uikit/UIControl.h"
#include "uikit/UIGestureRecognizer.h"
#include "uikit/UIViewController.h"

namespace {
// Two taps count as one multi-tap when close in time and place.
constexpr double kMultiTapInterval = 0.35;
constexpr CGFloat kMultiTapDistance = 40;

// Seconds on the main run loop's clock, the same clock an input with a negative timestamp falls
// back to.
double now() { return std::chrono::duration<double>(RunLoop::main().clock()->now()).count(); }
}  // namespace

UIWindow::UIWindow(CGRect frame) : UIView(frame) {}

void UIWindow::setRootViewController(const std::shared_ptr<UIViewController>& controller) {
    // Only a loaded view is removed, so replacing a root whose view never loaded does not load it
    // just to remove it.
    if (root_ && root_->isViewLoaded()) root_->view()->removeFromSuperview();
    root_ = controller;
    if (!root_) return;
    // `view()` loads the view (`loadView`, then `viewDidLoad`) before it is sized to the window.
    auto view = root_->view();
    view->setFrame(bounds());
    // Appearance calls come only once the window is visible; before that, `makeKeyAndVisible`
    // sends them.
    if (visible_) root_->beginAppearance(true);
    addSubview(view);
    if (visible_) root_->endAppearance(true);
}

void UIWindow::makeKeyAndVisible() {
    // A second call does nothing, so the root never gets a second pair of appearance calls from
    // it.
    if (visible_) return;
    visible_ = true;
    if (root_) {
        root_->beginAppearance(true);
        root_->endAppearance(true);
    }
    layoutIfNeeded();
}

void UIWindow::sendTouches(const std::vector<UITouchInput>& inputs) {
    // Layout comes first, so hit testing sees current frames.
    layoutIfNeeded();
    UIEvent event;
    const double time = now();
    PhasedTouches touched;
    for (auto& in : inputs) {
        double t = in.timestamp >= 0 ? in.timestamp : time;
        event.timestamp_ = t;
        // A `began` for a finger already down, or any other phase for an unknown finger, yields
        // null and the input is dropped.
        UITouchPtr touch = in.phase == UITouchPhase::began ? beginTouch(in, t, event) : continueTouch(in, t);
        if (!touch) continue;
        touch->phase_ = in.phase;
        touch->timestamp_ = t;
        touched.emplace_back(touch, in.phase);
    }
    // The event holds the touches still down, then those that left in it.
    for (auto& [id, t] : touches_) event.touches_.push_back(t);
    for (auto& [t, phase] : touched)
        if (phase == UITouchPhase::ended || phase == UITouchPhase::cancelled) event.touches_.push_back(t);

    // All began touches go out before any moved, ended or cancelled ones, whatever their order in
    // the inputs.
    for (UITouchPhase phase : {UITouchPhase::began, UITouchPhase::moved, UITouchPhase::ended, UITouchPhase::cancelled})
        deliverPhase(phase, touched, event);
    resetFinishedRecognizers(touched);
}

UITouchPtr UIWindow::beginTouch(const UITouchInput& in, double time, UIEvent& event) {
    if (touches_.count(in.identifier)) return nullptr;
    auto touch = std::make_shared<UITouch>();
    touch->window_ = this;
    touch->location_ = touch->previous_ = in.location;
    UIView* hit = hitTest(in.location, &event);
    // A touch that hits nothing belongs to the window itself.
    touch->view_ = hit ? hit->weak_from_this() : weak_from_this();
    // A view that takes one touch at a time does not get a second while the first is down.
    UIView* target = hit ? hit : this;
    if (in.indirect) touch->toView_ = false;
    // Only touches actually going to the view count, so an indirect touch on the same view does
    // not block a finger.
    if (!target->isMultipleTouchEnabled())
        for (auto& [id, other] : touches_)
            if (other->view() == target && other->toView_) touch->toView_ = false;
    touch->tapCount_ = tapCountAt(in.location, time);
    // With no hit view the loop does not run, so such a touch reaches no recogniser. Recognisers
    // come deepest first and must be enabled when the touch begins.
    for (UIView* v = hit; v; v = v->superview())
        for (auto& r : v->gestureRecognizers())
            if (r->isEnabled()) touch->recognizers_.push_back(r);
    touches_[in.identifier] = touch;
    return touch;
}

int64_t UIWindow::tapCountAt(CGPoint location, double time) const {
    CGFloat dx = location.x - lastTapLocation_.x, dy = location.y - lastTapLocation_.y;
    // Example: a tap ended at t=1.00 at (100,100) with count 1. A touch starting at t=1.30 at
    // (120,110) is 0.30 s and about 22 points away, so its count is 2; at t=1.40 it would be 1.
    // The initial `lastTapTime_` of -1e9 makes the first touch count 1.
    bool again = time - lastTapTime_ <= kMultiTapInterval && std::hypot(dx, dy) <= kMultiTapDistance;
    return again ? lastTapCount_ + 1 : 1;
}

UITouchPtr UIWindow::continueTouch(const UITouchInput& in, double time) {
    auto it = touches_.find(in.identifier);
    if (it == touches_.end()) return nullptr;
    UITouchPtr touch = it->second;
    touch->previous_ = touch->location_;
    touch->location_ = in.location;
    // A cancelled touch records no tap, so it does not extend a run of taps.
    if (in.phase == UITouchPhase::ended) {
        lastTapLocation_ = in.location;
        lastTapTime_ = time;
        lastTapCount_ = touch->tapCount_;
    }
    // The returned pointer keeps an erased touch alive for delivery in this event.
    if (in.phase == UITouchPhase::ended || in.phase == UITouchPhase::cancelled) touches_.erase(it);
    return touch;
}

namespace {
// Adds `touch` to the group of `key`, opening the group after the others when new.
template <class Key>
void addToGroup(std::vector<std::pair<Key, UITouchSet>>& groups, const Key& key, const UITouchPtr& touch) {
    // Groups keep the order in which their first touch was seen.
    auto it = std::find_if(groups.begin(), groups.end(), [&](auto& group) { return group.first == key; });
    if (it == groups.end()) groups.push_back({key, {touch}});
    else it->second.push_back(touch);
}
}  // namespace

void UIWindow::deliverPhase(UITouchPhase phase, const PhasedTouches& touched, UIEvent& event) {
    // Per hit view and per recogniser, its touches of this phase in input order.
    std::vector<std::pair<UIViewPtr, UITouchSet>> byView;
    std::vector<std::pair<std::shared_ptr<UIGestureRecognizer>, UITouchSet>> byRecognizer;
    for (auto& [t, p] : touched) {
        if (p != phase) continue;
        // A touch whose view is gone, or that is not for the view, still reaches its recognisers.
        if (UIViewPtr v = t->toView_ ? t->view_.lock() : nullptr) addToGroup(byView, v, t);
        for (auto& r : t->recognizers_) addToGroup(byRecognizer, r, t);
    }
    for (auto& [v, set] : byView) deliverToView(*v, phase, set, event);
    for (auto& [r, set] : byRecognizer) r->deliver(phase, set, &event);
}

void UIWindow::deliverToView(UIView& view, UITouchPhase phase, const UITouchSet& touches, UIEvent& event) {
    switch (phase) {
    case UITouchPhase::began: {
        // A control that sends touch-down as the touches begin holds them.
        auto* control = dynamic_cast<UIControl*>(&view);
        // A change in the control's touch-down count across `touchesBegan` shows that the control
        // sent touch-down for these touches.
        const uint64_t downs = control ? control->touchDownCount() : 0;
        view.touchesBegan(touches, &event);
        if (control && control->touchDownCount() != downs)
            for (auto& t : touches) t->heldByControl_ = true;
        break;
    }
    case UITouchPhase::moved: view.touchesMoved(touches, &event); break;
    case UITouchPhase::ended: view.touchesEnded(touches, &event); break;
    case UITouchPhase::cancelled: view.touchesCancelled(touches, &event); break;
    default: break;
    }
}

void UIWindow::resetFinishedRecognizers(const PhasedTouches& touched) {
    // Recognisers that finished go back to possible once the event is over, each once.
    std::vector<std::shared_ptr<UIGestureRecognizer>> seen;
    for (auto& [t, p] : touched)
        for (auto& r : t->recognizers_)
            if (std::find(seen.begin(), seen.end(), r) == seen.end()) seen.push_back(r);
    // A recogniser followed by several touches is reset only once.
    for (auto& r : seen) r->resetIfFinished();
}

UIResponder* UIWindow::firstResponder() const {
    if (!firstResponder_ || firstResponderLifetime_.expired()) return nullptr;
    // A responder that was removed from this window counts as none, even when it is still alive.
    return firstResponder_->responderWindow() == this ? firstResponder_ : nullptr;
}

bool UIWindow::setFirstResponder(UIResponder* responder) {
    UIResponder* current = firstResponder();
    if (current == responder) return true;
    if (current) {
        // It is cleared during the resign call and restored only if the responder refuses.
        firstResponder_ = nullptr;
        if (!current->resignFirstResponder()) {
            firstResponder_ = current;
            return false;
        }
    }
    firstResponder_ = responder;
    firstResponderLifetime_ = responder ? responder->responderLifetime() : std::weak_ptr<const void>();
    return true;
}

void UIWindow::sendPresses(const UIPressSet& presses) {
    if (presses.empty()) return;
    UIEvent event;
    UIResponder* target = firstResponder();
    // The lock keeps the responder alive while it handles the presses.
    std::shared_ptr<const void> keep = target ? firstResponderLifetime_.lock() : nullptr;
    (target ? target : this)->pressesBegan(presses, &event);
}

bool UIWindow::insertText(const std::string& text) {
    UIResponder* target = firstResponder();
    auto* input = dynamic_cast<UIKeyInput*>(target);
    if (!input) return false;
    std::shared_ptr<const void> keep = firstResponderLifetime_.lock();
    input->insertText(text);
    return true;
}

void UIWindowSendTouches(UIWindow& window, const std::vector<UITouchInput>& inputs) { window.sendTouches(inputs); }

void UIWindowSendTouchSequence(UIWindow& window, CGPoint from, const std::vector<CGPoint>& path, long identifier) {
    window.sendTouches({{identifier, UITouchPhase::began, from}});
    for (auto& p : path) window.sendTouches({{identifier, UITouchPhase::moved, p}});
    // Example: `from` (10,10) with path {(20,10),(30,10)} sends began (10,10), moved twice, then
    // ended at (30,10). An empty path is a tap at `from`.
    window.sendTouches({{identifier, UITouchPhase::ended, path.empty() ? from : path.back()}});
}
