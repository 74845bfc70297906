// Swipe to delete on a table's rows, what a reload does to an open row and the selection,
// and a control inside a row taking its own touch.

#include <gtest/gtest.h>

#include "uikit/UIKit.h"

namespace {

// Five rows of 40 points; row 0 cannot be edited. Deletion and selection are logged.
class Rows : public UITableViewDataSource, public UITableViewDelegate {
public:
    // Five items give five rows of 40 points, exactly filling the 200-point table, so row n spans
    // y 40n to 40n+40 while the content offset is zero.
    std::vector<std::string> items{"a", "b", "c", "d", "e"};
    std::vector<std::string> log;
    // The count is read from items each time, so after a commit erases an entry the table sees one
    // row fewer.
    int64_t numberOfRowsInSection(UITableView&, int64_t) override { return int64_t(items.size()); }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, NSIndexPath path) override {
        auto cell = table.dequeueReusableCellWithIdentifier("Row", path);
        cell->textLabel()->setText(items[size_t(path.row)]);
        return cell;
    }
    // Only row 0, y 0 to 40, refuses editing; a swipe there must open nothing.
    bool canEditRowAtIndexPath(UITableView&, NSIndexPath path) override { return path.row != 0; }
    // The name is logged while the index still points at the committed row, and the item is erased
    // before deleteRowsAtIndexPaths, so the data source already reports the smaller count when the
    // table removes the row.
    void commitEditingStyle(UITableView& table, UITableViewCellEditingStyle, NSIndexPath path) override {
        log.push_back("commit " + items[size_t(path.row)]);
        items.erase(items.begin() + path.row);
        table.deleteRowsAtIndexPaths({path}, 0);
    }
    // A tap at y 140 lands in row 3 and logs "select d".
    void didSelectRowAtIndexPath(UITableView&, NSIndexPath path) override {
        log.push_back("select " + items[size_t(path.row)]);
    }
};

struct SwipeTable : ::testing::Test {
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 240));
    std::shared_ptr<UITableView> table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 200));
    void SetUp() override {
        window->addSubview(table);
        // Registered before reloadData, since cellForRowAtIndexPath dequeues cells by the "Row"
        // identifier.
        table->registerCell("Row", [](const std::string& id) {
            return std::make_shared<UITableViewCell>(UITableViewCellStyle::defaultStyle, id);
        });
        // rows stays owned by the fixture; one test shows the table does not keep it alive.
        table->dataSource = rows;
        table->delegate = rows;
        table->rowHeight = 40;
        table->reloadData();
    }
    // A drag in steps of a tenth, starting at `from`.
    void drag(CGPoint from, CGFloat dx, CGFloat dy) {
        std::vector<CGPoint> path;
        // Points are from + d·i/10 for i from 1 to 10, so the last is exactly from + d; for from
        // (250,60) and dx -120 they run 238, 226 … 130 along y 60.
        for (int i = 1; i <= 10; ++i) path.push_back({from.x + dx * i / 10, from.y + dy * i / 10});
        UIWindowSendTouchSequence(*window, from, path);
    }
    // An empty path gives a press and release at the same point with no moves.
    void tap(CGPoint p) { UIWindowSendTouchSequence(*window, p, {}); }
};

}  // namespace

TEST_F(SwipeTable, ALeftDragOnAnEditableRowOpensItsDeleteButton) {
    struct Case {
        const char* name;
        CGPoint from;
        CGFloat dx, dy;
        std::optional<int64_t> open;
    };
    // Rows are picked by y/40: y 60 is row 1, y 100 row 2, y 20 row 0. The button is 80 wide, so
    // -45 passes its half of 40 while -30 does not; the downward case moves 80 down against 30
    // across.
    const Case cases[] = {
        {"far enough left", {250, 60}, -120, 0, 1},
        {"just past half the button", {250, 100}, -45, 8, 2},
        {"too short", {250, 60}, -30, 0, std::nullopt},
        {"to the right", {50, 60}, 120, 0, std::nullopt},
        {"mostly downwards", {250, 60}, -30, 80, std::nullopt},
        {"on a row that cannot be edited", {250, 20}, -120, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Closing any row the previous case left open keeps each case independent.
        table->hideDeleteConfirmation();
        drag(c.from, c.dx, c.dy);
        auto open = table->swipedRow();
        EXPECT_EQ(open ? std::optional<int64_t>(open->row) : std::nullopt, c.open);
        // gtest evaluates the streamed message only on failure, so front() is read only when the
        // log has an entry.
        EXPECT_TRUE(rows->log.empty()) << rows->log.front();
        if (!c.open) {
            EXPECT_EQ(table->deleteConfirmationButton(), nullptr);
            continue;
        }
        UIButton* button = table->deleteConfirmationButton();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->currentTitle(), "Delete");
        // The button sits at the row's right edge: x 240 = 320 - 80, y = row × 40, e.g. row 2
        // gives (240, 80, 80, 40).
        EXPECT_TRUE(CGRectEqualToRect(button->frame(), CGRectMake(240, *c.open * 40, 80, 40)));
        EXPECT_EQ(table->cellForRowAtIndexPath({0, *c.open})->frame().origin.x, -UITableView::kDeleteButtonWidth);
        // The revealed button is what a touch there finds.
        EXPECT_EQ(window->hitTest({280, CGFloat(*c.open) * 40 + 20}, nullptr), button);
    }
}

TEST_F(SwipeTable, DeleteButtonCommitsTheDeletionOfItsRow) {
    // Opens row 2 ("c"), whose button spans x 240 to 320 and y 80 to 120.
    drag({250, 100}, -120, 0);
    tap({280, 100});
    EXPECT_EQ(rows->log, (std::vector<std::string>{"commit c"}));
    EXPECT_FALSE(table->swipedRow());
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);
    // Row 2 now holds "d" at x 0; the slide did not carry over to the row that took the deleted
    // row's place.
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 2})->frame().origin.x, 0);
}

TEST_F(SwipeTable, AnOpenRowClosesWithoutSelectingOnTheNextTouchScrollOrReload) {
    struct Case {
        const char* name;
        std::function<void(SwipeTable&)> act;
    };
    const Case cases[] = {
        // clang-format off
        {"a tap on another row", [](SwipeTable& t) { t.tap({100, 140}); }},
        {"a tap on the open row", [](SwipeTable& t) { t.tap({100, 60}); }},
        {"a scroll", [](SwipeTable& t) { t.table->setContentOffset({0, 10}); }},
        // clang-format on
        {"a reload", [](SwipeTable& t) { t.table->reloadData(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scroll case leaves the offset at 10; resetting it keeps the drag at y 60 on row 1 in
        // every case.
        table->setContentOffset({0, 0});
        drag({250, 60}, -120, 0);
        ASSERT_TRUE(table->swipedRow());
        c.act(*this);
        EXPECT_FALSE(table->swipedRow());
        EXPECT_EQ(table->deleteConfirmationButton(), nullptr);
        EXPECT_TRUE(rows->log.empty()) << rows->log.front();
        // Row 1's cell must be back at x 0, not left slid aside by the button's width.
        EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->frame().origin.x, 0);
    }
    // With nothing open, a tap at y 140 selects row 3 normally.
    tap({100, 140});
    EXPECT_EQ(rows->log, (std::vector<std::string>{"select d"}));
}

TEST_F(SwipeTable, HighlightAndSelectionShowBehindTheRowUntilAReload) {
    // A row shows its selection when the cell has a selected background view, that view is the
    // cell's direct child, and it is the cell's first subview, behind the rest.
    auto shows = [&](int64_t row) {
        auto cell = table->cellForRowAtIndexPath({0, row});
        return cell->selectedBackgroundView && cell->selectedBackgroundView->superview() == cell.get() &&
               cell->subviews().front() == cell->selectedBackgroundView;
    };
    // A touch that has only begun already highlights row 3 and shows the background.
    window->sendTouches({{1, UITouchPhase::began, {100, 140}}});
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 3})->isHighlighted());
    EXPECT_TRUE(shows(3));
    // The release turns the highlight into a selection; the background stays on row 3 and on no
    // other row.
    window->sendTouches({{1, UITouchPhase::ended, {100, 140}}});
    ASSERT_TRUE(table->indexPathForSelectedRow());
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 3})->isHighlighted());
    EXPECT_TRUE(shows(3));
    EXPECT_FALSE(shows(2));

    table->reloadData();
    EXPECT_FALSE(table->indexPathForSelectedRow());
    for (int64_t row = 0; row < 5; ++row) EXPECT_FALSE(shows(row)) << row;
}

TEST_F(SwipeTable, ADelegateOrDataSourceThatIsGoneIsNotAsked) {
    struct Listener : UITableViewDelegate {
        // Shared so the record outlives the listener.
        std::shared_ptr<std::vector<std::string>> heard = std::make_shared<std::vector<std::string>>();
        void didHighlightRowAtIndexPath(UITableView&, NSIndexPath path) override {
            heard->push_back("highlight " + std::to_string(path.row));
        }
        void didSelectRowAtIndexPath(UITableView&, NSIndexPath path) override {
            heard->push_back("select " + std::to_string(path.row));
        }
    };
    auto listener = std::make_shared<Listener>();
    const auto heard = listener->heard;
    table->delegate = listener;
    tap({100, 60});
    EXPECT_EQ(*heard, (std::vector<std::string>{"highlight 1", "select 1"}));

    // The table does not keep its delegate; without it a tap still selects.
    std::weak_ptr<Listener> goneDelegate = listener;
    listener.reset();
    ASSERT_TRUE(goneDelegate.expired());
    tap({100, 100});
    // The record keeps only its two earlier entries: the second tap reached no delegate, yet row 2
    // became selected.
    EXPECT_EQ(heard->size(), 2u);
    EXPECT_EQ(table->indexPathForSelectedRow()->row, 2);

    // Nor its data source: no swipe opens, no deletion is committed, a reload shows no rows.
    std::weak_ptr<Rows> goneSource = rows;
    rows.reset();
    ASSERT_TRUE(goneSource.expired());
    drag({250, 100}, -120, 0);
    EXPECT_FALSE(table->swipedRow());
    table->performDeleteActionForRowAtIndexPath({0, 2});
    table->reloadData();
    // The count falls from five to zero, since no source is left to report rows.
    EXPECT_EQ(table->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(table->visibleCells().empty());
}

TEST_F(SwipeTable, AControlInARowTakesItsOwnTouchAndTheRestOfTheRowSelects) {
    // A row with a button and a label as parts, as the preset browser's rows have.
    auto cell = table->cellForRowAtIndexPath({0, 3});
    ASSERT_TRUE(cell);
    // Covers the whole cell and is added last, so it lies above the cell's own views.
    auto content = std::make_shared<UIView>(cell->bounds());
    auto name = std::make_shared<UILabel>(CGRectMake(10, 0, 200, 40));
    // In window points the button spans x 240 to 310 and y 125 to 155, inside row 3's y 120 to
    // 160.
    auto button = std::make_shared<UIButton>(CGRectMake(240, 5, 70, 30));
    int pressed = 0;
    button->addTarget(
        this, [&pressed](UIControl*) { ++pressed; }, UIControl::touchUpInside);
    content->addSubview(name);
    content->addSubview(button);
    cell->addSubview(content);

    // (275,140) is on the button: it fires once and the row neither selects nor logs.
    tap({275, 140});
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(rows->log.empty()) << rows->log.front();
    EXPECT_FALSE(table->indexPathForSelectedRow());

    // (50,140) is over the label, off the button, so the row takes the touch and selects "d" while
    // the button stays at one press.
    tap({50, 140});
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(rows->log, (std::vector<std::string>{"select d"}));
}
