#pragma once
// The preset browser's table: its own data source and delegate over the flat list of the
// shared folder scanner (`FileEnumerator::shared()->fileTree->filelist`), read afresh for
// every row. Choosing a folder row folds or unfolds it; a preset (".aupreset") or full-state
// row goes to the browser's delegate; a swipe deletes a file or folder after confirmation.
//
// Rows are made from four prototypes whose parts sit in `contentView` by position:
// "FolderItem" and "SoundItem" (anchor image, icon image, name label, size label, and for
// "SoundItem" the Export button), "Item" (anchor, icon, notice label, explanation label)
// and "FolderInfoItem" (description label).
//
// [main] Everything runs on the main thread; log lines go through `debugprint`.

#include <memory>
#include <optional>
#include <string>

#include "foundation/URL.h"
#include "uikit/UIKit.h"

class FileViewControllerPresets;

// A prototype cell: its parts are the subviews of `contentView`, which spans the cell.
class PresetTableCell : public UITableViewCell {
public:
    explicit PresetTableCell(const std::string& identifier);
    const UIViewPtr contentView = std::make_shared<UIView>();
    void layoutSubviews() override;
};

class FileTableViewPresets : public UITableView, public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit FileTableViewPresets(CGRect frame = CGRectZero);

    std::weak_ptr<FileViewControllerPresets> viewController;
    std::string currentFile;
    std::string mode = "factory";
    std::string pendingFile;

    void onButtonExport(UIButton* sender);
    void initialize(const std::shared_ptr<FileViewControllerPresets>& controller);
    void loadFactorySet();
    void loadUserSet();
    bool ensureDirectoryExists(const URL& url);
    void deleteFile();

    int64_t numberOfRowsInSection(UITableView& tableView, int64_t section) override;
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& tableView, NSIndexPath indexPath) override;
    bool canEditRowAtIndexPath(UITableView& /*tableView*/, NSIndexPath /*indexPath*/) override { return true; }
    void commitEditingStyle(UITableView& tableView, UITableViewCellEditingStyle style, NSIndexPath indexPath) override;
    bool shouldHighlightRowAtIndexPath(UITableView& /*tableView*/, NSIndexPath /*indexPath*/) override { return true; }
    void didSelectRowAtIndexPath(UITableView& tableView, NSIndexPath indexPath) override;

private:
    void loadSet(const std::string& folder, const std::string& setMode, const std::string& name,
                 const std::string& what);
    std::optional<URL> groupDirectory;
};
