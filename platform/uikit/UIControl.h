#pragma once
// Controls and the simple views built on them: UIControl (target-action and touch
// tracking), UIButton, UISlider, UILabel, UIImageView (UITextField has its own header).
//
// Target-action: `addTarget(target, action, events)` keeps the action for the events; the
// target only identifies it for `removeTarget`. `sendActionsForControlEvents(events)` runs
// every action registered for any of those events, in the order they were added.
// A control's own touch tracking (used unless a subclass overrides the touch methods)
// sends touch-down on a touch that begins, drag-inside or drag-outside on each move,
// touch-up-inside or touch-up-outside when it ends (inside meaning within 70 points of the
// bounds, as on the platform) and touch-cancel when it is cancelled.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "uikit/UIView.h"

class UIControl : public UIView {
public:
    enum Event : uint64_t {
        touchDown = 1 << 0,
        touchDownRepeat = 1 << 1,
        touchDragInside = 1 << 2,
        touchDragOutside = 1 << 3,
        touchDragEnter = 1 << 4,
        touchDragExit = 1 << 5,
        touchUpInside = 1 << 6,
        touchUpOutside = 1 << 7,
        touchCancel = 1 << 8,
        valueChanged = 1 << 12,
        primaryActionTriggered = 1 << 13,
        editingDidBegin = 1 << 16,
        editingChanged = 1 << 17,
        editingDidEnd = 1 << 18,
        allTouchEvents = 0x0FFF,
        allEvents = 0xFFFFFFFF,
    };
    using Action = std::function<void(UIControl* sender)>;

    using UIView::UIView;

    void addTarget(const void* target, Action action, uint64_t events);
    // Removes the target's actions for these events (all targets for a null target).
    void removeTarget(const void* target, uint64_t events);
    void sendActionsForControlEvents(uint64_t events);
    size_t actionCount() const { return actions_.size(); }
    // How many times touch-down was sent; the window compares it around a touch's begin.
    uint64_t touchDownCount() const { return touchDowns_; }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    // Whether a wheel notch at `point` (in the bounds) may be a short drag on the control;
    // everywhere by default. A control that draws buttons of its own says no over them,
    // since a touch that begins on such a button presses it.
    virtual bool takesWheelDragAtPoint(CGPoint /*point*/) const { return true; }

    virtual bool beginTrackingWithTouch(UITouch& /*touch*/, UIEvent* /*event*/) { return true; }
    virtual bool continueTrackingWithTouch(UITouch& /*touch*/, UIEvent* /*event*/) { return true; }
    virtual void endTrackingWithTouch(UITouch* /*touch*/, UIEvent* /*event*/) {}
    virtual void cancelTrackingWithEvent(UIEvent* /*event*/) {}

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
    UIView* hitTest(CGPoint point, UIEvent* event) override;

private:
    bool inside(UITouch& touch) const;
    struct Entry {
        const void* target;
        Action action;
        uint64_t events;
    };
    std::vector<Entry> actions_;
    bool enabled_ = true, selected_ = false, highlighted_ = false, tracking_ = false, touchInside_ = false;
    uint64_t touchDowns_ = 0;
};

enum UIControlState : uint64_t {
    UIControlStateNormal = 0,
    UIControlStateHighlighted = 1 << 0,
    UIControlStateDisabled = 1 << 1,
    UIControlStateSelected = 1 << 2,
};

class UILabel : public UIView {
public:
    explicit UILabel(CGRect frame = CGRectZero);
    const std::string& text() const { return text_; }
    void setText(std::string text);
    UIFontPtr font() const { return font_; }
    void setFont(UIFontPtr font);
    UIColorPtr textColor() const { return textColor_; }
    void setTextColor(UIColorPtr color);
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment alignment);
    int64_t numberOfLines = 1;
    // How a single line that is too wide ends: with "…" (the default) or cut at the bounds
    // (word wrapping).
    NSLineBreakMode lineBreakMode = NSLineBreakByTruncatingTail;
    // Text centred vertically, wrapped to the width.
    void draw(CGRect rect) override;

private:
    std::string text_;
    UIFontPtr font_;
    UIColorPtr textColor_;
    NSTextAlignment alignment_ = NSTextAlignmentLeft;
};

class UIButton : public UIControl {
public:
    enum class ButtonType { custom = 0, system = 1 };
    explicit UIButton(CGRect frame = CGRectZero);
    static std::shared_ptr<UIButton> buttonWithType(ButtonType type);

    // The title for a state; a state without one shows the normal title.
    std::string titleForState(uint64_t state) const;
    void setTitle(const std::string& title, uint64_t state);
    void setTitleColor(UIColorPtr color, uint64_t state);
    std::string currentTitle() const;
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    void setImage(UIImagePtr image, uint64_t state);
    UIImagePtr currentImage() const;
    void layoutSubviews() override;
    void draw(CGRect rect) override;

private:
    uint64_t currentState() const;
    std::shared_ptr<UILabel> titleLabel_;
    std::map<uint64_t, std::string> titles_;
    std::map<uint64_t, UIColorPtr> titleColors_;
    std::map<uint64_t, UIImagePtr> images_;
};

// Value from the touch's horizontal position across the bounds.
class UISlider : public UIControl {
public:
    using UIControl::UIControl;
    float value() const { return value_; }
    // Clamped to the range; sends no event.
    void setValue(float value, bool animated = false);
    float minimumValue() const { return minimum_; }
    void setMinimumValue(float v);
    float maximumValue() const { return maximum_; }
    void setMaximumValue(float v);
    // Continuous: value-changed on every move; otherwise once at the end.
    bool isContinuous = true;

    bool beginTrackingWithTouch(UITouch& touch, UIEvent* event) override;
    bool continueTrackingWithTouch(UITouch& touch, UIEvent* event) override;
    void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    void draw(CGRect rect) override;

private:
    void track(UITouch& touch);
    float value_ = 0, minimum_ = 0, maximum_ = 1;
    bool changedWhileTracking_ = false;
};

class UIImageView : public UIView {
public:
    enum class ContentMode { scaleToFill = 0, scaleAspectFit = 1, scaleAspectFill = 2, center = 4 };
    explicit UIImageView(CGRect frame = CGRectZero) : UIView(frame) {}
    explicit UIImageView(UIImagePtr image);
    UIImagePtr image() const { return image_; }
    void setImage(UIImagePtr image);
    ContentMode contentMode = ContentMode::scaleToFill;
    void draw(CGRect rect) override;

private:
    UIImagePtr image_;
};
