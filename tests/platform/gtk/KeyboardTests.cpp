// The keyboard of a desktop window: text through the input method and editing keys reach
// the first responder. Key events go on the display's queue as the X server delivers them;
// skipped without a display.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "gtk/DesktopKeyboard.h"
#include "gtk/DesktopMainLoop.h"
#include "gtk/DesktopWindow.h"
#include "support/DesktopDisplay.h"
#include "uikit/UIKit.h"

namespace {

// Records the presses that reach it through the responder chain.
class PressLog : public UIView {
public:
    using UIView::UIView;
    bool canBecomeFirstResponder() const override { return true; }
    std::vector<UIKeyboardHIDUsage> presses;
    void pressesBegan(const UIPressSet& set, UIEvent*) override {
        for (const UIPress& p : set) presses.push_back(p.key.keyCode);
    }
};

}  // namespace

TEST(DesktopKeyboard, MapsEditingKeysAndShortcutsToPressesAndLeavesOthers) {
    using K = UIKeyboardHIDUsage;
    struct Case {
        guint keyval, state;
        std::optional<K> usage;
    };
    const Case cases[] = {
        // clang-format off
        {GDK_KEY_Return, 0, K::keyboardReturnOrEnter}, {GDK_KEY_KP_Enter, 0, K::keypadEnter},
        {GDK_KEY_Escape, 0, K::keyboardEscape},        {GDK_KEY_BackSpace, 0, K::keyboardDeleteOrBackspace},
        {GDK_KEY_Delete, 0, K::keyboardDeleteForward}, {GDK_KEY_Left, GDK_SHIFT_MASK, K::keyboardLeftArrow},
        {GDK_KEY_KP_Right, 0, K::keyboardRightArrow},  {GDK_KEY_Home, GDK_SHIFT_MASK, K::keyboardHome},
        {GDK_KEY_End, 0, K::keyboardEnd},              {GDK_KEY_a, 0, std::nullopt},
        {GDK_KEY_F1, 0, std::nullopt},                 {GDK_KEY_a, GDK_CONTROL_MASK, K::keyboardA},
        {GDK_KEY_c, GDK_CONTROL_MASK, K::keyboardC},   {GDK_KEY_V, GDK_CONTROL_MASK | GDK_SHIFT_MASK, K::keyboardV},
        {GDK_KEY_x, GDK_CONTROL_MASK, K::keyboardX},   {GDK_KEY_b, GDK_CONTROL_MASK, std::nullopt},
        // clang-format on
        {GDK_KEY_v, GDK_SHIFT_MASK, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(gdk_keyval_name(c.keyval)) + " state " + std::to_string(c.state));
        EXPECT_EQ(DesktopKeyboard::usageForKeyval(c.keyval, c.state), c.usage);
    }
}

TEST(DesktopKeyboard, TypesIntoTheFocusedFieldAndPassesOtherKeysAlongTheChain) {
    REQUIRE_DISPLAY();
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 200));
    auto holder = std::make_shared<PressLog>(CGRectMake(0, 0, 320, 200));
    auto field = std::make_shared<UITextField>(CGRectMake(20, 20, 200, 28));
    window->addSubview(holder);
    holder->addSubview(field);
    auto desktop = DesktopWindow::show(window, "keys");
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return desktop->drawCount() > 0; }, kDesktopWaitSeconds));
    GtkWidget* area = desktop->drawingArea();

    // A first responder that takes no text: typing changes nothing, keys reach it.
    ASSERT_TRUE(holder->becomeFirstResponder());
    putText(area, "lost");
    putKey(area, GDK_KEY_Tab);
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return !holder->presses.empty(); }, kDesktopWaitSeconds));
    field->setText("Grün");
    ASSERT_TRUE(field->becomeFirstResponder());
    for (guint k : {GDK_KEY_BackSpace, GDK_KEY_Home, GDK_KEY_Delete, GDK_KEY_End}) putKey(area, k);
    putText(area, "ner Tee");
    putKey(area, GDK_KEY_Escape);
    putKey(area, GDK_KEY_Return);
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return holder->presses.size() == 3; }, kDesktopWaitSeconds));
    EXPECT_EQ(field->text(), "rüner Tee");
    EXPECT_EQ(holder->presses, (std::vector{UIKeyboardHIDUsage::keyboardTab, UIKeyboardHIDUsage::keyboardEscape,
                                            UIKeyboardHIDUsage::keyboardReturnOrEnter}));
}

TEST(DesktopKeyboard, SelectsWithShiftAndThePointerAndTradesTextWithTheDesktopClipboard) {
    REQUIRE_DISPLAY();
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 120));
    auto field = std::make_shared<UITextField>(CGRectMake(20, 20, 240, 28));
    window->addSubview(field);
    auto desktop = DesktopWindow::show(window, "clipboard");
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return desktop->drawCount() > 0; }, kDesktopWaitSeconds));
    GtkWidget* area = desktop->drawingArea();
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    field->setText("New Preset");
    ASSERT_TRUE(field->becomeFirstResponder());

    // Shift+Left six times selects "Preset"; Ctrl+C puts it on the desktop's clipboard.
    // Home, whose effect shows, tells when the keys before it have been handled.
    auto selectPreset = [&] {
        putKey(area, GDK_KEY_End);
        for (int i = 0; i < 6; ++i) putKey(area, GDK_KEY_Left, GDK_SHIFT_MASK);
    };
    selectPreset();
    putKey(area, GDK_KEY_c, GDK_CONTROL_MASK);
    putKey(area, GDK_KEY_Home);
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return field->caretOffset() == 0 && !field->hasSelection(); },
                                              kDesktopWaitSeconds));
    EXPECT_EQ(field->text(), "New Preset");
    gchar* copied = gtk_clipboard_wait_for_text(clipboard);
    EXPECT_STREQ(copied, "Preset");
    g_free(copied);

    // Text put there by another program replaces the selection on Ctrl+V.
    gtk_clipboard_set_text(clipboard, "Sweep", -1);
    selectPreset();
    putKey(area, GDK_KEY_v, GDK_CONTROL_MASK);
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return field->text() == "New Sweep"; }, kDesktopWaitSeconds));

    // Ctrl+A then Ctrl+X empties the field into the clipboard.
    putKey(area, GDK_KEY_a, GDK_CONTROL_MASK);
    putKey(area, GDK_KEY_x, GDK_CONTROL_MASK);
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return field->text().empty(); }, kDesktopWaitSeconds));
    gchar* cut = gtk_clipboard_wait_for_text(clipboard);
    EXPECT_STREQ(cut, "New Sweep");
    g_free(cut);

    // A drag of the mouse across the text selects it, and the selection is drawn.
    field->setText("Dragged over");
    putPointer(area, GDK_BUTTON_PRESS, 22, 34);
    for (double x : {60.0, 120.0, 250.0}) putPointer(area, GDK_MOTION_NOTIFY, x, 34);
    putPointer(area, GDK_BUTTON_RELEASE, 250, 34);
    ASSERT_TRUE(
        DesktopMainLoop::iterateUntil([&] { return field->selectedText() == "Dragged over"; }, kDesktopWaitSeconds));
    awaitNextDraw(*desktop);
    std::filesystem::create_directories(QBP_SNAPSHOTS);
    EXPECT_TRUE(desktop->writeScreenshot(std::string(QBP_SNAPSHOTS) + "/text-field-dragged-selection.png"));

    // A double click selects the word under it.
    for (int i = 0; i < 2; ++i) {
        putPointer(area, GDK_BUTTON_PRESS, 40, 34);
        putPointer(area, GDK_BUTTON_RELEASE, 40, 34);
    }
    EXPECT_TRUE(DesktopMainLoop::iterateUntil([&] { return field->selectedText() == "Dragged"; }, kDesktopWaitSeconds));
}
