// The preset browser over a temporary Documents folder: rows, folding, choosing, deleting and
// exporting, and the order of the delegate's reports against the browser's dismissal.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/TextLines.h"

#include "common/files/FileEnumerator.h"
#include "common/files/FileTree.h"
#include "dispatch/Dispatch.h"
#include "foundation/FileManager.h"
#include "foundation/Print.h"
#include "presets/browser/FileTableViewPresets.h"
#include "presets/browser/FileViewControllerPresets.h"

namespace {

namespace fs = std::filesystem;

// Records each delegate call as a line of text, together with whether the presenter still showed a
// view controller at that moment. Tests use this to tell whether a report came before or after the
// browser's dismissal.
struct RecordingDelegate : FileViewControllerPresetsDelegate {
    std::vector<std::string> calls;
    UIViewController* presenter = nullptr;
    // Whether the browser was still shown when the call came.
    std::vector<bool> browserShown;
    // Both vectors grow together, so calls[i] and browserShown[i] describe the same call. When no
    // presenter is set, the call counts as not shown.
    void note(std::string call) {
        calls.push_back(std::move(call));
        browserShown.push_back(presenter && presenter->presentedViewController() != nullptr);
    }
    void onPresetFileSelect(long index, const std::string& path) override {
        note("select " + std::to_string(index) + " " + path);
    }
    void onPresetFileSave() override { note("save"); }
    void onPresetFileImport() override { note("import"); }
    void onPresetFileExport(const std::string& file) override { note("export " + file); }
};

// Takes the first Documents URL the file manager returns. These tests rely on that list not being
// empty.
fs::path documents() {
    return FileManager::defaultManager()->urls(NSSearchPathDirectory::documentDirectory, userDomainMask).front().path();
}

// Creates any missing parent folders first, so a preset nested inside a folder can be written in
// one call. The default text makes a one-byte file, which the rows show as "1 bytes".
void touch(const fs::path& path, const std::string& text = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Fixture that captures standard output so logged messages can be compared. It drains the main
// queue when a test ends, so queued work cannot spill into the next test.
struct Browser : testing::Test {
    std::shared_ptr<UIViewController> presenter = std::make_shared<UIViewController>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<FileViewControllerPresets> browser;
    StdoutCapture capture;
    fs::path factory = documents() / "Presets/Factory";
    fs::path user = documents() / "Presets/User";

    // Removes the whole Presets tree, so every test sees only the files it creates itself.
    void SetUp() override { fs::remove_all(documents() / "Presets"); }
    void TearDown() override { DispatchQueue::main().drain(); }

    // Registers the scene before the storyboard instantiates it. The delegate's presenter is set
    // before presenting, so browserShown reflects this presenter from the first call.
    void open() {
        registerPresetBrowserScene();
        browser = std::static_pointer_cast<FileViewControllerPresets>(
            UIStoryboard::storyboardWithName(kPresetsStoryboard)
                ->instantiateViewControllerWithIdentifier(kPresetsScene));
        browser->delegate = delegate;
        delegate->presenter = presenter.get();
        presenter->presentViewController(browser, true, nullptr);
    }
    // Dereferences without a check, so it is only valid after open().
    FileTableViewPresets& table() { return *browser->fileTableViewPresets; }
    // Only section 0 is ever queried.
    int64_t rowCount() { return table().numberOfRowsInSection(table(), 0); }
    // Finds the index of the first entry with this file name in the shared enumerator's list,
    // which these tests treat as the table's rows. A missing name records a non-fatal failure and
    // falls back to row 0.
    int64_t rowOf(const std::string& name) {
        const auto& list = FileEnumerator::shared()->fileTree->filelist;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]->getFileName() == name) return int64_t(i);
        ADD_FAILURE() << "no row " << name;
        return 0;
    }
    // Builds the cell through the table's data-source method, the same way the table view would.
    UITableViewCellPtr cell(int64_t row) {
        return table().cellForRowAtIndexPath(table(), NSIndexPath::indexPathForRow(row, 0));
    }
    // Returns subview i of a preset cell's content view, cast to T. Returns null when the cell is
    // not a PresetTableCell, when i is out of range, or when the cast fails. The tests read index
    // 0 as the anchor image, 2 as the title, 3 as the detail and 4 as the Export button.
    template <class T>
    std::shared_ptr<T> part(const UITableViewCellPtr& c, size_t i) {
        auto p = std::dynamic_pointer_cast<PresetTableCell>(c);
        return p && i < p->contentView->subviews().size() ? std::dynamic_pointer_cast<T>(p->contentView->subviews()[i])
                                                          : nullptr;
    }
    // Drains the main queue first, because some log lines are printed from dispatched blocks. Then
    // it returns what was captured and clears it.
    std::vector<std::string> logged() {
        DispatchQueue::main().drain();
        return splitLines(capture.take());
    }
};

}  // namespace

// Opening an empty tree starts in factory mode and creates the factory folder.
TEST_F(Browser, OpensOnAnEmptyFactorySetCreatingItsFolder) {
    open();
    EXPECT_TRUE(fs::is_directory(factory));
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(table().mode, "factory");
}

TEST_F(Browser, RowsShowTheirKindTextsAndIndentation) {
    // Old.aupreset is a folder holding a description file and a subfolder. plainaupreset has no
    // dot and s.FullState differs in case, yet both are expected to show as presets.
    touch(user / "Old.aupreset/info.txt", "Line one\nLine two");
    touch(user / "Old.aupreset/Deep/b.aupreset");
    touch(user / "a.AuPreset", "12345");
    touch(user / "plainaupreset");
    touch(user / "s.FullState");
    touch(user / "x.aupreset.bak");
    touch(user / "INFO.TXT");
    // Saved before names of blanks and invisible characters were refused.
    touch(user / "   .aupreset");
    touch(user / "\u00A0\u3000.aupreset");
    touch(user / "\u200B.aupreset");
    touch(user / "\uFEFF\u200D \u00AD\u0085\u0090.aupreset");
    open();
    // Switches the listing to the User set.
    browser->onButtonUser();
    EXPECT_EQ(table().mode, "user");

    struct Case {
        std::string name, identifier, first, second;
    };
    // Each case gives the reuse identifier and the texts of labels 2 and 3. An empty second text
    // leaves label 3 unchecked. "5 bytes" follows from the five characters written to a.AuPreset.
    const Case cases[] = {
        {"Old.aupreset", "FolderItem", "Old.aupreset", ""},
        {"a.AuPreset", "SoundItem", "a.AuPreset", "5 bytes"},
        {"plainaupreset", "SoundItem", "plainaupreset", "1 bytes"},
        {"s.FullState", "SoundItem", "s.FullState", "1 bytes"},
        {"x.aupreset.bak", "Item", "Unsupported File ( 'x.aupreset.bak' )", "This file type is not supported."},
        {"INFO.TXT", "Item", "Unsupported File ( 'INFO.TXT' )", "This file type is not supported."},
        {"   .aupreset", "SoundItem", "   .aupreset", "1 bytes"},
        {"\u00A0\u3000.aupreset", "SoundItem", "\u00A0\u3000.aupreset", "1 bytes"},
        {"\u200B.aupreset", "SoundItem", "\u200B.aupreset", "1 bytes"},
        {"\uFEFF\u200D \u00AD\u0085\u0090.aupreset", "SoundItem", "\uFEFF\u200D \u00AD\u0085\u0090.aupreset",
         "1 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t row = rowOf(c.name);
        auto made = cell(row);
        EXPECT_EQ(made->reuseIdentifier(), c.identifier);
        auto anchor = part<UIImageView>(made, 0);
        ASSERT_TRUE(anchor);
        EXPECT_EQ(part<UILabel>(made, 2)->text(), c.first);
        if (!c.second.empty()) {
            EXPECT_EQ(part<UILabel>(made, 3)->text(), c.second);
        }
        // At the top level the title sits 54 points right of the anchor. Inside a folder it sits
        // at 74, so one level of depth adds 20 points, the same offset as image 1 of the nested
        // row.
        EXPECT_DOUBLE_EQ(part<UILabel>(made, 2)->frame().origin.x, anchor->frame().origin.x + 54);
        if (c.identifier == "SoundItem") {
            // Sound rows carry their row index as the Export button's tag, and onButtonExport
            // reads that tag back.
            EXPECT_EQ(part<UIButton>(made, 4)->tag(), row);
        }
    }

    // Unfolding the folder shows its description and its subfolder one level deeper.
    const int64_t rowsBefore = rowCount();
    // Selecting a folder row unfolds it. The two added rows are info.txt and Deep; b.aupreset is
    // not counted because Deep stays folded.
    table().didSelectRowAtIndexPath(table(), NSIndexPath::indexPathForRow(rowOf("Old.aupreset"), 0));
    EXPECT_EQ(rowCount(), rowsBefore + 2);
    auto info = cell(rowOf("info.txt"));
    EXPECT_EQ(info->reuseIdentifier(), "FolderInfoItem");
    EXPECT_EQ(part<UILabel>(info, 0)->text(), "Info: Line one\nLine two");
    auto deep = cell(rowOf("Deep"));
    const auto anchor = part<UIImageView>(deep, 0);
    EXPECT_DOUBLE_EQ(part<UIImageView>(deep, 1)->frame().origin.x, anchor->frame().origin.x + 20);
    EXPECT_DOUBLE_EQ(part<UILabel>(deep, 2)->frame().origin.x, anchor->frame().origin.x + 74);
    EXPECT_DOUBLE_EQ(part<UILabel>(deep, 3)->frame().origin.x, anchor->frame().origin.x + 74);

    // Choosing the description row is refused and leaves the browser open; folding hides all.
    capture.take();
    // A description row cannot be chosen. A warning is logged and the browser stays presented.
    table().didSelectRowAtIndexPath(table(), NSIndexPath::indexPathForRow(rowOf("info.txt"), 0));
    const auto lines = logged();
    EXPECT_EQ(lines.back(), "FileTableViewPresets::didSelectRowAt : WARNING: The file format is not supported.");
    EXPECT_EQ(presenter->presentedViewController(), browser);
    // Selecting the folder a second time folds it and hides both children again.
    table().didSelectRowAtIndexPath(table(), NSIndexPath::indexPathForRow(rowOf("Old.aupreset"), 0));
    EXPECT_EQ(rowCount(), rowsBefore);

    // A row past the list.
    table().didSelectRowAtIndexPath(table(), NSIndexPath::indexPathForRow(rowsBefore, 0));
    // An index equal to the row count is out of range. Selecting it logs an error, and building a
    // cell for it yields one with an empty reuse identifier rather than failing.
    EXPECT_EQ(logged().back(), "FileTableViewPresets::didSelectRowAt : Error: The row exceeds the count of items.");
    EXPECT_EQ(cell(rowsBefore)->reuseIdentifier(), "");
    // None of the selections in this test reached the delegate.
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(Browser, FolderDescriptionsAreDecodedAndUnreadableOnesLogTheirCause) {
    touch(factory / "info.txt");
    open();
    // Prefix of every failure line; the loader's own error text follows it.
    const std::string kFailure = "FileTableViewPresets::cellForRowAt : ERROR: Could not load folder description: ";
    struct Case {
        const char* name;
        std::string bytes;  // empty: the file is gone
        std::string label, log;
    };
    const Case cases[] = {
        // clang-format off
        {"UTF-8", "Gr\xC3\xBC\xC3\x9F" "e\nzwei", "Info: Gr\xC3\xBC\xC3\x9F" "e\nzwei", ""},
        {"UTF-8 with mark", "\xEF\xBB\xBF" "caf\xC3\xA9", "Info: caf\xC3\xA9", ""},
        // clang-format on
        {"UTF-16 little endian", std::string("\xFF\xFEG\0r\0\xFC\0\xDF\0", 10), "Info: Gr\xC3\xBC\xC3\x9F", ""},
        {"UTF-16 big endian, pair", std::string("\xFE\xFF\0a\xD8\x34\xDD\x1E", 8), "Info: a\xF0\x9D\x84\x9E", ""},
        {"Latin-1",
         "Gr\xFC\xDF"
         "e",
         "Info: Gr\xC3\xBC\xC3\x9F"
         "e",
         ""},
        {"UTF-16, lone surrogate", std::string("\xFF\xFE\x00\xD8", 4), "",
         kFailure + "The file “info.txt” couldn’t be opened using text encoding Unicode (UTF-16)."},
        {"larger than the limit", std::string((1 << 20) + 1, 'x'), "",
         kFailure + "The file “info.txt” couldn’t be opened: larger than 1 MB."},
        {"removed", "", "", kFailure + "The file “info.txt” couldn’t be opened: No such file or directory."},
    };
    // The row stays fixed across cases because the file is rewritten in place and the list is not
    // rebuilt.
    const int64_t row = rowOf("info.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file first gives each case a fresh file; in the "removed" case the file
        // then stays absent while its row remains.
        fs::remove(factory / "info.txt");
        if (!c.bytes.empty()) std::ofstream(factory / "info.txt", std::ios::binary) << c.bytes;
        capture.take();
        // The description is read each time the cell is built, so rewriting the file changes the
        // label without relisting. The size case writes (1 << 20) + 1 = 1,048,577 bytes, one byte
        // over 1,048,576.
        auto made = cell(row);
        EXPECT_EQ(made->reuseIdentifier(), "FolderInfoItem");
        EXPECT_EQ(part<UILabel>(made, 0)->text(), c.label);
        const auto lines = logged();
        // A successful decode logs nothing; a failure leaves the label empty and logs exactly one
        // line.
        EXPECT_EQ(lines, c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log});
    }
}

TEST_F(Browser, ChoosingAPresetReportsBeforeClosingAndSaveAfterTheDismissal) {
    touch(factory / "one.aupreset");
    open();
    // Choosing a preset reports to the delegate while the browser is still presented, and only
    // then dismisses it.
    table().didSelectRowAtIndexPath(table(), NSIndexPath::indexPathForRow(0, 0));
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls[0], "select 0 " + (factory / "one.aupreset").string());
    EXPECT_TRUE(delegate->browserShown[0]);
    EXPECT_EQ(presenter->presentedViewController(), nullptr);

    for (const char* button : {"save", "import"}) {
        SCOPED_TRACE(button);
        delegate->calls.clear();
        delegate->browserShown.clear();
        // The browser is presented again for each button, because the choice above dismissed it.
        presenter->presentViewController(browser, true, nullptr);
        if (std::string(button) == "save") browser->buttonSave->sendActionsForControlEvents(UIControl::touchUpInside);
        else browser->buttonImport->sendActionsForControlEvents(UIControl::touchUpInside);
        // Save and Import report nothing synchronously. Their report is queued on the main queue
        // and runs after the dismissal, which is why browserShown is false.
        EXPECT_TRUE(delegate->calls.empty());
        DispatchQueue::main().drain();
        ASSERT_EQ(delegate->calls.size(), 1u);
        EXPECT_EQ(delegate->calls[0], button);
        EXPECT_FALSE(delegate->browserShown[0]);
    }
}

TEST_F(Browser, ExportChecksItsRowAndReportsAfterTheDismissal) {
    touch(factory / "a.aupreset");
    touch(factory / "b.fullstate");
    open();
    auto button = std::make_shared<UIButton>();
    // Tag -1 is before the list and tag 2 is past its two rows. Each of these is ignored, and so
    // is Export on the full-state row; the browser stays shown and nothing is reported.
    for (int64_t tag : {int64_t(-1), int64_t(2), rowOf("b.fullstate")}) {
        button->setTag(tag);
        table().onButtonExport(button.get());
        DispatchQueue::main().drain();
        EXPECT_EQ(presenter->presentedViewController(), browser);
    }
    EXPECT_TRUE(delegate->calls.empty());
    // A full-state row's Export only takes its file.
    EXPECT_EQ(table().currentFile, (factory / "b.fullstate").string());

    // A preset row's Export dismisses the browser and reports its file only once the queue is
    // drained.
    button->setTag(rowOf("a.aupreset"));
    table().onButtonExport(button.get());
    EXPECT_TRUE(delegate->calls.empty());
    DispatchQueue::main().drain();
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls[0], "export " + (factory / "a.aupreset").string());
    EXPECT_FALSE(delegate->browserShown[0]);
}

TEST_F(Browser, DeletingAsksFirstAndListsTheSetAgain) {
    touch(user / "keep.aupreset");
    touch(user / "Folder/inner.aupreset");
    open();
    browser->onButtonUser();
    // The folder is one folded row, so its inner preset is not counted.
    ASSERT_EQ(rowCount(), 2);

    // Deleting removes nothing yet. It presents a confirmation alert over the browser, with OK
    // first and Cancel second.
    table().commitEditingStyle(table(), UITableViewCellEditingStyle::deleteStyle,
                               NSIndexPath::indexPathForRow(rowOf("keep.aupreset"), 0));
    auto alert = std::dynamic_pointer_cast<UIAlertController>(browser->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Delete Files");
    EXPECT_EQ(alert->message(), "Do You really want to delete the file (or folder)? \nThis cannot be undone!");
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->title(), "OK");
    EXPECT_EQ(alert->actions()[1]->title(), "Cancel");
    capture.take();
    // Cancel clears the pending path, keeps the file and logs the cancellation.
    alert->triggerActionWithTitle("Cancel");
    DispatchQueue::main().drain();
    EXPECT_TRUE(table().pendingFile.empty());
    EXPECT_TRUE(fs::exists(user / "keep.aupreset"));
    EXPECT_EQ(logged().back(), "FileViewControllerPresets::alertFileDelete() : Delete action was canceled.");

    table().commitEditingStyle(table(), UITableViewCellEditingStyle::deleteStyle,
                               NSIndexPath::indexPathForRow(rowOf("Folder"), 0));
    alert = std::dynamic_pointer_cast<UIAlertController>(browser->presentedViewController());
    ASSERT_TRUE(alert);
    // OK removes the folder with its contents, lists the same set again and clears the pending
    // path.
    alert->triggerActionWithTitle("OK");
    DispatchQueue::main().drain();
    EXPECT_FALSE(fs::exists(user / "Folder"));
    EXPECT_EQ(table().mode, "user");
    EXPECT_EQ(rowCount(), 1);
    EXPECT_TRUE(table().pendingFile.empty());
    const auto lines = logged();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "FileTableViewPresets::deleteFile() : The file was removed."),
              lines.end());

    // An item gone before the confirmation keeps its path pending.
    table().pendingFile = (user / "gone.aupreset").string();
    // deleteFile works directly on pendingFile. When that path does not exist, it logs an error
    // and leaves pendingFile unchanged.
    table().deleteFile();
    EXPECT_EQ(logged().back(), "FileTableViewPresets::deleteFile() : ERROR: The file for deletion (" +
                                   (user / "gone.aupreset").string() + ") does not exist.");
    EXPECT_EQ(table().pendingFile, (user / "gone.aupreset").string());
}
