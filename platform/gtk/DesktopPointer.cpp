/*
 * Turns mouse button, wheel and touch-screen events into touches sent through
 * UIWindow::sendTouches, each source under its own touch identifier so their touches never mix.
 * The button's touch is tracked by buttonDown_ and last_, so a release or cancelAll closes exactly
 * the touch that began. A Ctrl-scroll pinch lasts as long as pinchTimer_ is set: each wheel step
 * re-arms the timer, and the timer firing, a button press, a wheel drag or cancelAll lifts both
 * fingers first.
 */
#include "gtk/DesktopPointer.h"

#include <algorithm>
#include <cmath>

#include "uikit/UIControl.h"
#include "uikit/UITableView.h"

namespace {
// Touch identifiers: the mouse, the two fingers of a pinch, touch-screen sequences above.
constexpr long kMouse = 1;
constexpr long kPinchA = 2, kPinchB = 3;
// The wheel drag has its own identifier, so its touch never collides with a held button's.
constexpr long kWheel = 4;
// Touch-screen sequences are offset past the fixed identifiers: sequence 0 becomes touch 16.
constexpr long kTouchBase = 16;
}  // namespace

DesktopPointer::~DesktopPointer() {
    // The timer's callback captures this, so it must not fire once the object is gone.
    if (pinchTimer_) pinchTimer_->invalidate();
}

void DesktopPointer::press(CGPoint p) {
    // A pinch still down is lifted first, so the button's touch never joins the two pinch fingers.
    if (pinchTimer_) endPinch();
    // A second press without a release sends nothing, so only one began goes out.
    if (buttonDown_) return;
    buttonDown_ = true;
    // Kept so cancelAll can lift the touch where it last was.
    last_ = p;
    window_.sendTouches({{kMouse, UITouchPhase::began, p}});
}

void DesktopPointer::motion(CGPoint p) {
    if (!buttonDown_) return;
    last_ = p;
    window_.sendTouches({{kMouse, UITouchPhase::moved, p}});
}

void DesktopPointer::release(CGPoint p) {
    if (!buttonDown_) return;
    buttonDown_ = false;
    window_.sendTouches({{kMouse, UITouchPhase::ended, p}});
}

void DesktopPointer::scroll(CGPoint p, double /*dx*/, double dy, bool zoom) {
    if (zoom) {
        if (buttonDown_) return;
        if (!pinchTimer_) {
            // Both fingers land in the window, wherever the pointer is near its edge.
            const CGFloat start = kPinchStartDistance / 2, width = window_.bounds().size.width;
            // With width 400 and start 50, a pointer at x 20 puts the centre at 50 and one at x
            // 390 puts it at 350, so the fingers stay within 0..400; a window narrower than 100
            // keeps the pointer's x.
            pinchCentre_ = {width > 2 * start ? std::clamp(p.x, start, width - start) : p.x, p.y};
            pinchDistance_ = kPinchStartDistance;
            sendPinch(UITouchPhase::began);
        } else {
            pinchTimer_->invalidate();
        }
        // Scrolling up one step (dy -1) spreads 100 to 110; down one step (dy 1) closes it to
        // about 90.9.
        pinchDistance_ *= std::pow(1.1, -dy);
        // A pinch recogniser begins on the first move and reports a scale only from the
        // next: each step moves twice, so every step zooms, a pinch's first one too.
        sendPinch(UITouchPhase::moved);
        sendPinch(UITouchPhase::moved);
        // Each step replaces the timer, so the pinch lifts kPinchRest seconds after the last step.
        pinchTimer_ = Timer::scheduledTimer(kPinchRest, false, [this](const std::shared_ptr<Timer>&) { endPinch(); });
        return;
    }
    // The first control or table met walking up from the hit view decides; a control ends the walk
    // even when it takes no wheel drag.
    UIView* hit = window_.hitTest(p, nullptr);
    for (UIView* v = hit; v; v = v->superview()) {
        if (auto* control = dynamic_cast<UIControl*>(v)) {
            if (control->takesWheelDragAtPoint(control->convertPointFromView(p, &window_))) wheelDrag(p, dy);
            return;
        }
        auto* table = dynamic_cast<UITableView*>(v);
        if (!table) continue;
        // Content 1000 high in bounds 300 gives limit 700, so dy 1 from offset 680 clamps to 700;
        // content shorter than the bounds gives 0.
        CGFloat limit = std::max<CGFloat>(0, table->contentSize().height - table->bounds().size.height);
        CGPoint offset = table->contentOffset();
        offset.y = std::clamp<CGFloat>(offset.y + CGFloat(dy) * kScrollStep, 0, limit);
        table->setContentOffset(offset);
        return;
    }
}

void DesktopPointer::wheelDrag(CGPoint p, double dy) {
    if (buttonDown_ || dy == 0) return;
    if (pinchTimer_) endPinch();
    CGPoint to{p.x, p.y + CGFloat(dy) * kWheelDragStep};
    window_.sendTouches({{kWheel, UITouchPhase::began, p}});
    window_.sendTouches({{kWheel, UITouchPhase::moved, to}});
    // Lifted as cancelled rather than ended, so no tap is counted.
    window_.sendTouches({{kWheel, UITouchPhase::cancelled, to}});
}

void DesktopPointer::endPinch() {
    if (!pinchTimer_) return;
    pinchTimer_->invalidate();
    pinchTimer_.reset();
    sendPinch(UITouchPhase::ended);
}

void DesktopPointer::sendPinch(UITouchPhase phase) {
    const CGFloat half = pinchDistance_ / 2;
    // The wheel's fingers zoom, they drag nothing they land on.
    window_.sendTouches({{kPinchA, phase, {pinchCentre_.x - half, pinchCentre_.y}, -1, true},
                         {kPinchB, phase, {pinchCentre_.x + half, pinchCentre_.y}, -1, true}});
}

void DesktopPointer::touch(long sequence, UITouchPhase phase, CGPoint p) {
    window_.sendTouches({{kTouchBase + sequence, phase, p}});
}

void DesktopPointer::cancelAll() {
    if (pinchTimer_) endPinch();
    // The button's touch is cancelled where it last was, since no position comes with the call.
    if (buttonDown_) {
        buttonDown_ = false;
        window_.sendTouches({{kMouse, UITouchPhase::cancelled, last_}});
    }
}
