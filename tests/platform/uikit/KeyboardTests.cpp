// Text fields edited from the keyboard through the window's first responder, and alerts
// answered with Return and Escape.

#include <gtest/gtest.h>

#include "dispatch/Dispatch.h"
#include "uikit/UIKit.h"

namespace {

using Key = UIKeyboardHIDUsage;

// One step of typing: text when `text` is set, else a press of `key`.
struct Stroke {
    std::string text;
    Key key{};
};
Stroke typed(std::string text) { return {std::move(text), {}}; }
Stroke press(Key key) { return {"", key}; }

void send(UIWindow& window, const std::vector<Stroke>& strokes) {
    for (const Stroke& s : strokes) {
        if (!s.text.empty()) window.insertText(s.text);
        else window.sendPresses({UIPress{{s.key, ""}}});
    }
}

struct FieldInWindow {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 300));
    std::shared_ptr<UITextField> field = std::make_shared<UITextField>(CGRectMake(20, 20, 240, 28));
    FieldInWindow() { window->addSubview(field); }
};

}  // namespace

TEST(UITextField, EditsItsTextFromTheKeyboard) {
    struct Case {
        const char* name;
        std::string start;
        std::vector<Stroke> strokes;
        std::string text;
        size_t caret;
    };
    const Case cases[] = {
        {"typing into an empty field", "", {typed("My"), typed(" "), typed("Sweep")}, "My Sweep", 8},
        {"backspace from the end", "New Preset", {press(Key::keyboardDeleteOrBackspace), press(Key::keyboardDeleteOrBackspace)}, "New Pres", 8},
        {"home then delete", "New Preset", {press(Key::keyboardHome), press(Key::keyboardDeleteForward)}, "ew Preset", 0},
        {"typing after moving left", "New Preset", {press(Key::keyboardLeftArrow), press(Key::keyboardLeftArrow), typed("X")}, "New PresXet", 9},
        {"end after home", "abc", {press(Key::keyboardHome), press(Key::keyboardEnd), typed("d")}, "abcd", 4},
        {"keys stop at both ends", "ab", {press(Key::keyboardRightArrow), press(Key::keyboardDeleteForward), press(Key::keyboardHome), press(Key::keyboardLeftArrow), press(Key::keyboardDeleteOrBackspace)}, "ab", 0},
        {"backspace takes a whole character", "Grün", {press(Key::keyboardLeftArrow), press(Key::keyboardDeleteOrBackspace)}, "Grn", 2},
        {"moving over a two-byte character", "üx", {press(Key::keyboardHome), press(Key::keyboardRightArrow), typed("é")}, "üéx", 4},
        {"control characters are dropped", "", {typed("a\nb\tc\x7f")}, "abc", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldInWindow f;
        f.field->setText(c.start);
        ASSERT_TRUE(f.field->becomeFirstResponder());
        send(*f.window, c.strokes);
        EXPECT_EQ(f.field->text(), c.text);
        EXPECT_EQ(f.field->caretOffset(), c.caret);
    }
}

TEST(UITextField, TapFocusesWithTheCaretNearestTheTapAndEditingIsReported) {
    FieldInWindow f;
    f.field->setText("Sweep");
    std::vector<std::string> events;
    for (auto [e, name] : {std::pair{UIControl::editingDidBegin, "begin"}, {UIControl::editingChanged, "changed"},
                           {UIControl::editingDidEnd, "end"}})
        f.field->addTarget(&events, [&events, name = name](UIControl*) { events.push_back(name); }, e);

    EXPECT_FALSE(f.window->insertText("lost"));  // nobody has the keyboard yet
    UIWindowSendTouchSequence(*f.window, {21, 34}, {});
    EXPECT_TRUE(f.field->isFirstResponder());
    EXPECT_EQ(f.field->caretOffset(), 0u);
    UIWindowSendTouchSequence(*f.window, {250, 34}, {});
    EXPECT_EQ(f.field->caretOffset(), 5u);

    EXPECT_TRUE(f.window->insertText("s"));
    EXPECT_TRUE(f.field->resignFirstResponder());
    EXPECT_FALSE(f.field->isFirstResponder());
    EXPECT_EQ(f.window->firstResponder(), nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "changed", "end"}));

    // Another field taking the keyboard ends this one's editing.
    auto other = std::make_shared<UITextField>(CGRectMake(20, 60, 240, 28));
    f.window->addSubview(other);
    f.field->becomeFirstResponder();
    UIWindowSendTouchSequence(*f.window, {30, 74}, {});
    EXPECT_EQ(f.window->firstResponder(), other.get());
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "changed", "end", "begin", "end"}));

    // A field taken out of the window loses the keyboard.
    f.field->becomeFirstResponder();
    f.field->removeFromSuperview();
    EXPECT_EQ(f.window->firstResponder(), nullptr);
    EXPECT_FALSE(f.window->insertText("x"));
}

TEST(UITextField, TextLongerThanTheFieldKeepsTheCaretInView) {
    FieldInWindow f;
    f.field->setFrame(CGRectMake(20, 20, 80, 28));
    f.field->setText("A rather long preset name");
    ASSERT_TRUE(f.field->becomeFirstResponder());
    // The end of the text shows: a tap at the right edge lands near it.
    UIWindowSendTouchSequence(*f.window, {98, 34}, {});
    EXPECT_GT(f.field->caretOffset(), 20u);
    f.window->sendPresses({UIPress{{UIKeyboardHIDUsage::keyboardEnd, ""}}});
    // The caret's stroke shows inside the field at the end of the text.
    auto snapshot = UIWindowSnapshot(*f.window);
    int caretPixels = 0;
    for (int x = 20; x < 100; ++x)
        for (int y = 22; y < 46; ++y)
            if (const CGPixel p = snapshot->pixelAt(x, y); p.alpha > 0 && p.blue > 200 && p.red < 60) ++caretPixels;
    EXPECT_GT(caretPixels, 10);
}

TEST(UIAlertController, TakesTheKeyboardAndAnswersReturnAndEscape) {
    struct Case {
        const char* name;
        bool withField;
        std::vector<Stroke> strokes;
        std::string answer;
    };
    const Case cases[] = {
        {"return confirms the typed name", true, {press(Key::keyboardDeleteOrBackspace), typed("My Sweep"), press(Key::keyboardReturnOrEnter)}, "OK My Sweep"},
        {"keypad enter confirms too", true, {press(Key::keypadEnter)}, "OK x"},
        {"escape cancels", true, {typed("y"), press(Key::keyboardEscape)}, "Cancel xy"},
        {"an alert without a field takes return itself", false, {press(Key::keyboardReturnOrEnter)}, "OK "},
        {"an alert without a field takes escape itself", false, {press(Key::keyboardEscape)}, "Cancel "},
        {"other keys change nothing", false, {press(Key::keyboardTab), press(Key::keyboardLeftArrow)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 300));
        auto root = std::make_shared<UIViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        auto alert = UIAlertController::alertControllerWithTitle("File name", "", UIAlertControllerStyle::alert);
        if (c.withField) alert->addTextFieldWithConfigurationHandler([](UITextField& f) { f.setText("x"); });
        std::string answer;
        for (auto [title, style] : {std::pair{"OK", UIAlertActionStyle::defaultStyle}, {"Cancel", UIAlertActionStyle::cancel}})
            alert->addAction(UIAlertAction::actionWithTitle(title, style, [&, title = std::string(title)](UIAlertAction&) {
                answer = title + " " + (c.withField ? alert->textFields()[0]->text() : "");
            }));
        root->presentViewController(alert, true, nullptr);
        UIResponder* focus = c.withField ? static_cast<UIResponder*>(alert->textFields()[0].get()) : alert.get();
        EXPECT_EQ(window->firstResponder(), focus);

        send(*window, c.strokes);
        DispatchQueue::main().drain();
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(root->presentedViewController() == nullptr, !c.answer.empty());
        if (!c.answer.empty()) {
            EXPECT_EQ(window->firstResponder(), nullptr);
        }
    }
}
