#pragma once
// Alerts: a title, a message, text fields and an ordered list of actions.
//
// `triggerAction` does what a tap on the action's button does: the alert is dismissed and
// the action's handler runs once the dismissal has finished (on the main queue); an alert
// that is not presented runs the handler at once. Once on screen the alert has the keyboard:
// its first text field is the first responder with its whole text selected, so typing
// replaces what the field proposed (the alert itself takes the keyboard when it has no
// field); Return or Enter taps the preferred action (else the first action of the default
// style) and Escape the cancel action (the only action, when there is one only).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uikit/UITextField.h"
#include "uikit/UIViewController.h"

class UIAlertAction;
using UIAlertActionPtr = std::shared_ptr<UIAlertAction>;

enum class UIAlertActionStyle { defaultStyle = 0, cancel = 1, destructive = 2 };
enum class UIAlertControllerStyle { actionSheet = 0, alert = 1 };

class UIAlertAction {
public:
    using Handler = std::function<void(UIAlertAction& action)>;
    static UIAlertActionPtr actionWithTitle(std::string title, UIAlertActionStyle style, Handler handler);
    const std::string& title() const { return title_; }
    UIAlertActionStyle style() const { return style_; }
    bool isEnabled = true;
    const Handler& handler() const { return handler_; }

    UIAlertAction(std::string title, UIAlertActionStyle style, Handler handler)
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

private:
    std::string title_;
    UIAlertActionStyle style_;
    Handler handler_;
};

class UIAlertController : public UIViewController {
public:
    static std::shared_ptr<UIAlertController> alertControllerWithTitle(std::string title, std::string message,
                                                                       UIAlertControllerStyle style);
    const std::string& message() const { return message_; }
    UIAlertControllerStyle preferredStyle() const { return style_; }

    void addAction(const UIAlertActionPtr& action);
    const std::vector<UIAlertActionPtr>& actions() const { return actions_; }
    UIAlertActionPtr preferredAction;
    void addTextFieldWithConfigurationHandler(const std::function<void(UITextField& field)>& configure);
    const std::vector<std::shared_ptr<UITextField>>& textFields() const { return textFields_; }

    // A tap on the action at `index`; a disabled action does nothing.
    void triggerAction(size_t index);
    // A tap on the first action with this title; false when there is none.
    bool triggerActionWithTitle(const std::string& title);

    void loadView() override;
    void viewDidAppear(bool animated) override;
    bool canBecomeFirstResponder() const override { return true; }
    void pressesBegan(const UIPressSet& presses, UIEvent* event) override;

    UIAlertController(std::string title, std::string message, UIAlertControllerStyle style);

private:
    std::string message_;
    UIAlertControllerStyle style_;
    std::vector<UIAlertActionPtr> actions_;
    std::vector<std::shared_ptr<UITextField>> textFields_;
};
