/*
 * Implements the basic controls. UIControl turns raw touches into control events, sends them to
 * its registered actions, and calls the begin, continue, end and cancel tracking hooks. UISlider
 * overrides those hooks to turn a touch's horizontal position into a value. UIButton picks its
 * title, colour and image by state, falling back to the normal state, and draws through its own
 * title label. UILabel and UIImageView draw text and images clipped to their bounds.
 */
#include "uikit/UIControl.h"

#include <algorithm>
#include <cmath>

namespace {
// The platform keeps a touch "inside" up to this far beyond the bounds.
constexpr CGFloat kInsideMargin = 70;
}

// --- UIControl ---

void UIControl::addTarget(const void* target, Action action, uint64_t events) {
    // Null actions and empty event masks are ignored, and the same target may register several
    // entries.
    if (action && events) actions_.push_back({target, std::move(action), events});
}

void UIControl::removeTarget(const void* target, uint64_t events) {
    // Only the given bits are cleared, and entries left with no events are then erased. For
    // example, an entry for touchDown|touchUpInside keeps touchUpInside after removeTarget(t,
    // touchDown).
    for (auto& e : actions_)
        if (!target || e.target == target) e.events &= ~events;
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [](auto& e) { return e.events == 0; }),
                   actions_.end());
}

void UIControl::sendActionsForControlEvents(uint64_t events) {
    auto keep = weak_from_this().lock();  // an action may drop the last owner
    if (events & touchDown) ++touchDowns_;
    // The loop runs over a copy, so actions that add or remove targets mid-loop do not disturb it;
    // an entry removed during the loop still runs this time.
    for (auto& e : std::vector<Entry>(actions_))
        if (e.events & events) e.action(this);
}

void UIControl::setEnabled(bool enabled) {
    enabled_ = enabled;
    setNeedsDisplay();
}
void UIControl::setSelected(bool selected) {
    selected_ = selected;
    setNeedsDisplay();
}
void UIControl::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    setNeedsDisplay();
}

// A disabled control is never hit, and neither are its subviews.
UIView* UIControl::hitTest(CGPoint point, UIEvent* event) { return enabled_ ? UIView::hitTest(point, event) : nullptr; }

bool UIControl::inside(UITouch& touch) const {
    // With the 70-point margin, a 100 by 44 control counts as inside any point from (-70, -70) to
    // (170, 114). For example, (150, -50) is inside.
    return CGRectContainsPoint(CGRectInset(bounds(), -kInsideMargin, -kInsideMargin), touch.locationInView(this));
}

void UIControl::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    // Only the first touch of the set is tracked.
    UITouch& touch = *touches.front();
    touchInside_ = true;
    tracking_ = beginTrackingWithTouch(touch, event);
    setHighlighted(true);
    // A second tap sends touchDown|touchDownRepeat in a single call, so an action registered for
    // both runs only once.
    uint64_t events = touchDown | (touch.tapCount() > 1 ? uint64_t(touchDownRepeat) : uint64_t(0));
    sendActionsForControlEvents(events);
}

void UIControl::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    UITouch& touch = *touches.front();
    bool was = touchInside_;
    touchInside_ = inside(touch);
    setHighlighted(touchInside_);
    // Once a tracking hook returns false, it is not called again for this touch, but drag events
    // are still sent.
    if (tracking_) tracking_ = continueTrackingWithTouch(touch, event);
    uint64_t events = touchInside_ ? touchDragInside : touchDragOutside;
    // Enter and exit are added only on a change. For example, moving from inside to 80 points
    // beyond the bounds sends dragOutside|dragExit, and the next move outside sends dragOutside
    // alone.
    if (was != touchInside_) events |= touchInside_ ? touchDragEnter : touchDragExit;
    sendActionsForControlEvents(events);
}

void UIControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    UITouch& touch = *touches.front();
    // Inside is decided from where the touch ends, not from its last move.
    touchInside_ = inside(touch);
    setHighlighted(false);
    if (tracking_) endTrackingWithTouch(&touch, event);
    tracking_ = false;
    sendActionsForControlEvents(touchInside_ ? (touchUpInside | primaryActionTriggered) : touchUpOutside);
    touchInside_ = false;
}

void UIControl::touchesCancelled(const UITouchSet&, UIEvent* event) {
    setHighlighted(false);
    // The cancel hook runs only while tracking is still active; tracking and inside are both reset
    // before touchCancel is sent.
    if (tracking_) cancelTrackingWithEvent(event);
    tracking_ = false;
    touchInside_ = false;
    sendActionsForControlEvents(touchCancel);
}

// --- UILabel ---

UILabel::UILabel(CGRect frame) : UIView(frame) { setOpaque(false); }

void UILabel::setText(std::string text) {
    text_ = std::move(text);
    setNeedsDisplay();
}
void UILabel::setFont(UIFontPtr font) {
    font_ = std::move(font);
    setNeedsDisplay();
}
void UILabel::setTextColor(UIColorPtr color) {
    textColor_ = std::move(color);
    setNeedsDisplay();
}
void UILabel::setTextAlignment(NSTextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void UILabel::draw(CGRect /*rect*/) {
    if (text_.empty()) return;
    NSAttributes attributes;
    // With nothing set, the label uses a 17-point system font and black text.
    attributes.font = font_ ? font_ : UIFont::systemFontOfSize(17);
    attributes.foregroundColor = textColor_ ? textColor_ : UIColor::blackColor();
    auto style = std::make_shared<NSMutableParagraphStyle>();
    style->setAlignment(alignment_);
    // A single line that does not fit ends with an ellipsis rather than being cut.
    const bool truncates = numberOfLines == 1 && lineBreakMode == NSLineBreakByTruncatingTail;
    if (truncates) style->setLineBreakMode(NSLineBreakByTruncatingTail);
    attributes.paragraphStyle = style;
    CGRect b = bounds();
    // A single line without truncation is drawn at zero width, and its horizontal position is
    // computed further below from its measured width.
    CGFloat width = numberOfLines == 1 && !truncates ? 0 : b.size.width;
    CGFloat h = NSString(text_).boundingRectWithSize({b.size.width, INFINITY}, 1, attributes).size.height;
    // For a single line the height is that of one unwrapped line, not the height of the text
    // wrapped to the width.
    if (numberOfLines == 1) h = NSString(text_).sizeWithAttributes(attributes).height;
    auto c = UIGraphicsGetCurrentContext();
    c->saveGState();
    c->clipToRect(b);
    // Centred vertically: for example, 44-point bounds and a 20-point text height put the text 12
    // points down.
    CGRect target = CGRectMake(b.origin.x, b.origin.y + (b.size.height - h) / 2, width, h);
    if (width == 0 && alignment_ != NSTextAlignmentLeft) {
        CGFloat w = NSString(text_).sizeWithAttributes(attributes).width;
        // For example, with 200-point bounds and 80-point text, centring shifts it by 60 points
        // and right alignment by 120.
        target.origin.x += alignment_ == NSTextAlignmentCenter ? (b.size.width - w) / 2 : b.size.width - w;
    }
    NSString(text_).drawInRect(target, attributes);
    c->restoreGState();
}

// --- UIButton ---

UIButton::UIButton(CGRect frame) : UIControl(frame) {
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setTextAlignment(NSTextAlignmentCenter);
    // The label ignores interaction so that touches reach the button.
    titleLabel_->setUserInteractionEnabled(false);
    setOpaque(false);
}

std::shared_ptr<UIButton> UIButton::buttonWithType(ButtonType type) {
    auto b = std::make_shared<UIButton>();
    if (type == ButtonType::system) b->setTitleColor(UIColor::colorWithRed(0, 0.478, 1, 1), UIControlStateNormal);
    return b;
}

uint64_t UIButton::currentState() const {
    // Disabled outranks highlighted, which outranks selected. Only these single-bit states are
    // ever looked up, so keys for combined states in the maps are never used.
    if (!isEnabled()) return UIControlStateDisabled;
    if (isHighlighted()) return UIControlStateHighlighted;
    if (isSelected()) return UIControlStateSelected;
    return UIControlStateNormal;
}

std::string UIButton::titleForState(uint64_t state) const {
    auto it = titles_.find(state);
    if (it == titles_.end()) it = titles_.find(UIControlStateNormal);
    return it == titles_.end() ? std::string() : it->second;
}

void UIButton::setTitle(const std::string& title, uint64_t state) {
    titles_[state] = title;
    // The label shows the title for the current state, which may differ from the state just set.
    titleLabel_->setText(currentTitle());
    setNeedsDisplay();
}

void UIButton::setTitleColor(UIColorPtr color, uint64_t state) {
    titleColors_[state] = std::move(color);
    setNeedsDisplay();
}

std::string UIButton::currentTitle() const { return titleForState(currentState()); }

void UIButton::setImage(UIImagePtr image, uint64_t state) {
    images_[state] = std::move(image);
    setNeedsDisplay();
}

UIImagePtr UIButton::currentImage() const {
    auto it = images_.find(currentState());
    if (it == images_.end()) it = images_.find(UIControlStateNormal);
    return it == images_.end() ? nullptr : it->second;
}

void UIButton::layoutSubviews() {
    UIControl::layoutSubviews();
    titleLabel_->setFrame(bounds());
}

void UIButton::draw(CGRect /*rect*/) {
    if (auto image = currentImage()) image->drawInRect(bounds());
    // Frame, text and colour are refreshed on every draw, because the state may have changed since
    // setTitle. The label is drawn by calling its draw directly.
    titleLabel_->setFrame(bounds());
    titleLabel_->setText(currentTitle());
    auto color = titleColors_.count(currentState())         ? titleColors_.at(currentState())
                 : titleColors_.count(UIControlStateNormal) ? titleColors_.at(UIControlStateNormal)
                                                            : UIColor::whiteColor();
    titleLabel_->setTextColor(color);
    titleLabel_->draw(bounds());
}

// --- UISlider ---

void UISlider::setValue(float value, bool) {
    // The upper bound is the larger of minimum and maximum, so clamp always gets a valid range; a
    // maximum below the minimum pins the value to the minimum.
    value_ = std::clamp(value, minimum_, std::max(minimum_, maximum_));
    setNeedsDisplay();
}

void UISlider::setMinimumValue(float v) {
    minimum_ = v;
    // Re-clamps the current value to the new range without sending an event.
    setValue(value_);
}

void UISlider::setMaximumValue(float v) {
    maximum_ = v;
    setValue(value_);
}

void UISlider::track(UITouch& touch) {
    CGRect b = bounds();
    CGFloat x = touch.locationInView(this).x - b.origin.x;
    // For example, with a width of 200, a touch at x 50 and a range of 0 to 10, f is 0.25 and the
    // value is 2.5. Zero width yields the minimum.
    CGFloat f = b.size.width > 0 ? std::clamp<CGFloat>(x / b.size.width, 0, 1) : 0;
    float old = value_;
    setValue(minimum_ + float(f) * (maximum_ - minimum_));
    // Events follow only a real change in value; changedWhileTracking_ remembers it for
    // non-continuous sliders.
    if (value_ != old) {
        changedWhileTracking_ = true;
        if (isContinuous) sendActionsForControlEvents(valueChanged);
    }
}

bool UISlider::beginTrackingWithTouch(UITouch& touch, UIEvent*) {
    changedWhileTracking_ = false;
    track(touch);
    return true;
}

bool UISlider::continueTrackingWithTouch(UITouch& touch, UIEvent*) {
    track(touch);
    return true;
}

void UISlider::endTrackingWithTouch(UITouch*, UIEvent*) {
    // A non-continuous slider sends a single value-changed at the end, and only if some move
    // changed the value.
    if (!isContinuous && changedWhileTracking_) sendActionsForControlEvents(valueChanged);
}

void UISlider::draw(CGRect /*rect*/) {
    CGRect b = bounds();
    CGFloat mid = CGRectGetMidY(b);
    // An empty or inverted range draws the thumb at the start.
    CGFloat f = maximum_ > minimum_ ? (value_ - minimum_) / (maximum_ - minimum_) : 0;
    auto track = UIBezierPath::bezierPathWithRoundedRect(CGRectMake(b.origin.x, mid - 2, b.size.width, 4), 2);
    UIColor::lightGrayColor()->setFill();
    track->fill();
    auto thumb =
        UIBezierPath::bezierPathWithOvalInRect(CGRectMake(b.origin.x + f * b.size.width - 10, mid - 10, 20, 20));
    UIColor::whiteColor()->setFill();
    thumb->fill();
}

// --- UIImageView ---

UIImageView::UIImageView(UIImagePtr image) : UIView(image ? CGRect{{0, 0}, image->size()} : CGRectZero) {
    image_ = std::move(image);
}

void UIImageView::setImage(UIImagePtr image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

void UIImageView::draw(CGRect /*rect*/) {
    if (!image_) return;
    CGRect b = bounds();
    CGSize s = image_->size();
    // An image with no positive size draws nothing, which also avoids dividing by zero below.
    if (s.width <= 0 || s.height <= 0) return;
    CGRect target = b;
    if (contentMode != ContentMode::scaleToFill) {
        CGFloat sx = b.size.width / s.width, sy = b.size.height / s.height;
        // For example, with 200 by 100 bounds and a 400 by 400 image, fit uses k 0.25 (100 by 100)
        // and fill uses k 0.5 (200 by 200). Center keeps k 1, the natural size; in every mode the
        // result is centred.
        CGFloat k = contentMode == ContentMode::scaleAspectFit    ? std::min(sx, sy)
                    : contentMode == ContentMode::scaleAspectFill ? std::max(sx, sy)
                                                                  : 1;
        CGSize size{s.width * k, s.height * k};
        target =
            CGRectMake(CGRectGetMidX(b) - size.width / 2, CGRectGetMidY(b) - size.height / 2, size.width, size.height);
    }
    auto c = UIGraphicsGetCurrentContext();
    c->saveGState();
    // The clip keeps the overflow from aspect fill and center mode within the bounds.
    c->clipToRect(b);
    image_->drawInRect(target);
    c->restoreGState();
}
