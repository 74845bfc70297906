// The keyboard of a desktop window: text through the input method and editing keys reach
// the first responder. Key events go on the display's queue as the X server delivers them;
// skipped without a display.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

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

TEST(DesktopKeyboard, MapsEditingKeysToPressesAndLeavesOthers) {
    using K = UIKeyboardHIDUsage;
    const std::pair<guint, std::optional<K>> cases[] = {
        {GDK_KEY_Return, K::keyboardReturnOrEnter}, {GDK_KEY_KP_Enter, K::keypadEnter},
        {GDK_KEY_Escape, K::keyboardEscape},        {GDK_KEY_BackSpace, K::keyboardDeleteOrBackspace},
        {GDK_KEY_Delete, K::keyboardDeleteForward}, {GDK_KEY_Left, K::keyboardLeftArrow},
        {GDK_KEY_KP_Right, K::keyboardRightArrow},  {GDK_KEY_Home, K::keyboardHome},
        {GDK_KEY_End, K::keyboardEnd},              {GDK_KEY_a, std::nullopt},
        {GDK_KEY_F1, std::nullopt},
    };
    for (const auto& [keyval, usage] : cases) {
        SCOPED_TRACE(gdk_keyval_name(keyval));
        EXPECT_EQ(DesktopKeyboard::usageForKeyval(keyval), usage);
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
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return desktop->drawCount() > 0; }, 5));
    GtkWidget* area = desktop->drawingArea();

    // A first responder that takes no text: typing changes nothing, keys reach it.
    ASSERT_TRUE(holder->becomeFirstResponder());
    putText(area, "lost");
    putKey(area, GDK_KEY_Tab);
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return !holder->presses.empty(); }, 5));
    field->setText("Grün");
    ASSERT_TRUE(field->becomeFirstResponder());
    for (guint k : {GDK_KEY_BackSpace, GDK_KEY_Home, GDK_KEY_Delete, GDK_KEY_End}) putKey(area, k);
    putText(area, "ner Tee");
    putKey(area, GDK_KEY_Escape);
    putKey(area, GDK_KEY_Return);
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return holder->presses.size() == 3; }, 5));
    EXPECT_EQ(field->text(), "rüner Tee");
    EXPECT_EQ(holder->presses, (std::vector{UIKeyboardHIDUsage::keyboardTab, UIKeyboardHIDUsage::keyboardEscape,
                                            UIKeyboardHIDUsage::keyboardReturnOrEnter}));
}
