// The preset workflow driven through a desktop window as a person does it, with the
// pointer and the keyboard: save a preset under a typed or pasted name (replacing the
// proposal), find it in the user set, delete it by swipe and confirmation. Screenshots of
// each step go to the snapshots folder. Skipped without a display.

#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "dispatch/Dispatch.h"
#include "extension/interface/AudioUnitViewController.h"
#include "foundation/FileManager.h"
#include "foundation/Print.h"
#include "gtk/DesktopMainLoop.h"
#include "gtk/DesktopWindow.h"
#include "presets/browser/FileTableViewPresets.h"
#include "support/DesktopDisplay.h"

namespace {

namespace fs = std::filesystem;

const AudioComponentDescription kPhaser{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0};

fs::path documents() {
    return FileManager::defaultManager()->urls(NSSearchPathDirectory::documentDirectory, userDomainMask).front().path();
}

// The texts of the labels of the row cells the browser shows.
std::vector<std::string> rowTexts(FileTableViewPresets& table) {
    std::vector<std::string> texts;
    for (const auto& cell : table.visibleCells())
        if (auto row = std::dynamic_pointer_cast<PresetTableCell>(cell))
            for (const auto& part : row->contentView->subviews())
                if (auto label = std::dynamic_pointer_cast<UILabel>(part)) texts.push_back(label->text());
    return texts;
}

bool contains(const std::vector<std::string>& texts, const std::string& part) {
    for (const auto& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

struct PresetWindow : testing::Test {
    StdoutCapture quiet;
    AUAudioUnitPtr unit;
    std::shared_ptr<AudioUnitViewController> editor;
    std::shared_ptr<DesktopWindow> desktop;
    GtkWidget* area = nullptr;

    void SetUp() override {
        if (!displayOpen()) GTEST_SKIP() << "no display: window tests need DISPLAY";
        fs::remove_all(documents() / "Presets");
        NSErrorPtr error;
        AUAudioUnitFactoryEntry<AudioUnitViewController>(&kPhaser, &unit, &error,
                                                         [] { return AudioUnitViewController::instantiate(); });
        ASSERT_TRUE(unit);
        AUAudioUnitRequestViewController(unit, [&](AUViewControllerPtr c) {
            editor = std::dynamic_pointer_cast<AudioUnitViewController>(c);
        });
        DispatchQueue::main().drain();
        ASSERT_TRUE(editor);
        auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 400));
        window->setRootViewController(editor);
        desktop = DesktopWindow::show(window, "Quolt Brin Phaser");
        area = desktop->drawingArea();
        ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return desktop->drawCount() > 0; }, 5));
    }
    void TearDown() override {
        desktop.reset();
        DispatchQueue::main().drain();
    }

    void click(double x, double y) {
        putPointer(area, GDK_BUTTON_PRESS, x, y);
        putPointer(area, GDK_BUTTON_RELEASE, x, y);
    }
    void key(guint keyval) { putKey(area, keyval); }
    // Waits for `done`, then for the window to show the state, and writes it to `name`.png.
    void settle(const std::function<bool()>& done, const std::string& name) {
        ASSERT_TRUE(DesktopMainLoop::iterateUntil(done, 5)) << name;
        const uint64_t before = desktop->drawCount();
        DesktopMainLoop::iterateUntil([&] { return desktop->drawCount() > before; }, 2);
        fs::create_directories(QBP_PANEL_SNAPSHOTS);
        EXPECT_TRUE(desktop->writeScreenshot(std::string(QBP_PANEL_SNAPSHOTS) + "/" + name + ".png"));
    }
    std::shared_ptr<FileViewControllerPresets> browser() {
        return std::dynamic_pointer_cast<FileViewControllerPresets>(editor->presentedViewController());
    }
    std::shared_ptr<UIAlertController> alertOver(UIViewController* c) {
        return c ? std::dynamic_pointer_cast<UIAlertController>(c->presentedViewController()) : nullptr;
    }
    // From the browser's Save button to the name dialog, whose field holds the keyboard
    // with the proposed name selected, shown in `name`.png.
    std::shared_ptr<UITextField> openSaveDialog(const std::string& name) {
        click(382, 22);
        std::shared_ptr<UIAlertController> dialog;
        settle([&] { return (dialog = alertOver(editor.get())) != nullptr; }, name);
        if (!dialog || dialog->textFields().size() != 1) {
            ADD_FAILURE() << "no name dialog with one field";
            return std::make_shared<UITextField>();
        }
        auto field = dialog->textFields().front();
        EXPECT_EQ(field->text(), "New Preset");
        EXPECT_EQ(field->selectedText(), "New Preset");
        EXPECT_TRUE(field->isFirstResponder());
        return field;
    }
    // A preset file under Documents/Presets with the proposal in its name, or "".
    static std::string savedWithProposedName() {
        for (const auto& entry : fs::recursive_directory_iterator(documents() / "Presets"))
            if (entry.path().filename().string().find("New Preset") != std::string::npos) return entry.path();
        return "";
    }
    // Opens the browser from the panel's Presets button and lists the user set.
    void openUserSet(const std::string& name) {
        click(940, 59);
        ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return browser() != nullptr; }, 5));
        click(274, 22);
        settle([&] { return browser()->fileTableViewPresets->mode == "user"; }, name);
    }
};

}  // namespace

TEST_F(PresetWindow, SavesATypedNameAndDeletesItsRowBySwipe) {
    openUserSet("presets-1-user-set-empty");
    EXPECT_EQ(browser()->fileTableViewPresets->UITableView::numberOfRowsInSection(0), 0);

    // Save closes the browser and asks for the name; the typed name replaces the proposal.
    auto field = openSaveDialog("presets-2-name-proposed");
    putText(area, "My Sweep");
    settle([&] { return field->text() == "My Sweep"; }, "presets-2-name-typed");
    key(GDK_KEY_Return);
    const fs::path saved = documents() / "Presets/User/My Sweep.aupreset";
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return fs::exists(saved); }, 5));
    EXPECT_EQ(editor->presentedViewController(), nullptr);
    EXPECT_EQ(savedWithProposedName(), "");

    openUserSet("presets-3-user-set-with-row");
    FileTableViewPresets& table = *browser()->fileTableViewPresets;
    ASSERT_EQ(table.UITableView::numberOfRowsInSection(0), 1);
    EXPECT_TRUE(contains(rowTexts(table), "My Sweep"));

    // Drag the row to the left: its Delete button shows.
    const CGRect row = table.convertRectToView(table.rectForRowAtIndexPath({0, 0}), &desktop->window());
    const double y = CGRectGetMidY(row);
    putPointer(area, GDK_BUTTON_PRESS, 400, y);
    for (double x : {380.0, 340.0, 300.0, 260.0}) putPointer(area, GDK_MOTION_NOTIFY, x, y);
    putPointer(area, GDK_BUTTON_RELEASE, 260, y);
    settle([&] { return table.swipedRow().has_value(); }, "presets-4-row-swiped");
    ASSERT_NE(table.deleteConfirmationButton(), nullptr);
    EXPECT_TRUE(fs::exists(saved));

    // Delete asks first; Return answers OK.
    const CGRect button = table.deleteConfirmationButton()->convertRectToView(
        table.deleteConfirmationButton()->bounds(), &desktop->window());
    click(CGRectGetMidX(button), CGRectGetMidY(button));
    std::shared_ptr<UIAlertController> confirmation;
    settle([&] { return (confirmation = alertOver(browser().get())) != nullptr; }, "presets-5-delete-confirmation");
    EXPECT_EQ(confirmation->title, "Delete Files");
    EXPECT_TRUE(fs::exists(saved));
    key(GDK_KEY_Return);
    settle([&] { return !fs::exists(saved) && table.UITableView::numberOfRowsInSection(0) == 0; }, "presets-6-deleted");
    EXPECT_NE(browser(), nullptr);
    EXPECT_FALSE(contains(rowTexts(table), "My Sweep"));
}

TEST_F(PresetWindow, APastedNameReplacesTheProposal) {
    openUserSet("presets-paste-1-user-set");
    auto field = openSaveDialog("presets-paste-2-name-proposed");
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "Pasted Sweep", -1);
    putKey(area, GDK_KEY_v, GDK_CONTROL_MASK);
    settle([&] { return field->text() == "Pasted Sweep"; }, "presets-paste-3-name-pasted");
    key(GDK_KEY_Return);
    ASSERT_TRUE(DesktopMainLoop::iterateUntil(
        [&] { return fs::exists(documents() / "Presets/User/Pasted Sweep.aupreset"); }, 5));
    EXPECT_EQ(savedWithProposedName(), "");
}
