/*
 * Implements a single-section table that keeps cells only for rows inside the visible band of its
 * bounds and recycles the rest into per-identifier pools. The data source supplies the row count
 * and the cells. layoutRows alone asks it for cells: it recycles rows leaving the band, fetches
 * rows entering it, then repositions a swiped row. Touch handling tells a tap, which highlights
 * then selects a row and tells the delegate, from a leftward swipe, which slides the row to
 * uncover a Delete button whose press commits the deletion through the data source. reloadData and
 * deleteRowsAtIndexPaths drop every visible cell and the selection before laying out again.
 */
#include "uikit/UITableView.h"

#include <algorithm>
#include <cmath>

#include "foundation/FatalError.h"
#include "foundation/WeakDelegate.h"

UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UIView(CGRectMake(0, 0, 320, 44)), reuseIdentifier_(std::move(reuseIdentifier)), style_(style) {
    textLabel_ = std::make_shared<UILabel>();
    detailTextLabel_ = std::make_shared<UILabel>();
    // The labels are non-interactive so touches on them fall to the cell.
    textLabel_->setUserInteractionEnabled(false);
    detailTextLabel_->setUserInteractionEnabled(false);
    detailTextLabel_->setTextColor(UIColor::grayColor());
    setBackgroundColor(UIColor::whiteColor());
    selectedBackgroundView = std::make_shared<UIView>();
    selectedBackgroundView->setBackgroundColor(UIColor::lightGrayColor());
}

void UITableViewCell::layoutSubviews() {
    UIView::layoutSubviews();
    // Labels are added at the first layout. The detail label is added only for styles other than
    // default.
    if (!textLabel_->superview()) addSubview(textLabel_);
    if (style_ != UITableViewCellStyle::defaultStyle && !detailTextLabel_->superview()) addSubview(detailTextLabel_);
    CGRect b = bounds();
    // The selection background follows the cell's size on every layout.
    if (shownSelection_) shownSelection_->setFrame(b);
    if (style_ == UITableViewCellStyle::subtitle) {
        // Subtitle stacks the labels in the two halves. A 320 by 44 cell gives the text label (16,
        // 4, 288, 18) and the detail label (16, 22, 288, 18).
        textLabel_->setFrame(CGRectMake(16, 4, b.size.width - 32, b.size.height / 2 - 4));
        detailTextLabel_->setFrame(CGRectMake(16, b.size.height / 2, b.size.width - 32, b.size.height / 2 - 4));
    } else if (style_ == UITableViewCellStyle::value1 || style_ == UITableViewCellStyle::value2) {
        // Value styles split the row, text on the left and detail right-aligned on the right. A
        // 320-wide cell gives 144-point labels at x 16 and x 160.
        textLabel_->setFrame(CGRectMake(16, 0, b.size.width / 2 - 16, b.size.height));
        detailTextLabel_->setFrame(CGRectMake(b.size.width / 2, 0, b.size.width / 2 - 16, b.size.height));
        detailTextLabel_->setTextAlignment(NSTextAlignmentRight);
    } else {
        textLabel_->setFrame(CGRectMake(16, 0, b.size.width - 32, b.size.height));
    }
}

void UITableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    showSelection();
}

void UITableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    showSelection();
}

void UITableViewCell::showSelection() {
    const bool show = (selected_ || highlighted_) && selectedBackgroundView;
    // The old background is removed when selection and highlight both end, or when
    // selectedBackgroundView has been replaced by another view.
    if (shownSelection_ && (!show || shownSelection_ != selectedBackgroundView)) {
        shownSelection_->removeFromSuperview();
        shownSelection_.reset();
    }
    if (!show) return;
    shownSelection_ = selectedBackgroundView;
    shownSelection_->setUserInteractionEnabled(false);
    shownSelection_->setFrame(bounds());
    // Index 0 puts the background behind the labels.
    if (shownSelection_->superview() != this) insertSubviewAtIndex(shownSelection_, 0);
}

UITableView::UITableView(CGRect frame) : UIView(frame) { setClipsToBounds(true); }

void UITableView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
    prototypes_[reuseIdentifier] = std::move(factory);
}

UITableViewCellPtr UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier, NSIndexPath) {
    auto& pool = pool_[identifier];
    // Reuse comes first: the most recently recycled cell with this identifier is prepared for
    // reuse and returned.
    if (!pool.empty()) {
        UITableViewCellPtr cell = pool.back();
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto it = prototypes_.find(identifier);
    // With nothing pooled, a registered factory must exist, or the process stops.
    if (it == prototypes_.end())
        fatalError("unable to dequeue a cell with identifier " + identifier +
                   " - must register a nib or a class for the identifier or connect a prototype cell in a storyboard");
    UITableViewCellPtr cell = it->second(identifier);
    if (!cell) fatalError("the prototype \"" + identifier + "\" made no cell");
    // The identifier is stamped on the cell so recycle can pool it later.
    cell->reuseIdentifier_ = identifier;
    return cell;
}

void UITableView::recycle(const UITableViewCellPtr& cell) {
    cell->removeFromSuperview();
    // A cell without a reuse identifier is detached and dropped instead of pooled.
    if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

void UITableView::reloadData() {
    hideDeleteConfirmation();
    for (auto& [row, cell] : visible_) recycle(cell);
    visible_.clear();
    const auto source = dataSource.lock();
    // A negative count from the data source is taken as zero, and no data source means no rows.
    rows_ = source ? std::max<int64_t>(0, source->numberOfRowsInSection(*this, 0)) : 0;
    // The rows may show other items now: the selection goes, as on the platform.
    selected_.reset();
    layoutRows();
}

CGRect UITableView::rectForRowAtIndexPath(NSIndexPath indexPath) const {
    // Rows have one fixed height; row 3 at height 44 starts at y 132.
    return CGRectMake(0, CGFloat(indexPath.row) * rowHeight, bounds().size.width, rowHeight);
}

CGSize UITableView::contentSize() const { return {bounds().size.width, CGFloat(rows_) * rowHeight}; }

// Rows that left the visible band go to the pool; rows that entered it are asked for.
void UITableView::layoutRows() {
    const auto source = dataSource.lock();
    if (!source || rowHeight <= 0) return;
    CGRect b = bounds();
    int64_t first = std::max<int64_t>(0, int64_t(std::floor(b.origin.y / rowHeight)));
    // The band covers every row touching the bounds. Offset 100, height 200 and row height 44 give
    // rows 2 through 6, since ceil(300/44) is 7, minus 1; the result is clipped to the last row.
    int64_t last = std::min<int64_t>(rows_ - 1, int64_t(std::ceil((b.origin.y + b.size.height) / rowHeight)) - 1);
    // Recycling before fetching lets the data source dequeue the cells just released.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (it->first < first || it->first > last) {
            recycle(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    for (int64_t row = first; row <= last; ++row) {
        // Rows already shown keep their cells; only rows entering the band reach the data source.
        if (visible_.count(row)) continue;
        NSIndexPath path{0, row};
        UITableViewCellPtr cell = source->cellForRowAtIndexPath(*this, path);
        if (!cell) fatalError("the data source returned no cell for row " + std::to_string(row));
        cell->setFrame(rectForRowAtIndexPath(path));
        // A fetched cell takes the table's selection and drops any highlight left from its
        // previous row.
        cell->setSelected(selected_ && selected_->row == row);
        cell->setHighlighted(false);
        addSubview(cell);
        visible_[row] = cell;
    }
    placeSwipedRow();
}

void UITableView::layoutSubviews() {
    UIView::layoutSubviews();
    // Frames are recomputed because the width may have changed. layoutRows then updates the band
    // and puts a swiped row back at its offset.
    for (auto& [row, cell] : visible_) cell->setFrame(rectForRowAtIndexPath({0, row}));
    layoutRows();
}

UITableViewCellPtr UITableView::cellForRowAtIndexPath(NSIndexPath indexPath) const {
    auto it = visible_.find(indexPath.row);
    // Only section 0 exists, and only rows with a visible cell return one.
    return indexPath.section == 0 && it != visible_.end() ? it->second : nullptr;
}

std::vector<UITableViewCellPtr> UITableView::visibleCells() const {
    std::vector<UITableViewCellPtr> out;
    for (auto& [row, cell] : visible_) out.push_back(cell);
    return out;
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() const {
    std::vector<NSIndexPath> out;
    for (auto& [row, cell] : visible_) out.push_back({0, row});
    return out;
}

std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint point) const {
    // The point is in the table's own coordinates, which include the scroll offset; y 100 at row
    // height 44 is row 2.
    if (rowHeight <= 0 || point.y < 0) return std::nullopt;
    auto row = int64_t(std::floor(point.y / rowHeight));
    if (row >= rows_) return std::nullopt;
    return NSIndexPath{0, row};
}

void UITableView::setContentOffset(CGPoint offset) {
    CGRect b = bounds();
    // Scrolling closes an open swipe, while setting the same offset keeps it.
    if (b.origin.x != offset.x || b.origin.y != offset.y) hideDeleteConfirmation();
    b.origin = offset;
    setBounds(b);
    layoutRows();
}

void UITableView::selectRowAtIndexPath(std::optional<NSIndexPath> indexPath, bool) {
    if (selected_)
        if (auto cell = cellForRowAtIndexPath(*selected_)) cell->setSelected(false);
    // A row at or beyond the count clears the selection instead.
    selected_ = indexPath && indexPath->row < rows_ ? indexPath : std::nullopt;
    if (selected_)
        if (auto cell = cellForRowAtIndexPath(*selected_)) cell->setSelected(true);
}

void UITableView::deselectRowAtIndexPath(NSIndexPath indexPath, bool) {
    // Deselecting a row other than the selected one does nothing.
    if (selected_ && *selected_ == indexPath) selectRowAtIndexPath(std::nullopt, false);
}

void UITableView::setEditing(bool editing, bool) { editing_ = editing; }

void UITableView::performDeleteActionForRowAtIndexPath(NSIndexPath indexPath) {
    const auto source = dataSource.lock();
    if (!source || indexPath.row < 0 || indexPath.row >= rows_) return;
    // Deletes only when the data source allows editing the row and the delegate, if any, gives it
    // the delete style.
    if (!source->canEditRowAtIndexPath(*this, indexPath) || !deletes(indexPath)) return;
    source->commitEditingStyle(*this, UITableViewCellEditingStyle::deleteStyle, indexPath);
}

bool UITableView::deletes(NSIndexPath indexPath) {
    const auto tableDelegate = delegate.lock();
    // Without a delegate, every editable row counts as deletable.
    return !tableDelegate ||
           tableDelegate->editingStyleForRowAtIndexPath(*this, indexPath) == UITableViewCellEditingStyle::deleteStyle;
}

void UITableView::deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, int) {
    hideDeleteConfirmation();
    const auto source = dataSource.lock();
    int64_t now = source ? source->numberOfRowsInSection(*this, 0) : 0;
    // The data source must already report the reduced count. Ten rows before with two deleted
    // requires eight, or the process stops.
    if (now != rows_ - int64_t(indexPaths.size()))
        fatalError("invalid update: the number of rows after the update (" + std::to_string(now) +
                   ") must equal the number before (" + std::to_string(rows_) + ") minus the rows deleted (" +
                   std::to_string(indexPaths.size()) + ")");
    // Every visible cell is recycled rather than moved, so rows after a deleted one are fetched
    // again.
    for (auto& [row, cell] : visible_) recycle(cell);
    visible_.clear();
    rows_ = now;
    selected_.reset();
    layoutRows();
}

std::optional<NSIndexPath> UITableView::swipedRow() const {
    // While the finger is still dragging, no row counts as swiped.
    if (!swipeRow_ || swiping_) return std::nullopt;
    return NSIndexPath{0, *swipeRow_};
}

UIButton* UITableView::deleteConfirmationButton() const {
    // The button counts only while a swipe is open and it is attached to the table.
    return swipeRow_ && deleteButton_ && deleteButton_->superview() == this ? deleteButton_.get() : nullptr;
}

void UITableView::hideDeleteConfirmation() {
    if (!swipeRow_) return;
    int64_t row = *swipeRow_;
    swipeRow_.reset();
    swipeOffset_ = 0;
    swiping_ = false;
    if (deleteButton_) deleteButton_->removeFromSuperview();
    // The cell slides back to its plain frame.
    if (auto cell = cellForRowAtIndexPath({0, row})) cell->setFrame(rectForRowAtIndexPath({0, row}));
}

// The swiped row sits moved by the offset; the Delete button fills the uncovered end
// of the row, behind every cell.
void UITableView::placeSwipedRow() {
    if (!swipeRow_) return;
    CGRect r = rectForRowAtIndexPath({0, *swipeRow_});
    if (auto cell = cellForRowAtIndexPath({0, *swipeRow_})) cell->setFrame(CGRectOffset(r, swipeOffset_, 0));
    if (!deleteButton_) {
        deleteButton_ = std::make_shared<UIButton>();
        deleteButton_->setTitle("Delete", UIControlStateNormal);
        deleteButton_->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        deleteButton_->setBackgroundColor(UIColor::colorWithRed(1, 0.231, 0.188, 1));
        deleteButton_->setOpaque(true);
        deleteButton_->addTarget(
            this,
            [weak = weakSelf(this)](UIControl*) {
                if (auto table = weak.lock()) table->confirmSwipedDelete();
            },
            UIControl::touchUpInside);
    }
    // The button is at least kDeleteButtonWidth wide and widens with a farther drag, so it fills
    // the gap the cell leaves. A drag to -200 past a narrower minimum gives a 200-point button.
    CGFloat width = std::max(kDeleteButtonWidth, -swipeOffset_);
    deleteButton_->setFrame(CGRectMake(CGRectGetMaxX(r) - width, r.origin.y, width, r.size.height));
    // Index 0 keeps the button behind every cell, so only the uncovered end shows.
    if (deleteButton_->superview() != this) insertSubviewAtIndex(deleteButton_, 0);
}

void UITableView::confirmSwipedDelete() {
    // A press while the finger is still dragging is ignored.
    if (!swipeRow_ || swiping_) return;
    // The path is taken before hideDeleteConfirmation clears swipeRow_.
    NSIndexPath path{0, *swipeRow_};
    hideDeleteConfirmation();
    performDeleteActionForRowAtIndexPath(path);
}

void UITableView::unhighlight() {
    if (!highlighted_) return;
    NSIndexPath path = *highlighted_;
    highlighted_.reset();
    if (auto cell = cellForRowAtIndexPath(path)) cell->setHighlighted(false);
    // The delegate hears of the unhighlight after the cell is updated.
    delegate.call(&UITableViewDelegate::didUnhighlightRowAtIndexPath, *this, path);
}

void UITableView::touchesBegan(const UITouchSet& touches, UIEvent*) {
    // A touch that lands while a swipe is open only closes it. The rest of that touch is ignored
    // until it ends or is cancelled.
    touchClosesSwipe_ = swipeRow_.has_value();
    if (touchClosesSwipe_) {
        hideDeleteConfirmation();
        tapCandidate_ = false;
        return;
    }
    // Only a one-finger touch can become a tap.
    tapCandidate_ = touches.size() == 1;
    touchStart_ = touches.front()->locationInView(this);
    auto path = indexPathForRowAtPoint(touchStart_);
    const auto tableDelegate = delegate.lock();
    // Without a delegate, every row may be highlighted.
    if (tapCandidate_ && path && (!tableDelegate || tableDelegate->shouldHighlightRowAtIndexPath(*this, *path))) {
        highlighted_ = path;
        if (auto cell = cellForRowAtIndexPath(*path)) cell->setHighlighted(true);
        if (tableDelegate) tableDelegate->didHighlightRowAtIndexPath(*this, *path);
    }
}

void UITableView::touchesMoved(const UITouchSet& touches, UIEvent*) {
    if (touchClosesSwipe_) return;
    CGPoint p = touches.front()->locationInView(this);
    const CGFloat dx = p.x - touchStart_.x, dy = p.y - touchStart_.y;
    if (swiping_) {
        // During a swipe the offset follows the finger leftward only, down to minus the table's
        // width. Dragging right past the start pins it at 0.
        swipeOffset_ = std::clamp<CGFloat>(dx, -bounds().size.width, 0);
        placeSwipedRow();
        return;
    }
    // Within 10 points of the start the touch stays a possible tap.
    if (std::hypot(dx, dy) <= 10) return;
    // A drag that starts as a tap and goes mostly left is a swipe on its row.
    auto path = indexPathForRowAtPoint(touchStart_);
    const auto source = dataSource.lock();
    // From a tap on an editable, deletable row, a move of (-30, 5) starts a swipe. A move of (5,
    // -30) or (-30, -40) only cancels the tap.
    if (tapCandidate_ && path && dx < 0 && std::abs(dx) > std::abs(dy) && source &&
        source->canEditRowAtIndexPath(*this, *path) && deletes(*path)) {
        swiping_ = true;
        swipeRow_ = path->row;
        swipeOffset_ = std::clamp<CGFloat>(dx, -bounds().size.width, 0);
        placeSwipedRow();
    }
    // Any move past the threshold ends the tap, whether or not a swipe began.
    tapCandidate_ = false;
    unhighlight();
}

void UITableView::touchesEnded(const UITouchSet& touches, UIEvent*) {
    unhighlight();
    if (touchClosesSwipe_) {
        touchClosesSwipe_ = false;
        return;
    }
    if (swiping_) {
        swiping_ = false;
        // On release the swipe snaps. Dragged at least half the button width, it stays open at
        // exactly the button width; dragged less, it closes.
        if (swipeOffset_ <= -kDeleteButtonWidth / 2) {
            swipeOffset_ = -kDeleteButtonWidth;
            placeSwipedRow();
        } else {
            hideDeleteConfirmation();
        }
        return;
    }
    // A touch that moved away or began with several fingers selects nothing.
    if (!tapCandidate_) return;
    tapCandidate_ = false;
    // Selection uses the lift point, and the delegate hears of it after the row is selected.
    auto path = indexPathForRowAtPoint(touches.front()->locationInView(this));
    if (!path) return;
    selectRowAtIndexPath(path, false);
    delegate.call(&UITableViewDelegate::didSelectRowAtIndexPath, *this, *path);
}

void UITableView::touchesCancelled(const UITouchSet&, UIEvent*) {
    tapCandidate_ = false;
    touchClosesSwipe_ = false;
    // A cancelled drag closes its swipe, while a swipe already left open stays.
    if (swiping_) hideDeleteConfirmation();
    unhighlight();
}
