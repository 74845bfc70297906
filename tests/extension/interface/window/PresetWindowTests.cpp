// The preset workflow driven through a desktop window as a person does it, with the
// pointer and the keyboard: save a preset under a typed or pasted name (replacing the
// proposal; a pasted megabyte is cut to what a file name holds, a name that cannot be a
// file name is refused with the reason), find it in the user set, delete it by swipe and
// confirmation, export a row, the browser's sheet at several window sizes and the rows of
// an opened folder. Screenshots of each step go to the snapshots folder. Skipped without a
// display.

#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include "../PanelTestSupport.h"
#include "dispatch/Dispatch.h"
#include "foundation/FileManager.h"
#include "foundation/Print.h"
#include "gtk/DesktopMainLoop.h"
#include "gtk/DesktopWindow.h"
#include "presets/browser/FileTableViewPresets.h"
#include "support/DesktopDisplay.h"

namespace {

namespace fs = std::filesystem;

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

// Stands between the browser and the editor: passes a choice on to the editor, whose
// export does nothing, and keeps what was exported.
struct ExportSpy : FileViewControllerPresetsDelegate {
    FileViewControllerPresetsDelegate* editor = nullptr;
    std::vector<std::string> exported, selected;
    void onPresetFileSelect(long index, const std::string& path) override {
        selected.push_back(path);
        editor->onPresetFileSelect(index, path);
    }
    void onPresetFileSave() override { editor->onPresetFileSave(); }
    void onPresetFileImport() override { editor->onPresetFileImport(); }
    void onPresetFileExport(const std::string& file) override {
        exported.push_back(file);
        editor->onPresetFileExport(file);
    }
};

struct PresetWindow : testing::Test {
    StdoutCapture quiet;
    AUAudioUnitPtr unit;
    std::shared_ptr<AudioUnitViewController> editor;
    std::shared_ptr<DesktopWindow> desktop;
    GtkWidget* area = nullptr;

    void SetUp() override {
        REQUIRE_DISPLAY();
        fs::remove_all(documents() / "Presets");
        editor = makeUnitAndEditor(unit);
        ASSERT_TRUE(unit && editor);
        auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 400));
        window->setRootViewController(editor);
        desktop = DesktopWindow::show(window, "Quolt Brin Phaser");
        area = desktop->drawingArea();
        ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return desktop->drawCount() > 0; }, kDesktopWaitSeconds));
    }
    void TearDown() override {
        desktop.reset();
        DispatchQueue::main().drain();
    }

    void click(double x, double y) {
        putPointer(area, GDK_BUTTON_PRESS, x, y);
        putPointer(area, GDK_BUTTON_RELEASE, x, y);
    }
    // Clicks the middle of a view as it lies in the window.
    void click(const UIView& view) {
        const CGRect r = inWindow(view);
        click(CGRectGetMidX(r), CGRectGetMidY(r));
    }
    CGRect inWindow(const UIView& view) const { return view.convertRectToView(view.bounds(), &desktop->window()); }
    void key(guint keyval) { putKey(area, keyval); }
    // Waits for `done`, then for the window to show the state, and writes it to `name`.png.
    void settle(const std::function<bool()>& done, const std::string& name) {
        ASSERT_TRUE(DesktopMainLoop::iterateUntil(done, kDesktopWaitSeconds)) << name;
        awaitNextDraw(*desktop);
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
        click(*browser()->buttonSave);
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
    // Where a point of the panel's 1024 × 400 design lies in the window, as last drawn.
    CGPoint designInWindow(CGPoint design) const {
        const QuoltBrinPhaserView& panel = *editor->mainView;
        const CGPoint origin = panel.baseClass()->viewOrigin();
        const CGSize scale = panel.baseClass()->viewScale();
        return panel.convertPointToView({origin.x + design.x * scale.width, origin.y + design.y * scale.height},
                                        &desktop->window());
    }
    // Opens the browser from the panel's Presets button.
    void openBrowser() {
        const CGPoint presets = designInWindow({940, 59});
        click(presets.x, presets.y);
        ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return browser() != nullptr; }, kDesktopWaitSeconds));
    }
    // Opens the browser and lists the user set.
    void openUserSet(const std::string& name) {
        openBrowser();
        click(*browser()->buttonUser);
        settle([&] { return browser()->fileTableViewPresets->mode == "user"; }, name);
    }
    void resize(int width, int height) {
        gtk_window_resize(desktop->gtkWindow(), width, height);
        ASSERT_TRUE(DesktopMainLoop::iterateUntil(
            [&] {
                const CGSize size = desktop->window().bounds().size;
                return size.width == width && size.height == height;
            },
            kDesktopWaitSeconds));
        awaitNextDraw(*desktop);
    }
    // Drags the browser's first row to the left, shown in `swiped`.png, and presses the
    // Delete button that shows; the confirmation it brings, shown in `asked`.png.
    std::shared_ptr<UIAlertController> askToDeleteFirstRow(const std::string& swiped, const std::string& asked) {
        FileTableViewPresets& table = *browser()->fileTableViewPresets;
        const CGRect row = table.convertRectToView(table.rectForRowAtIndexPath({0, 0}), &desktop->window());
        const double y = CGRectGetMidY(row);
        putPointer(area, GDK_BUTTON_PRESS, 400, y);
        for (double x : {380.0, 340.0, 300.0, 260.0}) putPointer(area, GDK_MOTION_NOTIFY, x, y);
        putPointer(area, GDK_BUTTON_RELEASE, 260, y);
        settle([&] { return table.swipedRow().has_value(); }, swiped);
        if (!table.deleteConfirmationButton()) {
            ADD_FAILURE() << "no Delete button on the swiped row";
            return nullptr;
        }
        click(*table.deleteConfirmationButton());
        std::shared_ptr<UIAlertController> confirmation;
        settle([&] { return (confirmation = alertOver(browser().get())) != nullptr; }, asked);
        return confirmation;
    }
    // The factory set with a preset named `nested` in the folder "Slow Sweeps" beside
    // "Top.aupreset", in a 1024 × 768 window with the folder opened; screenshots
    // `<shots>-1-closed` and `<shots>-2-opened`. Answers the two preset rows.
    std::pair<std::shared_ptr<PresetTableCell>, std::shared_ptr<PresetTableCell>> openFolderBesideATopPreset(
        const std::string& nested, const std::string& shots) {
        const fs::path folder = documents() / "Presets/Factory/Slow Sweeps";
        fs::create_directories(folder);
        std::ofstream(folder / nested) << "x";
        std::ofstream(documents() / "Presets/Factory/Top.aupreset") << "xyz";

        resize(1024, 768);
        openBrowser();
        FileTableViewPresets& table = *browser()->fileTableViewPresets;
        settle([&] { return table.UITableView::numberOfRowsInSection(0) == 2; }, shots + "-1-closed");
        auto cellAt = [&](int64_t row) {
            return std::dynamic_pointer_cast<PresetTableCell>(table.UITableView::cellForRowAtIndexPath({0, row}));
        };
        if (auto folderRow = cellAt(0)) click(*folderRow->contentView->subviews().at(2));
        settle([&] { return table.UITableView::numberOfRowsInSection(0) == 3; }, shots + "-2-opened");

        std::shared_ptr<PresetTableCell> top, inside;
        for (int64_t row = 0; row < 3; ++row) {
            auto cell = cellAt(row);
            if (!cell || cell->contentView->subviews().size() != 5u) continue;  // the folder's row
            const std::string name = std::dynamic_pointer_cast<UILabel>(cell->contentView->subviews()[2])->text();
            if (name == "Top.aupreset") top = cell;
            if (name == nested) inside = cell;
        }
        return {top, inside};
    }
    std::vector<AUValue> parameterValues() const {
        std::vector<AUValue> values;
        for (const auto& p : editor->audioUnit()->parameterTree()->allParameters()) values.push_back(p->value());
        return values;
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
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return fs::exists(saved); }, kDesktopWaitSeconds));
    EXPECT_EQ(editor->presentedViewController(), nullptr);
    EXPECT_EQ(savedWithProposedName(), "");

    openUserSet("presets-3-user-set-with-row");
    FileTableViewPresets& table = *browser()->fileTableViewPresets;
    ASSERT_EQ(table.UITableView::numberOfRowsInSection(0), 1);
    EXPECT_TRUE(contains(rowTexts(table), "My Sweep"));

    // Drag the row to the left: its Delete button shows; Delete asks first.
    auto confirmation = askToDeleteFirstRow("presets-4-row-swiped", "presets-5-delete-confirmation");
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->title, "Delete Files");
    EXPECT_TRUE(fs::exists(saved));
    // Return answers OK.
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
        [&] { return fs::exists(documents() / "Presets/User/Pasted Sweep.aupreset"); }, kDesktopWaitSeconds));
    EXPECT_EQ(savedWithProposedName(), "");
}

// A pasted megabyte fills the name field only as far as a file name reaches and is saved
// under that name; a typed name that cannot be a file name is refused with the reason.
TEST_F(PresetWindow, APastedMegabyteIsCutToAFileNameAndARefusedNameSaysWhy) {
    openUserSet("presets-long-1-user-set");
    auto field = openSaveDialog("presets-long-2-name-proposed");
    const std::string megabyte(1 << 20, 'x');
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), megabyte.data(), gint(megabyte.size()));
    putKey(area, GDK_KEY_v, GDK_CONTROL_MASK);
    settle([&] { return field->text() != "New Preset"; }, "presets-long-3-pasted");
    const std::string longest(246, 'x');
    EXPECT_EQ(field->text(), longest);
    key(GDK_KEY_Return);
    const fs::path saved = documents() / "Presets/User" / (longest + ".aupreset");
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return fs::exists(saved); }, kDesktopWaitSeconds));
    EXPECT_EQ(saved.filename().string().size(), 255u);

    openBrowser();
    field = openSaveDialog("presets-long-4-name-proposed");
    putText(area, "Slow/Fast");
    settle([&] { return field->text() == "Slow/Fast"; }, "presets-long-5-name-typed");
    key(GDK_KEY_Return);
    std::shared_ptr<UIAlertController> refusal;
    settle([&] { return (refusal = alertOver(editor.get())) != nullptr && refusal->title == "INVALID NAME"; },
           "presets-long-6-refused");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message(), "The file name contains \"/\", please use another file name.");
    key(GDK_KEY_Return);
    ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return editor->presentedViewController() == nullptr; },
                                              kDesktopWaitSeconds));
    EXPECT_EQ(std::distance(fs::directory_iterator(documents() / "Presets/User"), {}), 1);
}

TEST_F(PresetWindow, ExportLeavesTheSettingsAndHandsThePathOnAfterClosing) {
    constexpr AUParameterAddress kDryWet = 16;
    const auto& unit = editor->audioUnit();
    const AUParameterPtr mix = unit->parameterTree()->parameterWithAddress(kDryWet);
    mix->setValue(0.25f);
    ASSERT_TRUE(unit->savePreset("Quarter Mix"));
    const std::string saved = (documents() / "Presets/User/Quarter Mix.aupreset").string();
    mix->setValue(0.8f);
    DispatchQueue::main().drain();
    const std::vector<AUValue> before = parameterValues();

    auto spy = std::make_shared<ExportSpy>();
    spy->editor = editor.get();
    openUserSet("export-1-user-set");
    browser()->delegate = spy;
    // Kept past the browser's dismissal.
    const std::shared_ptr<FileTableViewPresets> table = browser()->fileTableViewPresets.get();
    ASSERT_EQ(table->UITableView::numberOfRowsInSection(0), 1);
    auto row = std::dynamic_pointer_cast<PresetTableCell>(table->UITableView::cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(row);
    auto exportButton = std::dynamic_pointer_cast<UIButton>(row->contentView->subviews().at(4));
    ASSERT_TRUE(exportButton);

    click(*exportButton);
    settle([&] { return !spy->exported.empty(); }, "export-2-exported");
    EXPECT_EQ(browser(), nullptr);
    EXPECT_EQ(spy->exported, std::vector<std::string>{saved});
    EXPECT_TRUE(spy->selected.empty());
    EXPECT_EQ(table->currentFile, saved);
    DispatchQueue::main().drain();
    EXPECT_EQ(parameterValues(), before);

    // The row's name still chooses the preset, which loads it.
    openUserSet("export-3-user-set-again");
    browser()->delegate = spy;
    auto again = std::dynamic_pointer_cast<PresetTableCell>(
        browser()->fileTableViewPresets->UITableView::cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(again);
    click(*again->contentView->subviews().at(2));
    settle([&] { return browser() == nullptr; }, "export-4-chosen");
    EXPECT_EQ(spy->selected, std::vector<std::string>{saved});
    DispatchQueue::main().drain();
    EXPECT_FLOAT_EQ(mix->value(), 0.25f);
}

TEST_F(PresetWindow, BrowserIsASheetCentredInTheWindowFollowingItsSize) {
    const fs::path factory = documents() / "Presets/Factory";
    fs::create_directories(factory);
    for (int i = 10; i < 25; ++i) std::ofstream(factory / ("Sweep " + std::to_string(i) + ".aupreset")) << "x";
    const std::string longName =
        "A slow sweep through all three bands whose name runs on and on, well past the Export button of its row, "
        "however wide the window.aupreset";
    std::ofstream(factory / longName) << "x";

    struct Case {
        int width, height;
        int64_t leastRows;
    };
    for (const Case& c : {Case{800, 500, 8}, Case{1024, 768, 12}, Case{1500, 950, 12}}) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        resize(c.width, c.height);
        openBrowser();
        settle([&] { return browser()->fileTableViewPresets->UITableView::numberOfRowsInSection(0) == 16; },
               "sheet-" + size);
        const CGRect sheet = inWindow(*browser()->view());
        EXPECT_NEAR(CGRectGetMidX(sheet), c.width / 2.0, 1);
        EXPECT_NEAR(CGRectGetMidY(sheet), c.height / 2.0, 1);
        EXPECT_TRUE(CGRectContainsRect(CGRectMake(0, 0, c.width, c.height), sheet));
        for (const auto* b : {&browser()->closeButton, &browser()->buttonFactory, &browser()->buttonUser,
                              &browser()->buttonSave, &browser()->buttonImport})
            EXPECT_TRUE(CGRectContainsRect(sheet, inWindow(**b))) << (*b)->currentTitle();

        FileTableViewPresets& table = *browser()->fileTableViewPresets;
        EXPECT_GE(int64_t(table.bounds().size.height / table.rowHeight), c.leastRows);
        EXPECT_GE(int64_t(table.visibleCells().size()), c.leastRows);
        for (const auto& cell : table.visibleCells()) {
            const CGRect row = inWindow(*cell);
            EXPECT_DOUBLE_EQ(row.size.width, sheet.size.width);
            auto sound = std::dynamic_pointer_cast<PresetTableCell>(cell);
            ASSERT_TRUE(sound);
            const auto& parts = sound->contentView->subviews();
            ASSERT_EQ(parts.size(), 5u);
            auto name = std::dynamic_pointer_cast<UILabel>(parts[2]);
            auto exportButton = std::dynamic_pointer_cast<UIButton>(parts[4]);
            EXPECT_LE(CGRectGetMaxX(inWindow(*exportButton)), CGRectGetMaxX(sheet));
            EXPECT_LE(CGRectGetMaxX(name->frame()), CGRectGetMinX(exportButton->frame()));
            // The long name does not fit: the label ends it with an ellipsis.
            if (name->text() == longName) {
                NSAttributes font;
                font.font = name->font();
                EXPECT_GT(NSString(longName).sizeWithAttributes(font).width, name->frame().size.width);
                EXPECT_EQ(name->lineBreakMode, NSLineBreakByTruncatingTail);
            }
        }
        click(*browser()->closeButton);
        ASSERT_TRUE(DesktopMainLoop::iterateUntil([&] { return browser() == nullptr; }, kDesktopWaitSeconds));
    }
}

// A row inside an opened folder starts further right; its long name still ends with an
// ellipsis before the row's Export button.
TEST_F(PresetWindow, ANameInAnOpenedFolderEndsBeforeItsExportButton) {
    const std::string longName =
        "A slow sweep through all three bands whose name runs on and on, well past the Export button of its row, "
        "however wide the window.aupreset";
    const auto [top, nested] = openFolderBesideATopPreset(longName, "folder");
    ASSERT_TRUE(top && nested);
    const auto& topParts = top->contentView->subviews();
    const auto& parts = nested->contentView->subviews();
    const auto name = std::dynamic_pointer_cast<UILabel>(parts[2]);
    const auto nestedExport = std::dynamic_pointer_cast<UIButton>(parts[4]);
    ASSERT_TRUE(name && nestedExport);
    EXPECT_GT(name->frame().origin.x, topParts[2]->frame().origin.x);
    EXPECT_LE(CGRectGetMaxX(name->frame()), CGRectGetMinX(nestedExport->frame()));
    EXPECT_GT(name->frame().size.width, 0);
}

// Inside an opened folder a preset's size line starts under its name, as it does beside it.
TEST_F(PresetWindow, ASizeLineInAnOpenedFolderStartsUnderItsName) {
    const auto [top, nested] = openFolderBesideATopPreset("Nested Sweep.aupreset", "folder-size");
    ASSERT_TRUE(top && nested);
    for (const auto& row : {top, nested}) {
        const auto& parts = row->contentView->subviews();
        const auto name = std::dynamic_pointer_cast<UILabel>(parts[2]);
        const auto size = std::dynamic_pointer_cast<UILabel>(parts[3]);
        const auto exportButton = std::dynamic_pointer_cast<UIButton>(parts[4]);
        ASSERT_TRUE(name && size && exportButton);
        SCOPED_TRACE(name->text());
        EXPECT_EQ(size->text(), row == top ? "3 bytes" : "1 bytes");
        EXPECT_DOUBLE_EQ(size->frame().origin.x, name->frame().origin.x);
        EXPECT_LE(CGRectGetMaxX(size->frame()), CGRectGetMinX(exportButton->frame()));
        // The size line lies in the row and under the name.
        EXPECT_TRUE(CGRectContainsRect(row->contentView->bounds(), size->frame()));
        EXPECT_GE(size->frame().origin.y, CGRectGetMaxY(name->frame()));
    }
    EXPECT_GT(nested->contentView->subviews()[3]->frame().origin.x, top->contentView->subviews()[3]->frame().origin.x);
}

// Escape answers as Close and Cancel do: it closes the browser, and an alert over it or
// the name dialog goes without touching the saved files.
TEST_F(PresetWindow, EscapeClosesTheBrowserAndCancelsItsAlerts) {
    ASSERT_TRUE(editor->audioUnit()->savePreset("Kept Sweep"));
    const fs::path kept = documents() / "Presets/User/Kept Sweep.aupreset";
    ASSERT_TRUE(fs::exists(kept));
    auto savedFiles = [] {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(documents() / "Presets"))
            if (entry.is_regular_file())
                files.push_back(entry.path().string() + " " + std::to_string(fs::file_size(entry.path())));
        std::sort(files.begin(), files.end());
        return files;
    };
    const auto before = savedFiles();

    openUserSet("escape-1-browser");
    key(GDK_KEY_Escape);
    settle([&] { return browser() == nullptr; }, "escape-2-browser-closed");

    // An alert over the browser: Escape cancels the deletion; the browser has the keyboard
    // again and a second Escape closes it.
    openUserSet("escape-3-browser-again");
    auto confirmation = askToDeleteFirstRow("escape-4-row-swiped", "escape-5-delete-confirmation");
    ASSERT_TRUE(confirmation);
    key(GDK_KEY_Escape);
    // The alert goes at once, and its Cancel runs from the main queue after it: done once
    // an item queued behind it has run.
    bool queuedBehindRan = false, queued = false;
    settle(
        [&] {
            if (alertOver(browser().get()) != nullptr) return false;
            if (!std::exchange(queued, true)) DispatchQueue::main().async([&] { queuedBehindRan = true; });
            return queuedBehindRan;
        },
        "escape-6-deletion-cancelled");
    ASSERT_NE(browser(), nullptr);
    EXPECT_TRUE(browser()->fileTableViewPresets->pendingFile.empty());
    EXPECT_EQ(savedFiles(), before);
    key(GDK_KEY_Escape);
    settle([&] { return browser() == nullptr; }, "escape-7-browser-closed");

    // The name dialog of Save: Escape saves nothing, whatever was typed.
    openUserSet("escape-8-browser-for-save");
    auto field = openSaveDialog("escape-9-name-dialog");
    putText(area, "Never Saved");
    settle([&] { return field->text() == "Never Saved"; }, "escape-10-name-typed");
    key(GDK_KEY_Escape);
    settle([&] { return editor->presentedViewController() == nullptr; }, "escape-11-dialog-cancelled");
    // The dialog's answer runs from the main queue after the dialog has gone.
    DispatchQueue::main().drain();
    EXPECT_EQ(savedFiles(), before);
    EXPECT_TRUE(fs::exists(kept));
}
