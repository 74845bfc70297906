/*
 * Drives gesture recognisers from the window's touch phases. deliver adds touches to the tracked
 * set, removes them again and records the last centroid. It forwards to the subclass hooks only
 * while the recogniser is possible or active. The hooks call setState, which runs a copy of the
 * actions for every state except possible and failed. resetIfFinished returns an ended, cancelled
 * or failed recogniser to possible once no tracked touch remains, after letting the subclass clear
 * its fields. Tap, pan, pinch and long press work from the tracked touches in window coordinates
 * and convert to a view only when asked.
 */
#include "uikit/UIGestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "foundation/WeakDelegate.h"

namespace {

CGPoint centroid(const UITouchSet& touches) {
    CGPoint c{};
    for (auto& t : touches) {
        CGPoint p = t->locationInView(nullptr);
        c.x += p.x, c.y += p.y;
    }
    // An empty set gives the origin rather than dividing by zero.
    if (!touches.empty()) c.x /= CGFloat(touches.size()), c.y /= CGFloat(touches.size());
    return c;
}

CGFloat distance(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

CGPoint inView(CGPoint window, const UIView* view) {
    // A null view means window coordinates, so the point comes back unchanged.
    return view ? view->convertPointFromView(window, nullptr) : window;
}

}  // namespace

UIGestureRecognizer::UIGestureRecognizer(Action action) {
    // An empty action is dropped, so every stored action can be called without a check.
    if (action) actions_.emplace_back(nullptr, std::move(action));
}

void UIGestureRecognizer::addTarget(const void* target, Action action) {
    if (action) actions_.emplace_back(target, std::move(action));
}

void UIGestureRecognizer::removeTarget(const void* target) {
    // Drops every action added with this target. The constructor's action has a null target, so
    // only removeTarget(nullptr) removes it.
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [&](auto& a) { return a.first == target; }),
                   actions_.end());
}

void UIGestureRecognizer::setEnabled(bool enabled) {
    enabled_ = enabled;
    // Disabling an active gesture cancels it, so the actions hear the end. A possible recogniser
    // just stops receiving touches.
    if (!enabled && isActive()) setState(UIGestureRecognizerState::cancelled);
}

CGPoint UIGestureRecognizer::locationInView(const UIView* view) const {
    return inView(touches_.empty() ? lastLocation_ : centroid(touches_), view);
}

void UIGestureRecognizer::setState(UIGestureRecognizerState state) {
    state_ = state;
    if (state == UIGestureRecognizerState::possible || state == UIGestureRecognizerState::failed) return;
    // The strong reference keeps this recogniser alive for the rest of the loop even if an action
    // drops its last other owner.
    auto keep = weak_from_this().lock();  // an action may drop the last owner
    // Iterating over a copy lets an action add or remove targets without invalidating the loop.
    for (auto& a : std::vector<std::pair<const void*, Action>>(actions_)) a.second(*this);
}

void UIGestureRecognizer::deliver(UITouchPhase phase, const UITouchSet& touches, UIEvent* event) {
    if (!enabled_) return;
    // Touches are still recorded after the recogniser has ended, failed or been cancelled, but the
    // hooks stay silent until resetIfFinished returns it to possible.
    bool listening = state_ == UIGestureRecognizerState::possible || isActive();
    switch (phase) {
    case UITouchPhase::began:
        // New touches join the set before the hook runs, so trackedTouches already counts them.
        for (auto& t : touches) touches_.push_back(t);
        lastLocation_ = centroid(touches_);
        if (listening) touchesBegan(touches, event);
        return;
    case UITouchPhase::moved:
        lastLocation_ = centroid(touches_);
        if (listening) touchesMoved(touches, event);
        return;
    case UITouchPhase::ended:
    case UITouchPhase::cancelled:
        lastLocation_ = centroid(touches_);
        if (listening) {
            if (phase == UITouchPhase::ended) touchesEnded(touches, event);
            else touchesCancelled(touches, event);
        }
        // Ending touches leave the set only after the hook, so touchesEnded still sees them. For
        // example, with two fingers tracked and one lifting, the hook sees two tracked and one
        // ending.
        touches_.erase(
            std::remove_if(touches_.begin(), touches_.end(),
                           [&](auto& t) { return std::find(touches.begin(), touches.end(), t) != touches.end(); }),
            touches_.end());
        return;
    default: return;
    }
}

bool UIGestureRecognizer::touchHeldByControl() const {
    return std::any_of(touches_.begin(), touches_.end(), [](auto& t) { return t->isHeldByControl(); });
}

void UIGestureRecognizer::touchesCancelled(const UITouchSet&, UIEvent*) {
    setState(isActive() ? UIGestureRecognizerState::cancelled : UIGestureRecognizerState::failed);
}

void UIGestureRecognizer::resetIfFinished() {
    // While any finger is still down a finished recogniser stays finished, so it cannot restart in
    // the middle of the same touch.
    if (!touches_.empty()) return;
    if (state_ == UIGestureRecognizerState::ended || state_ == UIGestureRecognizerState::cancelled ||
        state_ == UIGestureRecognizerState::failed) {
        // The subclass clears its fields first, and the state then returns to possible without
        // running the actions.
        reset();
        state_ = UIGestureRecognizerState::possible;
    }
}

// --- Tap ---

void UITapGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent*) {
    // trackedTouches already includes this touch, so a second finger fails the tap.
    if (trackedTouches().size() > 1) {
        setState(UIGestureRecognizerState::failed);
        return;
    }
    start_ = touches.front()->locationInView(nullptr);
}

void UITapGestureRecognizer::touchesMoved(const UITouchSet& touches, UIEvent*) {
    if (distance(touches.front()->locationInView(nullptr), start_) > allowableMovement)
        setState(UIGestureRecognizerState::failed);
}

void UITapGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent*) {
    if (distance(touches.front()->locationInView(nullptr), start_) > allowableMovement) {
        setState(UIGestureRecognizerState::failed);
        return;
    }
    // Ends only when the touch's tap count reaches the requirement. With numberOfTapsRequired 2,
    // the first release leaves the tap possible.
    if (touches.front()->tapCount() >= numberOfTapsRequired) setState(UIGestureRecognizerState::ended);
}

// --- Pan ---

void UIPanGestureRecognizer::touchesBegan(const UITouchSet&, UIEvent* event) {
    current_ = centroid(trackedTouches());
    // The origin is set only at the first touch-down, so a finger added during a pan keeps the
    // same zero point.
    if (state() == UIGestureRecognizerState::possible) origin_ = current_;
    lastTime_ = event ? event->timestamp() : 0;
}

void UIPanGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent* event) {
    CGPoint next = centroid(trackedTouches());
    double t = event ? event->timestamp() : lastTime_;
    double dt = t - lastTime_;
    // Velocity is the centroid's change over the time since the last move. For example, 30 points
    // in 0.1 s gives 300 points per second. With no event or no elapsed time it is zero.
    velocity_ = dt > 0 ? CGPoint{(next.x - current_.x) / dt, (next.y - current_.y) / dt} : CGPoint{};
    current_ = next;
    lastTime_ = t;
    auto n = int64_t(trackedTouches().size());
    if (state() == UIGestureRecognizerState::possible) {
        // Begins only after the centroid has left the origin by more than hysteresis with an
        // allowed number of fingers. With the default 10, an 8-point move keeps it possible.
        if (distance(current_, origin_) > hysteresis && n >= minimumNumberOfTouches && n <= maximumNumberOfTouches)
            setState(touchHeldByControl() ? UIGestureRecognizerState::failed : UIGestureRecognizerState::began);
    } else {
        // Once active, every move reports changed.
        setState(UIGestureRecognizerState::changed);
    }
}

void UIPanGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent*) {
    // Stays as it is while some tracked finger is not lifting in this event.
    if (touches.size() < trackedTouches().size()) return;  // fingers remain
    setState(isActive() ? UIGestureRecognizerState::ended : UIGestureRecognizerState::failed);
}

void UIPanGestureRecognizer::reset() { origin_ = current_ = velocity_ = {}; }

CGPoint UIPanGestureRecognizer::translationInView(const UIView* view) const {
    CGPoint a = inView(origin_, view), b = inView(current_, view);
    return {b.x - a.x, b.y - a.y};
}

void UIPanGestureRecognizer::setTranslation(CGPoint translation, const UIView* view) {
    CGPoint b = inView(current_, view);
    CGPoint a{b.x - translation.x, b.y - translation.y};
    // The origin is stored back in window space so that translationInView(view) then returns
    // translation. For example, current (100, 50) and translation (20, 0) put the origin at (80,
    // 50) in the view.
    origin_ = view ? view->convertPointToView(a, nullptr) : a;
}

CGPoint UIPanGestureRecognizer::velocityInView(const UIView* view) const {
    // Velocity is a vector, so it is converted as the difference of two converted points. This
    // cancels the view's offset and keeps only its scale and rotation.
    CGPoint a = inView({0, 0}, view), b = inView(velocity_, view);
    return {b.x - a.x, b.y - a.y};
}

// --- Pinch ---

CGFloat UIPinchGestureRecognizer::distance() const {
    auto& t = trackedTouches();
    // Fewer than two fingers give zero, and only the first two tracked touches count.
    if (t.size() < 2) return 0;
    return ::distance(t[0]->locationInView(nullptr), t[1]->locationInView(nullptr));
}

void UIPinchGestureRecognizer::touchesBegan(const UITouchSet&, UIEvent*) {
    // The start distance is taken when exactly the second finger lands.
    if (trackedTouches().size() == 2) startDistance_ = distance();
}

void UIPinchGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent*) {
    // A zero start distance leaves the scale unchanged instead of dividing by zero. This happens
    // when the pinch never had two fingers at touch-down or they landed on one point.
    if (trackedTouches().size() < 2 || startDistance_ <= 0) return;
    CGFloat d = distance();
    // Scale builds on base_, which setScale sets. For example, base 1 and fingers going from 100
    // to 150 points apart give 1.5.
    scale_ = base_ * d / startDistance_;
    if (state() == UIGestureRecognizerState::possible) {
        // Begins once the finger distance has changed by more than 2 points.
        if (std::fabs(d - startDistance_) > 2) setState(UIGestureRecognizerState::began);
    } else {
        setState(UIGestureRecognizerState::changed);
    }
}

void UIPinchGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent*) {
    // An active pinch ends when any finger lifts. A possible pinch fails only when every tracked
    // finger lifts together.
    if (isActive()) setState(UIGestureRecognizerState::ended);
    else if (touches.size() == trackedTouches().size()) setState(UIGestureRecognizerState::failed);
}

void UIPinchGestureRecognizer::setScale(CGFloat scale) {
    base_ = scale_ = scale;
    // Re-measuring from the current fingers makes the scale continue from the new value. For
    // example, setScale(1) at 150 points apart, then 300 points, gives 2.
    if (trackedTouches().size() >= 2) startDistance_ = distance();
}

void UIPinchGestureRecognizer::reset() {
    scale_ = base_ = 1;
    startDistance_ = 0;
}

// --- Long press ---

UILongPressGestureRecognizer::~UILongPressGestureRecognizer() { stopTimer(); }

void UILongPressGestureRecognizer::stopTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void UILongPressGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent*) {
    // Only the first finger of a possible recogniser starts the timer.
    if (state() != UIGestureRecognizerState::possible || trackedTouches().size() > 1) return;
    start_ = touches.front()->locationInView(nullptr);
    stopTimer();
    // The timer holds the recogniser only weakly, so one destroyed before the duration passes
    // hears nothing.
    timer_ = Timer::scheduledTimer(minimumPressDuration, false, [weak = weakSelf(this)](const std::shared_ptr<Timer>&) {
        auto self = weak.lock();
        if (!self) return;
        self->timer_.reset();
        // Begins only if the press is still possible and a finger is still down when the duration
        // passes.
        if (self->state() == UIGestureRecognizerState::possible && self->numberOfTouches() > 0)
            self->setState(self->touchHeldByControl() ? UIGestureRecognizerState::failed
                                                      : UIGestureRecognizerState::began);
    });
}

void UILongPressGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent*) {
    if (isActive()) {
        setState(UIGestureRecognizerState::changed);
    } else if (distance(centroid(trackedTouches()), start_) > allowableMovement) {
        stopTimer();
        setState(UIGestureRecognizerState::failed);
    }
}

void UILongPressGestureRecognizer::touchesEnded(const UITouchSet&, UIEvent*) {
    // Lifting any finger stops the timer, so a release before the duration fails the press.
    stopTimer();
    setState(isActive() ? UIGestureRecognizerState::ended : UIGestureRecognizerState::failed);
}

void UILongPressGestureRecognizer::reset() { stopTimer(); }
