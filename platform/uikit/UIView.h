#pragma once
// The headless view model: responders, views, touches, layout anchors.
//
// Views form a tree held by shared pointers (a view owns its subviews; `superview` is a weak
// back reference). Geometry follows the platform: `frame` is in the superview's space,
// `bounds` in the view's own; `center`, `bounds` and `transform` are stored, `frame` is
// derived. `draw(rect)` runs with the view's context current (UIGraphicsGetCurrentContext);
// `setNeedsDisplay` only raises a flag and a counter, since drawing happens when the
// window's tree is drawn (UIWindow.h). Layout constraints are solved for the simple cases
// the product uses: edges, centres, width and height equal to another anchor plus a
// constant, or a constant size. Everything runs on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coregraphics/CoreGraphics.h"

class UIView;
class UIWindow;
class UIViewController;
class UIGestureRecognizer;
class UIEvent;
using UIViewPtr = std::shared_ptr<UIView>;

// --- Touches ---

enum class UITouchPhase { began = 0, moved = 1, stationary = 2, ended = 3, cancelled = 4 };

class UITouch {
public:
    UITouchPhase phase() const { return phase_; }
    // Location in `view`'s bounds; the window's space for null.
    CGPoint locationInView(const UIView* view) const;
    CGPoint previousLocationInView(const UIView* view) const;
    // The view the touch began in (the hit view).
    UIView* view() const { return view_.lock().get(); }
    UIWindow* window() const { return window_; }
    int64_t tapCount() const { return tapCount_; }
    double timestamp() const { return timestamp_; }
    // True when the control it began on took it (sent touch-down as it began): the drag
    // belongs to that control, and no pan or long press begins on it.
    bool isHeldByControl() const { return heldByControl_; }

private:
    friend class UIWindow;
    UITouchPhase phase_ = UITouchPhase::began;
    CGPoint location_{}, previous_{};  // in the window
    std::weak_ptr<UIView> view_;
    UIWindow* window_ = nullptr;
    int64_t tapCount_ = 1;
    double timestamp_ = 0;
    // False for a second finger on a view that takes one touch at a time, and for an
    // indirect touch.
    bool toView_ = true;
    bool heldByControl_ = false;
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
};
using UITouchPtr = std::shared_ptr<UITouch>;
// Touches in the order they were delivered.
using UITouchSet = std::vector<UITouchPtr>;

class UIEvent {
public:
    const UITouchSet& allTouches() const { return touches_; }
    double timestamp() const { return timestamp_; }

private:
    friend class UIWindow;
    UITouchSet touches_;
    double timestamp_ = 0;
};

// --- Keys ---

// Key codes: the keyboard page of the USB HID usage table, as on the platform.
enum class UIKeyboardHIDUsage : long {
    keyboardA = 0x04,
    keyboardC = 0x06,
    keyboardV = 0x19,
    keyboardX = 0x1B,
    keyboardReturnOrEnter = 0x28,
    keyboardEscape = 0x29,
    keyboardDeleteOrBackspace = 0x2A,
    keyboardTab = 0x2B,
    keyboardHome = 0x4A,
    keyboardDeleteForward = 0x4C,
    keyboardEnd = 0x4D,
    keyboardRightArrow = 0x4F,
    keyboardLeftArrow = 0x50,
    keyboardDownArrow = 0x51,
    keyboardUpArrow = 0x52,
    keypadEnter = 0x58,
};

// Modifier keys held down with a key, as on the platform.
enum UIKeyModifierFlags : long {
    UIKeyModifierShift = 1 << 17,
    UIKeyModifierControl = 1 << 18,
};

struct UIKey {
    UIKeyboardHIDUsage keyCode{};
    // The text the key types, if any.
    std::string characters;
    long modifierFlags = 0;
};

struct UIPress {
    UIKey key;
};
using UIPressSet = std::vector<UIPress>;

// What takes typed text: the first responder, when it adopts this.
class UIKeyInput {
public:
    virtual ~UIKeyInput() = default;
    virtual bool hasText() const = 0;
    virtual void insertText(const std::string& text) = 0;
    virtual void deleteBackward() = 0;
};

// --- Responders ---

// The first responder is kept by the window of the responder's view (UIWindow.h): it gets
// the keyboard's presses and text while it stays in that window.
class UIResponder {
public:
    virtual ~UIResponder() = default;
    virtual UIResponder* nextResponder() const { return nullptr; }
    // The defaults pass the touches on to the next responder.
    virtual void touchesBegan(const UITouchSet& touches, UIEvent* event);
    virtual void touchesMoved(const UITouchSet& touches, UIEvent* event);
    virtual void touchesEnded(const UITouchSet& touches, UIEvent* event);
    virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);
    // The default passes the presses on to the next responder.
    virtual void pressesBegan(const UIPressSet& presses, UIEvent* event);

    virtual bool canBecomeFirstResponder() const { return false; }
    // False when the responder refuses or is in no window.
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // The window this responder is shown in, or null.
    virtual UIWindow* responderWindow() const { return nullptr; }
    // Lets the window hold the responder without owning it.
    virtual std::weak_ptr<const void> responderLifetime() const { return {}; }
};

// --- Layout anchors ---

enum class NSLayoutAttribute { left, right, top, bottom, leading, trailing, width, height, centerX, centerY };

class NSLayoutConstraint;
using NSLayoutConstraintPtr = std::shared_ptr<NSLayoutConstraint>;

class NSLayoutAnchor {
public:
    NSLayoutAnchor(std::weak_ptr<UIView> view, NSLayoutAttribute attribute)
        : view_(std::move(view)), attribute_(attribute) {}
    NSLayoutConstraintPtr constraintEqualToAnchor(const NSLayoutAnchor& other, CGFloat constant = 0) const;
    // Width and height only.
    NSLayoutConstraintPtr constraintEqualToConstant(CGFloat constant) const;
    NSLayoutConstraintPtr constraintEqualToAnchor(const NSLayoutAnchor& other, CGFloat multiplier,
                                                  CGFloat constant) const;

private:
    std::weak_ptr<UIView> view_;
    NSLayoutAttribute attribute_;
};

// first.attribute = second.attribute · multiplier + constant (second absent: constant).
class NSLayoutConstraint : public std::enable_shared_from_this<NSLayoutConstraint> {
public:
    static void activateConstraints(const std::vector<NSLayoutConstraintPtr>& constraints);
    static void deactivateConstraints(const std::vector<NSLayoutConstraintPtr>& constraints);
    bool isActive() const { return active_; }
    void setActive(bool active);
    CGFloat constant() const { return constant_; }
    void setConstant(CGFloat c);

    std::weak_ptr<UIView> firstItem, secondItem;
    NSLayoutAttribute firstAttribute = NSLayoutAttribute::left, secondAttribute = NSLayoutAttribute::left;
    CGFloat multiplier = 1;

private:
    friend class NSLayoutAnchor;
    CGFloat constant_ = 0;
    bool active_ = false;
    // The view that keeps it: the common superview of both items.
    std::weak_ptr<UIView> holder_;
};

// --- Views ---

class UIView : public UIResponder, public std::enable_shared_from_this<UIView> {
public:
    explicit UIView(CGRect frame = CGRectZero);
    ~UIView() override;
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    // Geometry.
    CGRect frame() const;
    void setFrame(CGRect frame);
    CGRect bounds() const { return bounds_; }
    void setBounds(CGRect bounds);
    CGPoint center() const { return center_; }
    void setCenter(CGPoint center);
    CGAffineTransform transform() const { return transform_; }
    void setTransform(CGAffineTransform t);
    CGPoint convertPointToView(CGPoint p, const UIView* view) const;
    CGPoint convertPointFromView(CGPoint p, const UIView* view) const;
    CGRect convertRectToView(CGRect r, const UIView* view) const;

    // Appearance.
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    CGFloat alpha() const { return alpha_; }
    void setAlpha(CGFloat alpha);
    UIColorPtr backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(UIColorPtr color);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips) { clipsToBounds_ = clips; }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    int64_t tag() const { return tag_; }
    void setTag(int64_t tag) { tag_ = tag; }
    std::string accessibilityIdentifier;

    // Tree.
    UIView* superview() const { return superview_.lock().get(); }
    const std::vector<UIViewPtr>& subviews() const { return subviews_; }
    void addSubview(const UIViewPtr& view);
    void insertSubviewAtIndex(const UIViewPtr& view, size_t index);
    void removeFromSuperview();
    void bringSubviewToFront(const UIView* view);
    bool isDescendantOfView(const UIView* view) const;
    UIView* viewWithTag(int64_t tag);
    // The window at the root of the tree, or null.
    virtual UIWindow* window() const;
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}

    // Drawing.
    virtual void draw(CGRect /*rect*/) {}
    void setNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    // How many times a redraw was asked for since the view was made.
    uint64_t needsDisplayCount() const { return needsDisplayCount_; }
    void clearNeedsDisplay() { needsDisplay_ = false; }

    // Layout.
    virtual void layoutSubviews();
    void setNeedsLayout();
    void layoutIfNeeded();
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool v) { translatesMask_ = v; }
    NSLayoutAnchor leadingAnchor() { return {weak_from_this(), NSLayoutAttribute::leading}; }
    NSLayoutAnchor trailingAnchor() { return {weak_from_this(), NSLayoutAttribute::trailing}; }
    NSLayoutAnchor leftAnchor() { return {weak_from_this(), NSLayoutAttribute::left}; }
    NSLayoutAnchor rightAnchor() { return {weak_from_this(), NSLayoutAttribute::right}; }
    NSLayoutAnchor topAnchor() { return {weak_from_this(), NSLayoutAttribute::top}; }
    NSLayoutAnchor bottomAnchor() { return {weak_from_this(), NSLayoutAttribute::bottom}; }
    NSLayoutAnchor widthAnchor() { return {weak_from_this(), NSLayoutAttribute::width}; }
    NSLayoutAnchor heightAnchor() { return {weak_from_this(), NSLayoutAttribute::height}; }
    NSLayoutAnchor centerXAnchor() { return {weak_from_this(), NSLayoutAttribute::centerX}; }
    NSLayoutAnchor centerYAnchor() { return {weak_from_this(), NSLayoutAttribute::centerY}; }
    // Active constraints kept by this view (those between it and its subviews or among them).
    const std::vector<NSLayoutConstraintPtr>& constraints() const { return constraints_; }

    // Touches.
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool v) { userInteractionEnabled_ = v; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool v) { multipleTouchEnabled_ = v; }
    // The deepest visible, interactive view under `point` (in this view's bounds).
    virtual UIView* hitTest(CGPoint point, UIEvent* event);
    virtual bool pointInside(CGPoint point, UIEvent* event) const;
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const UIGestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    // The controller whose root view this is, else the superview.
    UIResponder* nextResponder() const override;
    UIWindow* responderWindow() const override { return window(); }
    std::weak_ptr<const void> responderLifetime() const override { return weak_from_this(); }
    UIViewController* viewController() const { return controller_; }

    // Maps this view's bounds into its superview's space.
    CGAffineTransform transformToSuperview() const;

private:
    friend class UIViewController;
    friend class NSLayoutConstraint;
    void applyConstraints();

    CGPoint center_{};
    CGRect bounds_{};
    CGAffineTransform transform_{};
    bool hidden_ = false, clipsToBounds_ = false, opaque_ = true;
    CGFloat alpha_ = 1;
    UIColorPtr backgroundColor_;
    int64_t tag_ = 0;
    std::weak_ptr<UIView> superview_;
    std::vector<UIViewPtr> subviews_;
    bool needsDisplay_ = true;
    uint64_t needsDisplayCount_ = 0;
    bool needsLayout_ = true;
    bool translatesMask_ = true;
    std::vector<NSLayoutConstraintPtr> constraints_;
    bool userInteractionEnabled_ = true, multipleTouchEnabled_ = false;
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
    UIViewController* controller_ = nullptr;
};

// Draws `view` and its subtree into `context`, `view`'s bounds origin at the context's
// current origin: each visible view is placed by its frame and transform, composited
// with its alpha, filled with its background colour, clipped when it clips to bounds,
// then its `draw(bounds)` runs and its subviews follow. Clears the needs-display flags.
void UIViewDrawHierarchy(UIView& view, CGContext& context);
