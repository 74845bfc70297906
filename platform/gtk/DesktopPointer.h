#pragma once
// Pointer and touch-screen input turned into the window's touches.
//
// The left button is a finger: press, drag and release make one touch that begins, moves
// and ends, so a click is a tap, a drag a pan, a press held still a long press, and two
// quick clicks a double tap (the window counts taps by time and place). Scrolling with
// Ctrl held is a pinch: two indirect touches (UIWindow.h) around the pointer, kept off
// the window's edges, that spread (scrolling up) or close (down) by a tenth per step,
// each step a change of the pinch's scale, the first one too, and lift once the wheel
// has rested for `kPinchRest` seconds; the control under them is not dragged. A plain scroll over a control is a short
// vertical drag on it, `kWheelDragStep` points per step (up drags up): one touch that begins under the pointer, moves
// and is lifted as cancelled, so the control applies its own drag rules and no tap is counted; where the control takes
// no wheel drag (a button it draws itself), the scroll does nothing. Over a table it moves the table by `kScrollStep`
// points per step, within its content. Touch-screen sequences map one to one onto
// touches. Positions are in the window's points. Times come from the main run loop's
// clock, so tests drive this without a display.                                [main]

#include <memory>

#include "foundation/RunLoop.h"
#include "uikit/UIWindow.h"

class DesktopPointer {
public:
    static constexpr double kPinchRest = 0.3;
    static constexpr CGFloat kScrollStep = 40;
    static constexpr CGFloat kPinchStartDistance = 100;
    static constexpr CGFloat kWheelDragStep = 8;

    explicit DesktopPointer(UIWindow& window) : window_(window) {}
    ~DesktopPointer();

    void press(CGPoint p);
    void motion(CGPoint p);
    void release(CGPoint p);
    // Wheel steps (smooth fractions allowed); `dy` > 0 scrolls down.
    void scroll(CGPoint p, double dx, double dy, bool zoom);
    void touch(long sequence, UITouchPhase phase, CGPoint p);
    // Lifts what is down (focus lost, grab broken).
    void cancelAll();

    bool buttonDown() const { return buttonDown_; }
    bool pinching() const { return bool(pinchTimer_); }

private:
    void endPinch();
    // Both fingers of the pinch, `pinchDistance_` apart about `pinchCentre_`.
    void sendPinch(UITouchPhase phase);
    void wheelDrag(CGPoint p, double dy);
    UIWindow& window_;
    bool buttonDown_ = false;
    CGPoint last_{};
    CGPoint pinchCentre_{};
    CGFloat pinchDistance_ = 0;
    std::shared_ptr<Timer> pinchTimer_;
};
