/*
 * Builds and drives a modal alert. Factory functions create actions and controllers, and addAction
 * and addTextFieldWithConfigurationHandler fill the ordered lists that loadView stacks into a
 * centred card. Every way of answering ends in triggerAction: a button tap, a key press or
 * triggerActionWithTitle. When the alert is presented, triggerAction dismisses it first and runs
 * the handler after the dismissal. viewDidAppear gives the keyboard to the first field, or to the
 * alert itself, so that pressesBegan receives Return and Escape.
 */
#include "uikit/UIAlertController.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "foundation/WeakDelegate.h"

UIAlertActionPtr UIAlertAction::actionWithTitle(std::string title, UIAlertActionStyle style, Handler handler) {
    return std::make_shared<UIAlertAction>(std::move(title), style, std::move(handler));
}

UIAlertController::UIAlertController(std::string title, std::string message, UIAlertControllerStyle style)
    : message_(std::move(message)), style_(style) {
    this->title = std::move(title);
}

std::shared_ptr<UIAlertController> UIAlertController::alertControllerWithTitle(std::string title, std::string message,
                                                                               UIAlertControllerStyle style) {
    return std::make_shared<UIAlertController>(std::move(title), std::move(message), style);
}

void UIAlertController::addAction(const UIAlertActionPtr& action) {
    // A null action is dropped, so actions_ never holds null and the index-based lookups below can
    // dereference every entry.
    if (action) actions_.push_back(action);
}

void UIAlertController::addTextFieldWithConfigurationHandler(const std::function<void(UITextField& field)>& configure) {
    // The 240 by 28 frame is only a starting size; loadView later resets each field to the card's
    // 246-point width.
    auto field = std::make_shared<UITextField>(CGRectMake(0, 0, 240, 28));
    if (configure) configure(*field);
    textFields_.push_back(field);
}

void UIAlertController::triggerAction(size_t index) {
    // An out-of-range index or a disabled action returns without dismissing anything or running a
    // handler.
    if (index >= actions_.size() || !actions_[index]->isEnabled) return;
    UIAlertActionPtr action = actions_[index];
    // The lambda captures the action's shared pointer, so the action stays alive until its handler
    // has run, even if the alert's list is gone by then.
    auto run = [action] {
        if (action->handler()) action->handler()(*action);
    };
    if (presentingViewController()) {
        // The completion captures keep together with run, so the alert is held for as long as the
        // dismissal completion exists.
        auto keep = sharedSelf(this);
        dismissViewControllerAnimated(true, [keep, run] { run(); });
    } else {
        run();
    }
}

bool UIAlertController::triggerActionWithTitle(const std::string& title) {
    // Titles compare exactly; when several actions share a title, only the first index is
    // triggered.
    for (size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i]->title() == title) {
            triggerAction(i);
            return true;
        }
    return false;
}

void UIAlertController::viewDidAppear(bool) {
    // With no fields the controller itself takes the keyboard, since canBecomeFirstResponder
    // returns true. Otherwise the text is selected only if the first field actually became first
    // responder.
    if (textFields_.empty()) becomeFirstResponder();
    else if (textFields_.front()->becomeFirstResponder()) textFields_.front()->selectAll();
}

void UIAlertController::pressesBegan(const UIPressSet& presses, UIEvent* event) {
    // indexOf returns the first action that matches, so with several default-style actions Return
    // picks the earliest one added.
    auto indexOf = [&](auto&& matches) -> std::optional<size_t> {
        for (size_t i = 0; i < actions_.size(); ++i)
            if (matches(*actions_[i])) return i;
        return std::nullopt;
    };
    for (const UIPress& press : presses) {
        std::optional<size_t> index;
        switch (press.key.keyCode) {
        case UIKeyboardHIDUsage::keyboardReturnOrEnter:
        case UIKeyboardHIDUsage::keypadEnter:
            // A preferred action that was never added to actions_ matches nothing, so index stays
            // empty and Return triggers no action at all instead of falling back to the default
            // style.
            index = preferredAction
                        ? indexOf([&](const UIAlertAction& a) { return &a == preferredAction.get(); })
                        : indexOf([](const UIAlertAction& a) { return a.style() == UIAlertActionStyle::defaultStyle; });
            break;
        case UIKeyboardHIDUsage::keyboardEscape:
            // An alert with one answer only (an "OK") takes Escape as that answer.
            index = actions_.size() == 1
                        ? std::optional<size_t>(0)
                        : indexOf([](const UIAlertAction& a) { return a.style() == UIAlertActionStyle::cancel; });
            break;
        // Any other key is passed to the base class one press at a time, and the loop moves on to
        // the next press.
        default: UIViewController::pressesBegan({press}, event); continue;
        }
        // One answer per alert: keys after it are not for this alert any more.
        if (index) {
            triggerAction(*index);
            return;
        }
    }
}

// A plain card: title, message, fields and one button per action, stacked.
void UIAlertController::loadView() {
    // The root spans a fixed 1024 by 768 area tinted 40% black. Constraints below centre the card
    // in it, and the card's height is set once every row has been stacked.
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 1024, 768));
    root->setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
    auto card = std::make_shared<UIView>(CGRectMake(0, 0, 270, 0));
    card->setBackgroundColor(UIColor::colorWithWhite(0.97, 1));
    CGFloat y = 12;
    // Texts wrap to the card's width and the card grows with them.
    auto addLabel = [&](const std::string& text, UIFontPtr font) {
        if (text.empty()) return;
        NSAttributes attributes;
        attributes.font = font;
        // Text is measured at width 246, the card's 270 less 12 on each side, and a label is never
        // shorter than 22 points. For example, a message measuring 40.2 points becomes 41, and the
        // next row starts 45 points lower.
        const CGFloat height = std::max<CGFloat>(
            22, std::ceil(NSString(text).boundingRectWithSize({246, INFINITY}, 1, attributes).size.height));
        auto label = std::make_shared<UILabel>(CGRectMake(12, y, 246, height));
        label->setText(text);
        label->setFont(font);
        label->numberOfLines = 0;
        label->setTextAlignment(NSTextAlignmentCenter);
        card->addSubview(label);
        y += height + 4;
    };
    addLabel(title, UIFont::boldSystemFontOfSize(16));
    addLabel(message_, UIFont::systemFontOfSize(13));
    for (auto& field : textFields_) {
        field->setFrame(CGRectMake(12, y, 246, 28));
        field->setBackgroundColor(UIColor::whiteColor());
        card->addSubview(field);
        // Each field takes its 28-point height plus a 6-point gap.
        y += 34;
    }
    for (size_t i = 0; i < actions_.size(); ++i) {
        auto button = std::make_shared<UIButton>(CGRectMake(0, y, 270, 44));
        button->setTitle(actions_[i]->title(), UIControlStateNormal);
        button->setTitleColor(actions_[i]->style() == UIAlertActionStyle::destructive
                                  ? UIColor::redColor()
                                  : UIColor::colorWithRed(0, 0.478, 1, 1),
                              UIControlStateNormal);
        // The closure holds only a weak reference, so the card's buttons do not keep the
        // controller alive; a tap after the alert is gone does nothing.
        button->addTarget(
            this,
            [weak = weakSelf(this), i](UIControl*) {
                if (auto self = weak.lock()) self->triggerAction(i);
            },
            UIControl::touchUpInside);
        card->addSubview(button);
        y += 44;
    }
    // For example, a 22-point title, no message, one field and two actions give y = 12 + 26 + 34 +
    // 88 = 160.
    card->setFrame(CGRectMake(0, 0, 270, y));
    // Turning autoresizing off leaves the two centring constraints as the only thing that places
    // the card.
    card->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(card);
    NSLayoutConstraint::activateConstraints({card->centerXAnchor().constraintEqualToAnchor(root->centerXAnchor()),
                                             card->centerYAnchor().constraintEqualToAnchor(root->centerYAnchor())});
    setView(root);
}
