/*
 * Shows the preset folder tree as table rows and turns taps, swipes and button presses into preset
 * actions. The rows come from the shared `FileEnumerator`'s expanded file list, which `loadSet`,
 * folder taps and deletions rebuild before `reloadData`. `cellForRowAtIndexPath` picks a cell
 * prototype by file type and indents its icon and labels by the node's depth. A selected preset
 * file is passed to the controller's delegate. A delete swipe stores its path in `pendingFile` and
 * asks the controller for confirmation; `deleteFile` then acts on that path. An export button
 * finds its file through its tag, which is the row number.
 */
#include "presets/browser/FileTableViewPresets.h"

#include <algorithm>
#include <cctype>

#include "common/Logging.h"
#include "common/files/FileEnumerator.h"
#include "common/files/FileTree.h"
#include "foundation/FileManager.h"
#include "foundation/TextFile.h"
#include "presets/browser/FileViewControllerPresets.h"

namespace {

// Each depth level moves a row's icon and labels 20 points to the right.
constexpr CGFloat kIndentStep = 20;
constexpr CGFloat kTextGap = 54;
// A folder description larger than this is not shown.
constexpr std::uint64_t kMaxDescriptionBytes = 1 << 20;

// Uppercases ASCII letters only, so file-type suffixes match in any letter case.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The same list as every other user of the shared enumerator, so it changes whenever any of them
// enumerates again.
const FileList& rows() { return FileEnumerator::shared()->fileTree->filelist; }

// Subview `position` of the cell's content view, as type T. The answer is null when the cell is
// not a `PresetTableCell`, the position is past the end, or the view has another type, and the
// callers below then skip that part.
template <class T>
std::shared_ptr<T> part(const UITableViewCellPtr& cell, size_t position) {
    auto prototype = std::dynamic_pointer_cast<PresetTableCell>(cell);
    if (!prototype) return nullptr;
    const auto& parts = prototype->contentView->subviews();
    return position < parts.size() ? std::dynamic_pointer_cast<T>(parts[position]) : nullptr;
}

// The label's left edge at the anchor plus the row's offset and the text gap.
void placeLabel(const std::shared_ptr<UIImageView>& anchor, const std::shared_ptr<UILabel>& label, CGFloat offset) {
    if (!anchor || !label) return;
    CGRect frame = label->frame();
    // Example: an anchor at x 10 in a row at depth 2 (offset 40) puts the label at 10 + 40 + 54 =
    // 104.
    frame.origin.x = CGRectGetMinX(anchor->frame()) + offset + kTextGap;
    label->setFrame(frame);
}

void placeIcon(const std::shared_ptr<UIImageView>& anchor, const std::shared_ptr<UIImageView>& icon, CGFloat offset) {
    if (!anchor || !icon) return;
    // The icon takes the anchor's frame moved right by the offset, so its size always follows the
    // anchor's size.
    icon->setFrame(CGRectOffset(anchor->frame(), offset, 0));
}

void setText(const std::shared_ptr<UILabel>& label, std::string text) {
    if (label) label->setText(std::move(text));
}

// A line of a row, indented with the row.
void showLine(const std::shared_ptr<UIImageView>& anchor, const std::shared_ptr<UILabel>& label, std::string text,
              CGFloat offset) {
    setText(label, std::move(text));
    placeLabel(anchor, label, offset);
}

}  // namespace

PresetTableCell::PresetTableCell(const std::string& identifier)
    : UITableViewCell(UITableViewCellStyle::defaultStyle, identifier) {}

void PresetTableCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    // Added here, not while the cell is being made: only a cell already held by its owner
    // can be the content's superview, and without that link a touch on the content is
    // placed in the window's space and misses its parts.
    if (contentView->superview() != this) addSubview(contentView);
    // Resized on each layout so the content always fills the cell.
    contentView->setFrame(bounds());
}

FileTableViewPresets::FileTableViewPresets(CGRect frame) : UITableView(frame) {}

void FileTableViewPresets::initialize(const std::shared_ptr<FileViewControllerPresets>& controller) {
    viewController = controller;
    // Its own delegate and data source, held weakly like any other.
    const auto self = sharedSelf(this);
    // Both are held weakly, so the table does not keep itself alive.
    delegate = self;
    dataSource = self;
    // The factory set is shown first, before any other set is asked for.
    loadFactorySet();
}

void FileTableViewPresets::loadFactorySet() { loadSet("Presets/Factory", "factory", "loadFactorySet", "factory"); }

void FileTableViewPresets::loadUserSet() { loadSet("Presets/User", "user", "loadUserSet", "user"); }

// `name` and `what` are used only in log lines. `folder` is relative to the first documents
// directory.
void FileTableViewPresets::loadSet(const std::string& folder, const std::string& setMode, const std::string& name,
                                   const std::string& what) {
    const auto documents =
        FileManager::defaultManager()->urls(NSSearchPathDirectory::documentDirectory, userDomainMask);
    if (documents.empty()) {
        debugprint("FileTableViewPresets::" + name + "() : ERROR: Documents directory is nil.");
        return;
    }
    const URL url = documents.front().appendingPathComponent(folder);
    if (!ensureDirectoryExists(url)) {
        debugprint("FileTableViewPresets::" + name + "() : ERROR: The " + what +
                   " preset directory could not be created.");
        return;
    }
    // The mode changes only once the folder exists, so a failure leaves the previous set and mode
    // in place; `deleteFile` reloads by this mode.
    mode = setMode;
    FileEnumerator::shared()->enumerate(url.path());
    // The enumeration fills the tree; this line flattens its expanded part into the row list.
    FileEnumerator::shared()->fileTree->makeExpandedList();
    reloadData();
}

bool FileTableViewPresets::ensureDirectoryExists(const URL& url) {
    const auto& files = FileManager::defaultManager();
    // An existing folder is accepted as is. Otherwise it is created together with any missing
    // parent folders.
    if (files->fileExists(url.path())) return true;
    NSErrorPtr error;
    if (files->createDirectory(url, true, PlistDictionary{}, &error)) return true;
    debugprint("FileTableViewPresets::ensureDirectoryExists() : ERROR: Creating required directory '" + url.path() +
               "' failed: " + (error ? error->localizedDescription() : std::string()));
    return false;
}

int64_t FileTableViewPresets::numberOfRowsInSection(UITableView&, int64_t) { return int64_t(rows().size()); }

UITableViewCellPtr FileTableViewPresets::cellForRowAtIndexPath(UITableView&, NSIndexPath indexPath) {
    const auto& list = rows();
    const int64_t row = indexPath.row;
    // An out-of-range row gets a plain empty cell rather than a prototype.
    if (row < 0 || row >= int64_t(list.size())) {
        debugprint("FileTableViewPresets::cellForRowAt : Error: The row exceeds the count of items.");
        return std::make_shared<UITableViewCell>();
    }
    const FilePtr node = list[size_t(row)];
    // Example: a node at depth 3 gets offset 60.
    const CGFloat offset = CGFloat(node->_indent * int64_t(kIndentStep));
    const std::string name = node->getFileName();
    const std::string upperName = upper(name);
    const std::string sizeText = std::to_string(node->getFileSize()) + " bytes";

    if (node->isDirectory) {
        auto cell = dequeueReusableCellWithIdentifier("FolderItem", indexPath);
        // Prototype layout: part 0 is the anchor image, part 1 the icon, parts 2 and 3 the name
        // and size labels, and, in sound items, part 4 the export button.
        auto anchor = part<UIImageView>(cell, 0);
        placeIcon(anchor, part<UIImageView>(cell, 1), offset);
        showLine(anchor, part<UILabel>(cell, 2), name, offset);
        showLine(anchor, part<UILabel>(cell, 3), sizeText, offset);
        cell->setNeedsLayout();  // the labels' widths follow where they now start
        return cell;
    }
    // Matched by exact name, so a differently cased "Info.TXT" falls through to the later checks.
    if (name == "info.txt") {
        auto cell = dequeueReusableCellWithIdentifier("FolderInfoItem", indexPath);
        auto label = part<UILabel>(cell, 0);
        // Cleared first so that a reused cell shows no stale text if the read fails.
        setText(label, "");
        NSErrorPtr error;
        // The read is capped at `kMaxDescriptionBytes` (1 MiB).
        if (const auto text = readTextFile(node->getFilePath(), kMaxDescriptionBytes, &error))
            setText(label, "Info: " + *text);
        else
            debugprint("FileTableViewPresets::cellForRowAt : ERROR: Could not load folder description: " +
                       (error ? error->localizedDescription() : std::string()));
        return cell;
    }
    // Any name ending in these letters, in any case, counts as a preset, with or without a dot
    // before them.
    if (endsWith(upperName, "AUPRESET") || endsWith(upperName, "FULLSTATE")) {
        auto cell = dequeueReusableCellWithIdentifier("SoundItem", indexPath);
        auto anchor = part<UIImageView>(cell, 0);
        placeIcon(anchor, part<UIImageView>(cell, 1), offset);
        showLine(anchor, part<UILabel>(cell, 2), name, offset);
        showLine(anchor, part<UILabel>(cell, 3), sizeText, offset);
        // The tag is the row number, which `onButtonExport` uses to find the file again.
        if (auto button = part<UIButton>(cell, 4)) button->setTag(row);
        cell->setNeedsLayout();
        return cell;
    }
    auto cell = dequeueReusableCellWithIdentifier("Item", indexPath);
    auto anchor = part<UIImageView>(cell, 0);
    placeIcon(anchor, part<UIImageView>(cell, 1), offset);
    showLine(anchor, part<UILabel>(cell, 2), "Unsupported File ( '" + name + "' )", offset);
    showLine(anchor, part<UILabel>(cell, 3), "This file type is not supported.", offset);
    cell->setNeedsLayout();
    return cell;
}

void FileTableViewPresets::didSelectRowAtIndexPath(UITableView&, NSIndexPath indexPath) {
    const int64_t row = indexPath.row;
    debugprint("row: " + std::to_string(row));
    debugprint("count: " + std::to_string(rows().size()));
    if (row < 0 || row >= int64_t(rows().size())) {
        debugprint("FileTableViewPresets::didSelectRowAt : Error: The row exceeds the count of items.");
        return;
    }
    const FilePtr node = rows()[size_t(row)];
    // A folder tap only toggles that folder's expansion and rebuilds the rows; no file action
    // follows.
    if (std::dynamic_pointer_cast<Folder>(node)) {
        node->_expanded = !node->_expanded;
        FileEnumerator::shared()->fileTree->makeExpandedList();
        debugprint("new count: " + std::to_string(rows().size()));
        reloadData();
        return;
    }
    debugprint(std::to_string(row));
    // Stored before the checks, so `currentFile` changes even when the tap goes on to be rejected.
    currentFile = node->getFilePath();
    if (!FileManager::defaultManager()->fileExists(currentFile)) {
        debugprint("FileTableViewPresets::didSelectRowAt : ERROR: The file '" + currentFile + "' does not exist.");
        return;
    }
    const std::string path = upper(currentFile);
    // Unlike export, a full-state file is accepted here as well as a preset.
    if (!endsWith(path, "AUPRESET") && !endsWith(path, "FULLSTATE")) {
        debugprint("FileTableViewPresets::didSelectRowAt : WARNING: The file format is not supported.");
        return;
    }
    auto controller = viewController.lock();
    if (!controller) return;
    // The delegate is told before the controller closes, and it receives both the row and the
    // path.
    controller->delegate.call(&FileViewControllerPresetsDelegate::onPresetFileSelect, row, currentFile);
    controller->onCloseButton(controller->closeButton.get().get());
}

void FileTableViewPresets::commitEditingStyle(UITableView&, UITableViewCellEditingStyle style, NSIndexPath indexPath) {
    if (style != UITableViewCellEditingStyle::deleteStyle) return;
    // The deletion is confirmed through the controller's alert; only the path is stored here.
    if (indexPath.row < 0 || indexPath.row >= int64_t(rows().size())) return;
    auto controller = viewController.lock();
    if (!controller) return;
    const std::string path = rows()[size_t(indexPath.row)]->getFilePath();
    controller->alertFileDelete();
    pendingFile = path;
}

void FileTableViewPresets::deleteFile() {
    debugprint("FileTableViewPresets::deleteFile() : The file '" + pendingFile + "' is asked to be removed.");
    const auto& files = FileManager::defaultManager();
    // A missing file returns before `pendingFile` is cleared, so the path stays stored.
    if (!files->fileExists(pendingFile)) {
        debugprint("FileTableViewPresets::deleteFile() : ERROR: The file for deletion (" + pendingFile +
                   ") does not exist.");
        return;
    }
    NSErrorPtr error;
    if (files->removeItem(URL::fileURLWithPath(pendingFile), &error)) {
        debugprint("FileTableViewPresets::deleteFile() : The file was removed.");
        // Reloads whichever set was last loaded, so the deleted row disappears.
        if (mode == "user") loadUserSet();
        else loadFactorySet();
    } else {
        debugprint("FileTableViewPresets::deleteFile() : ERROR: " +
                   (error ? error->localizedDescription() : std::string()));
    }
    pendingFile.clear();
}

void FileTableViewPresets::onButtonExport(UIButton* sender) {
    // A missing sender gives -1, which the range check below refuses.
    const int64_t tag = sender ? sender->tag() : -1;
    debugprint(std::to_string(tag));
    // An index outside the list does nothing.
    if (tag < 0 || tag >= int64_t(rows().size())) return;
    currentFile = rows()[size_t(tag)]->getFilePath();
    // Only ".aupreset" files are exported; full-state files return here.
    if (!endsWith(upper(currentFile), "AUPRESET")) return;
    auto controller = viewController.lock();
    if (!controller) return;
    // The delegate is called only after the dismissal ends, and only if both the table and the
    // delegate still exist at that point. It then reads `currentFile` as it is at that moment.
    controller->dismissViewControllerAnimated(true, [controller, weak = weakSelf(this)] {
        auto self = weak.lock();
        if (auto delegate = controller->delegate.lock(); self && delegate)
            delegate->onPresetFileExport(self->currentFile);
    });
}
