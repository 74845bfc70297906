#pragma once
// Table views with one section: a data source gives the rows, a delegate hears selection.
//
// Cells come from prototypes registered by reuse identifier. `reloadData` clears the
// selection, puts every visible cell into the reuse pool and asks the data source again
// for the visible rows;
// `dequeueReusableCellWithIdentifier` hands back a pooled cell as it was (its frame and
// texts kept; `prepareForReuse` runs first) or a new one from the prototype. A touch on a
// row highlights it while down (when the delegate allows), and a tap selects it and tells
// the delegate. Swipe to delete: a drag to the left that starts on a row the data source
// lets edit (in the delete style) slides the row after the finger; let go past half the
// Delete button's width, the row stays open over its red Delete button, otherwise it
// closes. Pressing Delete closes the row and runs its delete action, which asks the data
// source to commit the deletion. While a row is open the next touch on the table only
// closes it; scrolling and reloading close it too.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/WeakDelegate.h"
#include "uikit/UIControl.h"

struct NSIndexPath {
    int64_t section = 0;
    int64_t row = 0;
    static NSIndexPath indexPathForRow(int64_t row, int64_t section) { return {section, row}; }
    bool operator==(const NSIndexPath&) const = default;
};

enum class UITableViewCellEditingStyle { none = 0, deleteStyle = 1, insert = 2 };
enum class UITableViewCellAccessoryType { none = 0, disclosureIndicator = 1, checkmark = 3 };
enum class UITableViewCellStyle { defaultStyle = 0, value1 = 1, value2 = 2, subtitle = 3 };

class UITableViewCell : public UIView {
public:
    explicit UITableViewCell(UITableViewCellStyle style = UITableViewCellStyle::defaultStyle,
                             std::string reuseIdentifier = "");
    const std::shared_ptr<UILabel>& textLabel() const { return textLabel_; }
    const std::shared_ptr<UILabel>& detailTextLabel() const { return detailTextLabel_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    UITableViewCellAccessoryType accessoryType = UITableViewCellAccessoryType::none;
    bool isSelected() const { return selected_; }
    void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted, bool animated = false);
    // Shown over the cell's background, behind its parts, while it is selected or
    // highlighted; a light grey view at first.
    UIViewPtr selectedBackgroundView;
    virtual void prepareForReuse() {}
    void layoutSubviews() override;

private:
    friend class UITableView;
    std::shared_ptr<UILabel> textLabel_, detailTextLabel_;
    std::string reuseIdentifier_;
    void showSelection();
    UIViewPtr shownSelection_;
    bool selected_ = false, highlighted_ = false;
    UITableViewCellStyle style_;
};
using UITableViewCellPtr = std::shared_ptr<UITableViewCell>;

class UITableView;

class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual int64_t numberOfRowsInSection(UITableView& tableView, int64_t section) = 0;
    virtual UITableViewCellPtr cellForRowAtIndexPath(UITableView& tableView, NSIndexPath indexPath) = 0;
    virtual bool canEditRowAtIndexPath(UITableView& /*tableView*/, NSIndexPath /*indexPath*/) { return true; }
    virtual void commitEditingStyle(UITableView& /*tableView*/, UITableViewCellEditingStyle /*style*/,
                                    NSIndexPath /*indexPath*/) {}
};

class UITableViewDelegate {
public:
    virtual ~UITableViewDelegate() = default;
    virtual bool shouldHighlightRowAtIndexPath(UITableView& /*tableView*/, NSIndexPath /*indexPath*/) { return true; }
    virtual void didHighlightRowAtIndexPath(UITableView& /*tableView*/, NSIndexPath /*indexPath*/) {}
    virtual void didUnhighlightRowAtIndexPath(UITableView& /*tableView*/, NSIndexPath /*indexPath*/) {}
    virtual void didSelectRowAtIndexPath(UITableView& /*tableView*/, NSIndexPath /*indexPath*/) {}
    virtual void didDeselectRowAtIndexPath(UITableView& /*tableView*/, NSIndexPath /*indexPath*/) {}
    virtual UITableViewCellEditingStyle editingStyleForRowAtIndexPath(UITableView& /*tableView*/,
                                                                      NSIndexPath /*indexPath*/) {
        return UITableViewCellEditingStyle::deleteStyle;
    }
};

class UITableView : public UIView {
public:
    using CellFactory = std::function<UITableViewCellPtr(const std::string& reuseIdentifier)>;
    explicit UITableView(CGRect frame = CGRectZero);

    // Held weakly: whoever owns them decides how long they live.
    WeakDelegate<UITableViewDataSource> dataSource;
    WeakDelegate<UITableViewDelegate> delegate;
    CGFloat rowHeight = 44;

    // A prototype: how cells of this identifier are made.
    void registerCell(const std::string& reuseIdentifier, CellFactory factory);
    // Stops the program for an identifier without prototype.
    UITableViewCellPtr dequeueReusableCellWithIdentifier(const std::string& identifier, NSIndexPath indexPath);
    void reloadData();
    int64_t numberOfRowsInSection(int64_t section) const { return section == 0 ? rows_ : 0; }
    // Visible rows only; null otherwise.
    UITableViewCellPtr cellForRowAtIndexPath(NSIndexPath indexPath) const;
    std::vector<UITableViewCellPtr> visibleCells() const;
    std::vector<NSIndexPath> indexPathsForVisibleRows() const;
    std::optional<NSIndexPath> indexPathForRowAtPoint(CGPoint point) const;
    CGRect rectForRowAtIndexPath(NSIndexPath indexPath) const;

    // Scrolling.
    CGPoint contentOffset() const { return bounds().origin; }
    void setContentOffset(CGPoint offset);
    CGSize contentSize() const;

    // Selection: programmatic calls do not tell the delegate.
    void selectRowAtIndexPath(std::optional<NSIndexPath> indexPath, bool animated);
    void deselectRowAtIndexPath(NSIndexPath indexPath, bool animated);
    std::optional<NSIndexPath> indexPathForSelectedRow() const { return selected_; }

    // Editing.
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated);
    // What the row's delete button does: the data source commits the deletion when it
    // allows editing of the row.
    void performDeleteActionForRowAtIndexPath(NSIndexPath indexPath);
    // Stops the program when the data source's count does not drop by the number removed.
    void deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, int animation);
    static constexpr CGFloat kDeleteButtonWidth = 80;
    // The row swiped open over its Delete button, if any.
    std::optional<NSIndexPath> swipedRow() const;
    // The swiped row's Delete button while a row is open or being swiped; else null.
    UIButton* deleteConfirmationButton() const;
    // Closes the swiped row.
    void hideDeleteConfirmation();

    void layoutSubviews() override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

private:
    void layoutRows();
    void recycle(const UITableViewCellPtr& cell);
    int64_t rows_ = 0;
    std::map<std::string, CellFactory> prototypes_;
    std::map<std::string, std::vector<UITableViewCellPtr>> pool_;
    std::map<int64_t, UITableViewCellPtr> visible_;
    std::optional<NSIndexPath> selected_;
    bool editing_ = false;
    void unhighlight();
    // Whether the delegate (or its absence) makes the row's editing style a deletion.
    bool deletes(NSIndexPath indexPath);
    bool tapCandidate_ = false;
    std::optional<NSIndexPath> highlighted_;
    CGPoint touchStart_{};
    // Swipe to delete.
    void placeSwipedRow();
    void confirmSwipedDelete();
    std::optional<int64_t> swipeRow_;
    CGFloat swipeOffset_ = 0;
    bool swiping_ = false, touchClosesSwipe_ = false;
    std::shared_ptr<UIButton> deleteButton_;
};
