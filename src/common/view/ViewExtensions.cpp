/*
 * Small helpers for views. One pins a view to its superview with four constraints, one builds a
 * scene button in two styles, others read a colour's components, and one checks whether a set of
 * key presses includes Escape.
 */
#include "common/view/ViewExtensions.h"

#include <algorithm>

void pinToSuperviewEdges(UIView& view, CGFloat top) {
    UIView* superview = view.superview();
    if (!superview) return;
    // Without this, the autoresizing mask would add constraints that conflict with the four below.
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    // Only the top edge takes `top` as an offset; the other three sit flush with the superview.
    NSLayoutConstraint::activateConstraints({
        view.topAnchor().constraintEqualToAnchor(superview->topAnchor(), top),
        view.leadingAnchor().constraintEqualToAnchor(superview->leadingAnchor()),
        view.bottomAnchor().constraintEqualToAnchor(superview->bottomAnchor()),
        view.trailingAnchor().constraintEqualToAnchor(superview->trailingAnchor()),
    });
}

std::shared_ptr<UIButton> makeSceneButton(const std::string& title, CGRect frame, UIColorPtr background) {
    auto button = UIButton::buttonWithType(UIButton::ButtonType::system);
    button->setFrame(frame);
    button->setTitle(title, UIControlStateNormal);
    // Without a background the system button keeps its default tinted title colour; with one, the
    // title turns white to stand out on it.
    if (background) {
        button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        button->setBackgroundColor(std::move(background));
    }
    return button;
}

CGFloat redValue(const UIColor& color) { return color.red(); }
CGFloat greenValue(const UIColor& color) { return color.green(); }
CGFloat blueValue(const UIColor& color) { return color.blue(); }
CGFloat alphaValue(const UIColor& color) { return color.alpha(); }

bool pressesHoldEscape(const UIPressSet& presses) {
    // A single Escape among several presses is enough.
    return std::any_of(presses.begin(), presses.end(),
                       [](const UIPress& press) { return press.key.keyCode == UIKeyboardHIDUsage::keyboardEscape; });
}
