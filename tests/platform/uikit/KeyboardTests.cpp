// Text fields edited from the keyboard through the window's first responder (text, the
// selection, the pasteboard), selected by touch and drawn, and alerts answered with
// Return and Escape.

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <optional>

#include "dispatch/Dispatch.h"
#include "uikit/UIKit.h"
#include "uikit/UIWindowDrawing.h"

namespace {

using Key = UIKeyboardHIDUsage;

// One step of typing: text when `text` is set, else a press of `key` with modifiers.
struct Stroke {
    std::string text;
    Key key{};
    long modifiers = 0;
};
Stroke typed(std::string text) { return {std::move(text), {}}; }
Stroke press(Key key) { return {"", key}; }
// shift and control build presses that carry a single modifier; press sends none.
Stroke shift(Key key) { return {"", key, UIKeyModifierShift}; }
Stroke control(Key key) { return {"", key, UIKeyModifierControl}; }

// Plays the strokes in order through the window. Text goes through insertText, and keys go through
// sendPresses with an empty string for the press's characters.
void send(UIWindow& window, const std::vector<Stroke>& strokes) {
    for (const Stroke& s : strokes) {
        if (!s.text.empty()) window.insertText(s.text);
        else window.sendPresses({UIPress{{s.key, "", s.modifiers}}});
    }
}

// A 240x28 field at (20, 20) in a 400x300 window. Touch points used below, such as (21, 34), fall
// inside the field.
struct FieldInWindow {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 300));
    std::shared_ptr<UITextField> field = std::make_shared<UITextField>(CGRectMake(20, 20, 240, 28));
    FieldInWindow() { window->addSubview(field); }
};

}  // namespace

TEST(UITextField, EditsItsTextAndSelectionFromTheKeyboardAndThePasteboard) {
    struct Case {
        const char* name;
        std::string start;
        std::vector<Stroke> strokes;
        std::string text;
        // anchor and caret are byte offsets into the UTF-8 text: in "Grün" the ü takes two bytes,
        // so the text is 5 bytes long.
        size_t anchor, caret;
    };
    const Key left = Key::keyboardLeftArrow, right = Key::keyboardRightArrow, home = Key::keyboardHome,
              end = Key::keyboardEnd;
    // In "Grün", Left moves the caret from 5 to 4, and Backspace then removes both bytes of ü,
    // leaving the caret at 2. Two Shift+Lefts move the caret 5, 4, 2 while the anchor stays at 5.
    // In "keys stop at both ends", every key pushes past an edge and changes nothing. Presses of A
    // or V without Control insert nothing, because text arrives only through insertText.
    const Case cases[] = {
        {"typing into an empty field", "", {typed("My"), typed(" "), typed("Sweep")}, "My Sweep", 8, 8},
        // clang-format off
        {"backspace from the end", "New Preset", {press(Key::keyboardDeleteOrBackspace), press(Key::keyboardDeleteOrBackspace)}, "New Pres", 8, 8},
        {"home then delete", "New Preset", {press(Key::keyboardHome), press(Key::keyboardDeleteForward)}, "ew Preset", 0, 0},
        {"typing after moving left", "New Preset", {press(Key::keyboardLeftArrow), press(Key::keyboardLeftArrow), typed("X")}, "New PresXet", 9, 9},
        // clang-format on
        {"end after home", "abc", {press(Key::keyboardHome), press(Key::keyboardEnd), typed("d")}, "abcd", 4, 4},
        // clang-format off
        {"keys stop at both ends", "ab", {press(Key::keyboardRightArrow), press(Key::keyboardDeleteForward), press(Key::keyboardHome), press(Key::keyboardLeftArrow), press(Key::keyboardDeleteOrBackspace)}, "ab", 0, 0},
        {"backspace takes a whole character", "Grün", {press(Key::keyboardLeftArrow), press(Key::keyboardDeleteOrBackspace)}, "Grn", 2, 2},
        {"moving over a two-byte character", "üx", {press(Key::keyboardHome), press(Key::keyboardRightArrow), typed("é")}, "üéx", 4, 4},
        // clang-format on
        {"control characters are dropped", "", {typed("a\nb\tc\x7f")}, "abc", 3, 3},
        {"shift+left selects backwards", "New Preset", {shift(left), shift(left)}, "New Preset", 10, 8},
        {"shift+right after shift+left shrinks the selection",
         "abcd",
         {shift(left), shift(left), shift(right)},
         "abcd",
         4,
         3},
        {"shift+home selects to the start", "abc", {press(left), shift(home)}, "abc", 2, 0},
        {"shift+end selects to the end", "abc", {press(home), press(right), shift(end)}, "abc", 1, 3},
        {"shift moves over whole characters", "Grün", {shift(left), shift(left)}, "Grün", 5, 2},
        // clang-format off
        {"ctrl+a then typing replaces everything", "New Preset", {control(Key::keyboardA), typed("My Sweep")}, "My Sweep", 8, 8},
        {"typing replaces a selection inside", "New Preset", {press(home), shift(right), shift(right), shift(right), typed("Old")}, "Old Preset", 3, 3},
        {"backspace removes the selection", "New Preset", {shift(home), press(Key::keyboardDeleteOrBackspace)}, "", 0, 0},
        {"delete removes the selection", "New Preset", {press(home), shift(right), shift(right), shift(right), shift(right), press(Key::keyboardDeleteForward)}, "Preset", 0, 0},
        // clang-format on
        {"left leaves a selection at its start", "abc", {control(Key::keyboardA), press(left)}, "abc", 0, 0},
        {"right leaves a selection at its end",
         "abc",
         {press(home), shift(right), press(right), typed("X")},
         "aXbc",
         2,
         2},
        {"a without ctrl is no shortcut", "ab", {press(Key::keyboardA), press(Key::keyboardV)}, "ab", 2, 2},
        {"paste inserts the pasteboard's text", "ab", {press(left), control(Key::keyboardV)}, "aclipb", 5, 5},
        // clang-format off
        {"paste replaces the selection", "New Preset", {control(Key::keyboardA), control(Key::keyboardV)}, "clip", 4, 4},
        {"cut then paste moves text", "New Preset", {press(home), shift(right), shift(right), shift(right), shift(right), control(Key::keyboardX), press(end), control(Key::keyboardV)}, "PresetNew ", 10, 10},
        {"copy keeps the text and paste doubles it", "ab", {control(Key::keyboardA), control(Key::keyboardC), press(right), control(Key::keyboardV)}, "abab", 4, 4},
        {"cut without a selection leaves the pasteboard", "ab", {control(Key::keyboardX), control(Key::keyboardV)}, "abclip", 6, 6},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cut and copy cases write to the shared general pasteboard, so each case resets it to
        // "clip".
        UIPasteboard::generalPasteboard().setString("clip");
        FieldInWindow f;
        f.field->setText(c.start);
        // Key strokes reach the field only while it is the window's first responder.
        ASSERT_TRUE(f.field->becomeFirstResponder());
        send(*f.window, c.strokes);
        EXPECT_EQ(f.field->text(), c.text);
        EXPECT_EQ(f.field->selectionAnchor(), c.anchor);
        EXPECT_EQ(f.field->caretOffset(), c.caret);
    }
}

// Whatever the pasteboard holds, the field keeps UTF-8 text on one line and within its
// maximum length; the same holds for typed text.
TEST(UITextField, TakesPastedTextAsOneLineOfUTF8WithinItsMaximumLength) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    const std::string megabyte(1 << 20, 'x');
    constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();
    struct Case {
        const char* name;
        std::string start;  // all of it selected, so the paste replaces it
        std::string pasted;
        size_t maximumLength;
        std::string text;
    };
    // Each invalid byte becomes one replacement, so \xFF\xFE adds two and a lone lead byte adds
    // one. The NUL case builds its string with an explicit length of 8, so the NUL survives.
    // Limits count bytes and cut only between characters: three two-byte characters take 6 bytes,
    // so a maximum of 5 keeps 4, and a three-byte character under a maximum of 2 keeps nothing.
    const Case cases[] = {
        {"bytes that are not UTF-8 are replaced", "New Preset", "My \xFF\xFE Sweep", kUnlimited,
         "My " + r + r + " Sweep"},
        {"a character cut off at the end is replaced", "", "Sweep \xC3", kUnlimited, "Sweep " + r},
        {"line breaks are dropped", "New Preset", "My\r\nSlow\nSweep\n", kUnlimited, "MySlowSweep"},
        {"NUL is dropped", "", std::string("My\0Sweep", 8), kUnlimited, "MySweep"},
        {"a megabyte stops at the maximum", "New Preset", megabyte, 246, std::string(246, 'x')},
        {"a megabyte without a maximum is taken whole", "", megabyte, kUnlimited, megabyte},
        {"the cut never splits a character", "", "\xC3\xA9\xC3\xA9\xC3\xA9", 5, "\xC3\xA9\xC3\xA9"},
        {"a paste that does not fit at all changes nothing", "", "\xE2\x82\xAC", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIPasteboard::generalPasteboard().setString(c.pasted);
        FieldInWindow f;
        f.field->maximumLength = c.maximumLength;
        f.field->setText(c.start);
        ASSERT_TRUE(f.field->becomeFirstResponder());
        send(*f.window, {control(Key::keyboardA), control(Key::keyboardV)});
        EXPECT_EQ(f.field->text(), c.text);
        // The caret ends after everything inserted, which is at the text's byte length.
        EXPECT_EQ(f.field->caretOffset(), c.text.size());
    }

    // Typing and pasting into a field that already holds text keep to the room that is left.
    FieldInWindow f;
    f.field->maximumLength = 10;
    f.field->setText("New ");
    ASSERT_TRUE(f.field->becomeFirstResponder());
    // "New " takes 4 bytes; "Pre" plus one 3-byte replacement fills the field to exactly 10.
    send(*f.window, {typed("Pre\xFF")});
    EXPECT_EQ(f.field->text(), "New Pre" + r);
    UIPasteboard::generalPasteboard().setString("set");
    // With no room left, both pastes change nothing.
    send(*f.window, {control(Key::keyboardV), control(Key::keyboardV)});
    EXPECT_EQ(f.field->text(), "New Pre" + r);
    // Backspace removes the 3-byte replacement as one character. That leaves 7 bytes and room for
    // exactly "set".
    send(*f.window, {press(Key::keyboardDeleteOrBackspace), control(Key::keyboardV)});
    EXPECT_EQ(f.field->text(), "New Preset");
}

TEST(UITextField, SecureFieldKeepsItsTextOffThePasteboard) {
    UIPasteboard::generalPasteboard().setString("clip");
    FieldInWindow f;
    f.field->secureTextEntry = true;
    f.field->setText("secret");
    ASSERT_TRUE(f.field->becomeFirstResponder());
    // Copy and cut are ignored in a secure field: the text stays as it was, and the pasteboard
    // keeps "clip".
    send(*f.window, {control(Key::keyboardA), control(Key::keyboardC), control(Key::keyboardX)});
    EXPECT_EQ(f.field->text(), "secret");
    std::optional<std::string> held;
    // The callback has already run by the time requestString returns here, so held can be checked
    // at once.
    UIPasteboard::generalPasteboard().requestString([&](std::optional<std::string> text) { held = text; });
    EXPECT_EQ(held, "clip");
    // Pasting into it still works.
    send(*f.window, {control(Key::keyboardV)});
    EXPECT_EQ(f.field->text(), "clip");
}

TEST(UITextField, DragAndDoubleTapSelectAndTheSelectionIsDrawn) {
    FieldInWindow f;
    f.field->setText("My Sweep");
    // A drag from the left edge to beyond the text selects all of it; the field takes the
    // keyboard as the touch begins.
    UIWindowSendTouchSequence(*f.window, {21, 34}, {{60, 34}, {250, 34}});
    EXPECT_TRUE(f.field->isFirstResponder());
    EXPECT_EQ(f.field->selectionAnchor(), 0u);
    EXPECT_EQ(f.field->selectedText(), "My Sweep");

    // The selection is drawn as a highlight behind the text, the caret is not.
    auto highlighted = [&] {
        auto snapshot = UIWindowSnapshot(*f.window);
        int pixels = 0;
        // Counts pixels inside the field's rectangle, from x 20 to 259 and y 22 to 45, whose
        // colour lies in the range that the test takes as highlight.
        for (int x = 20; x < 260; ++x)
            for (int y = 22; y < 46; ++y)
                if (const CGPixel p = snapshot->pixelAt(x, y);
                    p.blue > 240 && p.red > 150 && p.red < 200 && p.green > 190 && p.green < 235)
                    ++pixels;
        return std::pair{pixels, std::move(snapshot)};
    };
    auto [shown, snapshot] = highlighted();
    EXPECT_GT(shown, 200);
    // Creates the directory named by QBP_SNAPSHOTS before the PNG is written into it.
    std::filesystem::create_directories(QBP_SNAPSHOTS);
    EXPECT_TRUE(snapshot->writePNG(std::string(QBP_SNAPSHOTS) + "/text-field-selection.png"));

    // A double tap selects the word under it (the last word beyond the text's end); a tap
    // a while later only places the caret. Times are given, far from the drag, so that
    // only these taps count as repeats.
    auto tapAt = [&](CGFloat x, double seconds) {
        // A tap is a began touch and an ended touch, both with id 1, at one point and one
        // timestamp.
        for (UITouchPhase phase : {UITouchPhase::began, UITouchPhase::ended})
            UIWindowSendTouches(*f.window, {{1, phase, {x, 34}, 1e9 + seconds}});
    };
    // The first tap at x 250 only places the caret; the tap 0.1 s later repeats it and selects the
    // last word. Taps at 10 and 10.1 select "My". The tap at 20 comes too long after them to count
    // as a repeat, so it clears the selection.
    tapAt(250, 0);
    EXPECT_FALSE(f.field->hasSelection());
    tapAt(250, 0.1);
    EXPECT_EQ(f.field->selectedText(), "Sweep");
    tapAt(21, 10);
    tapAt(21, 10.1);
    EXPECT_EQ(f.field->selectedText(), "My");
    tapAt(24, 20);
    EXPECT_FALSE(f.field->hasSelection());
    EXPECT_EQ(highlighted().first, 0);

    // Resigning hides the selection.
    f.field->selectAll();
    f.field->resignFirstResponder();
    EXPECT_EQ(highlighted().first, 0);
}

TEST(UITextField, TapFocusesWithTheCaretNearestTheTapAndEditingIsReported) {
    FieldInWindow f;
    f.field->setText("Sweep");
    std::vector<std::string> events;
    // Adds one logging target for each editing event, all on this field only, so events from the
    // other field below go unrecorded.
    for (auto [e, name] : {std::pair{UIControl::editingDidBegin, "begin"},
                           {UIControl::editingChanged, "changed"},
                           {UIControl::editingDidEnd, "end"}})
        f.field->addTarget(
            &events, [&events, name = name](UIControl*) { events.push_back(name); }, e);

    EXPECT_FALSE(f.window->insertText("lost"));  // nobody has the keyboard yet
    UIWindowSendTouchSequence(*f.window, {21, 34}, {});
    EXPECT_TRUE(f.field->isFirstResponder());
    EXPECT_EQ(f.field->caretOffset(), 0u);
    // A second tap beyond the end of the text moves the caret to its end at 5, without a second
    // begin event.
    UIWindowSendTouchSequence(*f.window, {250, 34}, {});
    EXPECT_EQ(f.field->caretOffset(), 5u);

    EXPECT_TRUE(f.window->insertText("s"));
    EXPECT_TRUE(f.field->resignFirstResponder());
    EXPECT_FALSE(f.field->isFirstResponder());
    EXPECT_EQ(f.window->firstResponder(), nullptr);
    // One begin, one change for the inserted "s", and one end on resigning.
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "changed", "end"}));

    // Another field taking the keyboard ends this one's editing.
    auto other = std::make_shared<UITextField>(CGRectMake(20, 60, 240, 28));
    f.window->addSubview(other);
    f.field->becomeFirstResponder();
    // (30, 74) lies inside other, which spans y 60 to 88. Other taking the keyboard ends this
    // field's editing, which is logged as this field's second begin and end.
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
    // Narrowing the field to 80 points makes the 25-character text overflow it.
    f.field->setFrame(CGRectMake(20, 20, 80, 28));
    f.field->setText("A rather long preset name");
    ASSERT_TRUE(f.field->becomeFirstResponder());
    // The end of the text shows: a tap at the right edge lands near it.
    UIWindowSendTouchSequence(*f.window, {98, 34}, {});
    // A caret beyond 20 of the 25 bytes shows that the text is scrolled to show its end.
    EXPECT_GT(f.field->caretOffset(), 20u);
    f.window->sendPresses({UIPress{{UIKeyboardHIDUsage::keyboardEnd, ""}}});
    // The caret's stroke shows inside the field at the end of the text.
    auto snapshot = UIWindowSnapshot(*f.window);
    int caretPixels = 0;
    // Counts visible pixels in the caret's colour range within the 80-wide field.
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
        bool withCancel = true;  // else OK is the alert's only answer
    };
    // The field starts with "x" selected, so typing replaces it, while an arrow first collapses
    // the selection to its end. Without a field, the alert itself takes Return and Escape. With no
    // cancel action, Escape answers OK.
    const Case cases[] = {
        {"return confirms the typed name",
         true,
         {press(Key::keyboardDeleteOrBackspace), typed("My Sweep"), press(Key::keyboardReturnOrEnter)},
         "OK My Sweep"},
        {"keypad enter confirms too", true, {press(Key::keypadEnter)}, "OK x"},
        {"typing replaces the selected proposal", true, {typed("y"), press(Key::keyboardEscape)}, "Cancel y"},
        {"an arrow keeps the proposal",
         true,
         {press(Key::keyboardRightArrow), typed("y"), press(Key::keyboardReturnOrEnter)},
         "OK xy"},
        {"an alert without a field takes return itself", false, {press(Key::keyboardReturnOrEnter)}, "OK "},
        {"an alert without a field takes escape itself", false, {press(Key::keyboardEscape)}, "Cancel "},
        {"other keys change nothing", false, {press(Key::keyboardTab), press(Key::keyboardLeftArrow)}, ""},
        {"escape answers an alert with only OK as OK", false, {press(Key::keyboardEscape)}, "OK ", false},
        {"and one with a field too", true, {typed("y"), press(Key::keyboardEscape)}, "OK y", false},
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
        for (auto [title, style] :
             {std::pair{"OK", UIAlertActionStyle::defaultStyle}, {"Cancel", UIAlertActionStyle::cancel}})
            if (c.withCancel || style != UIAlertActionStyle::cancel)
                alert->addAction(
                    UIAlertAction::actionWithTitle(title, style, [&, title = std::string(title)](UIAlertAction&) {
                        // Records which action answered and, when there is a field, the field's
                        // text at that moment.
                        answer = title + " " + (c.withField ? alert->textFields()[0]->text() : "");
                    }));
        root->presentViewController(alert, true, nullptr);
        // With a field, the field takes the keyboard on presentation; otherwise the alert takes
        // it.
        UIResponder* focus = c.withField ? static_cast<UIResponder*>(alert->textFields()[0].get()) : alert.get();
        EXPECT_EQ(window->firstResponder(), focus);
        if (c.withField) {
            EXPECT_EQ(alert->textFields()[0]->selectedText(), "x");
        }

        send(*window, c.strokes);
        // Answers run their handlers only after dismissal, which happens on this drain.
        DispatchQueue::main().drain();
        EXPECT_EQ(answer, c.answer);
        // The alert stays presented exactly when no answer was given, as in the other-keys case.
        EXPECT_EQ(root->presentedViewController() == nullptr, !c.answer.empty());
        if (!c.answer.empty()) {
            // The keyboard is not handed to root, which never had it.
            EXPECT_EQ(window->firstResponder(), nullptr);
        }
    }
}

TEST(UIViewController, DismissalGivesTheKeyboardBackToTheResponderThatHadIt) {
    struct Case {
        const char* name;
        bool fieldLeaves;  // the field leaves the window while the alert is shown
    };
    for (const Case& c :
         {Case{"the field takes it back", false}, Case{"a field gone from the window does not", true}}) {
        SCOPED_TRACE(c.name);
        auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 300));
        auto root = std::make_shared<UIViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        auto field = std::make_shared<UITextField>(CGRectMake(20, 20, 240, 28));
        root->view()->addSubview(field);
        ASSERT_TRUE(field->becomeFirstResponder());

        auto alert = UIAlertController::alertControllerWithTitle("Delete Files", "", UIAlertControllerStyle::alert);
        alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::cancel, nullptr));
        root->presentViewController(alert, true, nullptr);
        // Presenting the alert takes the keyboard away from the field.
        EXPECT_EQ(window->firstResponder(), alert.get());
        if (c.fieldLeaves) field->removeFromSuperview();
        send(*window, {press(Key::keyboardEscape)});
        DispatchQueue::main().drain();
        EXPECT_EQ(root->presentedViewController(), nullptr);
        // On dismissal, the keyboard goes back to the field only if the field is still in the
        // window.
        EXPECT_EQ(window->firstResponder(), c.fieldLeaves ? nullptr : static_cast<UIResponder*>(field.get()));
    }
}
