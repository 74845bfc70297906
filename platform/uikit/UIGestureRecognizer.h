#pragma once
// Gesture recognisers: tap (single or multiple), pan, pinch and long press.
//
// A recogniser attached to a view sees the touches of that view and of its subviews after
// the hit view has seen them (UIWindow.h). Its actions run on every change to began,
// changed, ended (recognised) and cancelled; after an event that ends, cancels or fails
// it, it returns to possible. A pan or a long press fails instead of beginning while one of
// its touches is held by a control (UIWindow.h). Time comes from the main run loop's clock, so a long press
// is driven in tests by advancing a manual clock.

#include <functional>
#include <memory>
#include <vector>

#include "foundation/RunLoop.h"
#include "uikit/UIView.h"

enum class UIGestureRecognizerState { possible = 0, began = 1, changed = 2, ended = 3, cancelled = 4, failed = 5 };
constexpr UIGestureRecognizerState UIGestureRecognizerStateRecognized = UIGestureRecognizerState::ended;

class UIGestureRecognizer : public std::enable_shared_from_this<UIGestureRecognizer> {
public:
    using Action = std::function<void(UIGestureRecognizer& recognizer)>;
    explicit UIGestureRecognizer(Action action = nullptr);
    virtual ~UIGestureRecognizer() = default;

    void addTarget(const void* target, Action action);
    void removeTarget(const void* target);
    UIGestureRecognizerState state() const { return state_; }
    UIView* view() const { return view_.lock().get(); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // The centroid of the touches it follows, in `view`'s space; where they were last when
    // none is down any more.
    CGPoint locationInView(const UIView* view) const;
    size_t numberOfTouches() const { return touches_.size(); }

    // For the window.
    void deliver(UITouchPhase phase, const UITouchSet& touches, UIEvent* event);
    void resetIfFinished();

protected:
    virtual void touchesBegan(const UITouchSet& /*touches*/, UIEvent* /*event*/) {}
    virtual void touchesMoved(const UITouchSet& /*touches*/, UIEvent* /*event*/) {}
    virtual void touchesEnded(const UITouchSet& /*touches*/, UIEvent* /*event*/) {}
    virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);
    virtual void reset() {}
    // Moves to `state` and runs the actions where the platform does.
    void setState(UIGestureRecognizerState state);
    const UITouchSet& trackedTouches() const { return touches_; }
    // Whether a control holds one of its touches (a drag on a control is the control's).
    bool touchHeldByControl() const;
    bool isActive() const {
        return state_ == UIGestureRecognizerState::began || state_ == UIGestureRecognizerState::changed;
    }

private:
    friend class UIView;
    std::weak_ptr<UIView> view_;
    UIGestureRecognizerState state_ = UIGestureRecognizerState::possible;
    bool enabled_ = true;
    std::vector<std::pair<const void*, Action>> actions_;
    UITouchSet touches_;
    CGPoint lastLocation_{};  // in the window
};

class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    int64_t numberOfTapsRequired = 1;
    // A finger that moves further than this is no tap.
    CGFloat allowableMovement = 10;

protected:
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

private:
    CGPoint start_{};
};

class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    // Movement from the touch-down point, in `view`'s space (scale and rotation of the
    // view applied).
    CGPoint translationInView(const UIView* view) const;
    void setTranslation(CGPoint translation, const UIView* view);
    // Points per second over the last move.
    CGPoint velocityInView(const UIView* view) const;
    int64_t minimumNumberOfTouches = 1;
    int64_t maximumNumberOfTouches = INT64_MAX;
    // Movement needed before the pan begins.
    CGFloat hysteresis = 10;

protected:
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

private:
    CGPoint origin_{};   // window point that counts as zero translation
    CGPoint current_{};  // window centroid
    CGPoint velocity_{};
    double lastTime_ = 0;
};

class UIPinchGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    // Distance between the two fingers over their distance at the start.
    CGFloat scale() const { return scale_; }
    void setScale(CGFloat scale);
    CGFloat velocity() const { return 0; }

protected:
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

private:
    CGFloat distance() const;
    CGFloat startDistance_ = 0;
    CGFloat scale_ = 1, base_ = 1;
};

class UILongPressGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    ~UILongPressGestureRecognizer() override;
    double minimumPressDuration = 0.5;
    CGFloat allowableMovement = 10;

protected:
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

private:
    void stopTimer();
    std::shared_ptr<Timer> timer_;
    CGPoint start_{};
};
