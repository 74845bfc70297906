#pragma once
// The window: root of a view tree, holder of the root view controller, and the entry point
// for events and drawing. A window back end (the GTK window, or a test) calls
//   - `UIWindowSendTouches(window, inputs)` with the touches of one event, in window
//     coordinates, and
//   - `UIWindowDraw(window, cr)` / `UIWindowSnapshot(window, scale)` to paint the tree
//     (UIWindowDrawing.h, the drawing library's).
//
// Touch delivery: a touch that begins is given to the deepest view under it (the hit view)
// and keeps it until it ends. Each phase goes first to the hit view (whose responder chain
// may pass it on) and then to the gesture recognisers of the hit view and its ancestors, so
// a view sees `touchesBegan` before any recogniser can begin. A touch on which a control
// sends touch-down as it begins is held by that control (`UITouch::isHeldByControl`). A view that is not
// multiple-touch enabled gets only the first of the touches on it, and an indirect touch
// reaches no view; its recognisers get all. A recogniser's recognition
// does not cancel the view's touches: the view goes on receiving moves and the end.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "uikit/UIView.h"

struct UITouchInput {
    long identifier = 0;  // the same for every event of one finger
    UITouchPhase phase = UITouchPhase::began;
    CGPoint location{};  // in the window
    // Seconds; negative: the main run loop's clock now.
    double timestamp = -1;
    // A gesture of a pointing device rather than a finger on the view (a zoom by the
    // wheel): only the gesture recognisers of the views under it follow it, so the
    // control it lands on is not dragged.
    bool indirect = false;
};

class UIWindow : public UIView {
public:
    explicit UIWindow(CGRect frame = CGRectMake(0, 0, 1024, 768));

    std::shared_ptr<UIViewController> rootViewController() const { return root_; }
    // Loads the controller's view and puts it in the window at the window's size.
    void setRootViewController(const std::shared_ptr<UIViewController>& controller);
    // Shows the window: the root controller's view appears.
    void makeKeyAndVisible();
    bool isKeyWindow() const { return visible_; }
    // The least size a desktop shell lets a person give the window (each side zero: no
    // limit), so what the window lays out at its smallest stays inside it.
    CGSize minimumSize{};
    UIWindow* window() const override { return const_cast<UIWindow*>(this); }

    // One event of touches (see the file comment).
    void sendTouches(const std::vector<UITouchInput>& inputs);
    // Touches still down.
    size_t activeTouchCount() const { return touches_.size(); }

    // Keyboard focus: the responder that gets presses and text, while it is alive and
    // shown in this window; else null.
    UIResponder* firstResponder() const;
    // Asks the current first responder to resign, then makes `responder` (null: none) the
    // first responder; false when the current one refuses.
    bool setFirstResponder(UIResponder* responder);
    // One key event: the presses go to the first responder, whose chain may pass them on;
    // without one, to the window.
    void sendPresses(const UIPressSet& presses);
    // Typed text (UTF-8) for the first responder when it takes text; false otherwise.
    bool insertText(const std::string& text);

private:
    // The touches of one event, each with its phase in it, in input order.
    using PhasedTouches = std::vector<std::pair<UITouchPtr, UITouchPhase>>;

    // A new touch on its hit view, or null when its finger is already down.
    UITouchPtr beginTouch(const UITouchInput& input, double time, UIEvent& event);
    // The touch a moved, ended or cancelled input follows, or null for an unknown finger.
    UITouchPtr continueTouch(const UITouchInput& input, double time);
    int64_t tapCountAt(CGPoint location, double time) const;
    // Hands this phase's touches to their views, then to their recognisers.
    static void deliverPhase(UITouchPhase phase, const PhasedTouches& touched, UIEvent& event);
    static void deliverToView(UIView& view, UITouchPhase phase, const UITouchSet& touches, UIEvent& event);
    static void resetFinishedRecognizers(const PhasedTouches& touched);

    std::shared_ptr<UIViewController> root_;
    bool visible_ = false;
    std::map<long, UITouchPtr> touches_;
    // Where and when the last touch ended, for tap counts.
    CGPoint lastTapLocation_{};
    double lastTapTime_ = -1e9;
    int64_t lastTapCount_ = 0;
    UIResponder* firstResponder_ = nullptr;
    std::weak_ptr<const void> firstResponderLifetime_;
};
using UIWindowPtr = std::shared_ptr<UIWindow>;

void UIWindowSendTouches(UIWindow& window, const std::vector<UITouchInput>& inputs);
// One finger down at `from`, moved to each point of `path` in turn, lifted where it last
// was: one event per step. For tests and scripted input.
void UIWindowSendTouchSequence(UIWindow& window, CGPoint from, const std::vector<CGPoint>& path, long identifier = 1);
