// Pointer input into touches and gestures; no display needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gtk/DesktopPointer.h"
#include "uikit/UIKit.h"

namespace {

// Each case builds a fresh scene: a 400×300 window whose pad covers y 0–200 and carries the five
// recognisers, with the table below it at y 200–300. Members are made in the order declared, so
// `pointer` is built once `window` exists.
struct Scene {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 300));
    std::shared_ptr<UIView> pad = std::make_shared<UIView>(CGRectMake(0, 0, 400, 200));
    std::shared_ptr<UITableView> table = std::make_shared<UITableView>(CGRectMake(0, 200, 400, 100));
    std::vector<std::string> seen;
    std::shared_ptr<UIPanGestureRecognizer> pan;
    std::shared_ptr<UIPinchGestureRecognizer> pinch;
    DesktopPointer pointer{*window};

    // Ten rows of 30 points give 300 points of content in a 100-point table, which is where the
    // wheel test's 200-point limit comes from.
    struct Rows : UITableViewDataSource {
        int64_t numberOfRowsInSection(UITableView&, int64_t) override { return 10; }
        UITableViewCellPtr cellForRowAtIndexPath(UITableView& t, NSIndexPath p) override {
            return t.dequeueReusableCellWithIdentifier("row", p);
        }
    };
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();

    Scene() {
        window->addSubview(pad);
        window->addSubview(table);
        table->registerCell("row", [](const std::string& id) {
            return std::make_shared<UITableViewCell>(UITableViewCellStyle::defaultStyle, id);
        });
        table->rowHeight = 30;
        table->dataSource = rows;
        table->reloadData();
        // The recognisers' actions capture `this`, so a Scene is used only where it was made and
        // is never copied.
        auto tap = std::make_shared<UITapGestureRecognizer>([this](UIGestureRecognizer& r) { note("tap", r); });
        auto doubleTap =
            std::make_shared<UITapGestureRecognizer>([this](UIGestureRecognizer& r) { note("double tap", r); });
        doubleTap->numberOfTapsRequired = 2;
        pan = std::make_shared<UIPanGestureRecognizer>([this](UIGestureRecognizer& r) { note("pan", r); });
        pinch = std::make_shared<UIPinchGestureRecognizer>([this](UIGestureRecognizer& r) { note("pinch", r); });
        auto hold =
            std::make_shared<UILongPressGestureRecognizer>([this](UIGestureRecognizer& r) { note("long press", r); });
        for (auto r : std::vector<std::shared_ptr<UIGestureRecognizer>>{tap, doubleTap, pan, pinch, hold})
            pad->addGestureRecognizer(r);
    }
    // The state's integer value picks its name from the array, so the array's order has to follow
    // the state values. A line equal to the last one is dropped, so three wheel notches that each
    // change the pinch record "pinch changed" once.
    void note(const std::string& name, UIGestureRecognizer& r) {
        static const char* states[] = {"possible", "began", "changed", "ended", "cancelled", "failed"};
        std::string line = name + " " + states[int(r.state())];
        if (seen.empty() || seen.back() != line) seen.push_back(line);
    }
};

class DesktopPointerTest : public testing::Test {
protected:
    // With the manual clock on the main run loop, `advance` is the only thing that moves time, so
    // tap intervals, long-press delays and the pinch's rest are exact.
    void SetUp() override { RunLoop::main().setClock(clock); }
    void TearDown() override { RunLoop::main().setClock(std::make_shared<SystemClock>()); }
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

}  // namespace

TEST_F(DesktopPointerTest, ButtonAndWheelBecomeGestures) {
    struct Case {
        const char* name;
        std::function<void(Scene&, DesktopPointerTest&)> act;
        std::vector<std::string> seen;
    } cases[] = {
        {"click is a tap",
         [](Scene& s, DesktopPointerTest&) {
             s.pointer.press({50, 50});
             s.pointer.release({50, 50});
         },
         {"tap ended"}},
        {"two quick clicks are a double tap",
         [](Scene& s, DesktopPointerTest& /*t*/) {
             s.pointer.press({50, 50});
             s.pointer.release({50, 50});
             // Moving the clock 0.1 s between the clicks keeps them within one double tap, and the
             // second click lands 2 points away.
             RunLoop::main().advance(0.1);
             s.pointer.press({52, 50});
             s.pointer.release({52, 50});
         },
         {"tap ended", "double tap ended"}},
        {"drag is a pan",
         [](Scene& s, DesktopPointerTest&) {
             s.pointer.press({50, 50});
             s.pointer.motion({80, 50});
             s.pointer.motion({120, 60});
             s.pointer.release({120, 60});
         },
         {"pan began", "pan changed", "pan ended"}},
        {"press held still is a long press",
         [](Scene& s, DesktopPointerTest&) {
             s.pointer.press({50, 50});
             // Holding still while the clock moves 0.6 s begins the long press before any release.
             RunLoop::main().advance(0.6);
             EXPECT_EQ(s.seen, std::vector<std::string>{"long press began"});
             s.pointer.release({50, 50});
             // The release also ends a tap: the tap recogniser has no time limit.
             s.seen.erase(std::remove(s.seen.begin(), s.seen.end(), "tap ended"), s.seen.end());
         },
         {"long press began", "long press ended"}},
        {"ctrl and wheel is a pinch that lifts when the wheel rests",
         [](Scene& s, DesktopPointerTest&) {
             // Three ctrl notches with dy −1 each multiply the scale by 1.1, giving 1.1³ ≈ 1.331.
             for (int i = 0; i < 3; ++i) s.pointer.scroll({200, 100}, 0, -1, true);
             EXPECT_TRUE(s.pointer.pinching());
             EXPECT_NEAR(s.pinch->scale(), 1.1 * 1.1 * 1.1, 1e-3);
             // The pinch lifts only once the wheel has been still for `kPinchRest`; the extra 0.01
             // s carries the clock past it.
             RunLoop::main().advance(DesktopPointer::kPinchRest + 0.01);
             EXPECT_FALSE(s.pointer.pinching());
         },
         {"pinch began", "pinch changed", "pinch ended"}},
        {"a single ctrl notch changes the scale by one step",
         [](Scene& s, DesktopPointerTest&) {
             s.pointer.scroll({200, 100}, 0, -1, true);
             EXPECT_NEAR(s.pinch->scale(), 1.1, 1e-9);
             RunLoop::main().advance(DesktopPointer::kPinchRest + 0.01);
         },
         {"pinch began", "pinch changed", "pinch ended"}},
        {"a notch at the window's edge puts both fingers inside",
         [](Scene& s, DesktopPointerTest&) {
             // At x = 3 the pinch still runs. A notch with dy +1 shrinks the scale to 1/1.1 ≈
             // 0.909.
             s.pointer.scroll({3, 100}, 0, 1, true);
             EXPECT_NEAR(s.pinch->scale(), 1 / 1.1, 1e-9);
             RunLoop::main().advance(DesktopPointer::kPinchRest + 0.01);
         },
         {"pinch began", "pinch changed", "pinch ended"}},
        {"a press lifts the pinch first",
         [](Scene& s, DesktopPointerTest&) {
             s.pointer.scroll({200, 100}, 0, 1, true);
             // The press ends the wheel pinch before the click turns into a tap, which is why
             // "pinch ended" comes before "tap ended".
             s.pointer.press({50, 50});
             s.pointer.release({50, 50});
         },
         {"pinch began", "pinch changed", "pinch ended", "tap ended"}},
        {"touch-screen fingers: one drags a pan, two spread a pinch",
         [](Scene& s, DesktopPointerTest&) {
             s.pointer.touch(7, UITouchPhase::began, {100, 100});
             s.pointer.touch(7, UITouchPhase::moved, {140, 100});
             s.pointer.touch(7, UITouchPhase::ended, {140, 100});
             // With pan turned off, the next two fingers can only drive the pinch.
             s.pan->setEnabled(false);
             s.pointer.touch(8, UITouchPhase::began, {100, 100});
             s.pointer.touch(9, UITouchPhase::began, {150, 100});
             // The fingers start 50 points apart (100 and 150) and end 100 points apart (100 and
             // 200), so the scale is 100/50 = 2.
             s.pointer.touch(9, UITouchPhase::moved, {200, 100});
             EXPECT_NEAR(s.pinch->scale(), 2, 1e-6);
             s.pointer.touch(8, UITouchPhase::ended, {100, 100});
             s.pointer.touch(9, UITouchPhase::ended, {200, 100});
         },
         {"pan began", "pan ended", "pinch began", "pinch ended"}},
        {"plain wheel over the pad does nothing",
         [](Scene& s, DesktopPointerTest&) {
             // A plain wheel over the pad, with no scrolling view or control under it, produces no
             // gesture.
             s.pointer.scroll({50, 50}, 0, 2, false);
         },
         {}},
        {"focus lost cancels a drag",
         [](Scene& s, DesktopPointerTest&) {
             s.pointer.press({50, 50});
             s.pointer.motion({90, 50});
             // `cancelAll` ends the pan that the drag started with a cancelled state, not an ended
             // one.
             s.pointer.cancelAll();
         },
         {"pan began", "pan cancelled"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        c.act(s, *this);
        EXPECT_EQ(s.seen, c.seen);
        // Every case has to leave the window with no touch still held.
        EXPECT_EQ(s.window->activeTouchCount(), 0u);
        RunLoop::main().advance(1);  // no tap pairs across cases
    }
}

TEST_F(DesktopPointerTest, WheelScrollsTheTableUnderThePointerWithinItsContent) {
    Scene s;
    // 10 rows of 30 in a 100-point table: at most 200 down.
    struct Step {
        double dy;
        CGFloat offset;
    } steps[] = {{1, 40}, {2.5, 140}, {10, 200}, {-1, 160}, {-20, 0}};
    for (auto& step : steps) {
        // The point (100, 250) lies inside the table. One wheel unit scrolls 40 points: 1 → 40,
        // then 2.5 → 140. Then 10 would reach 540 but stops at 200, −1 gives 160, and −20 stops at
        // 0.
        s.pointer.scroll({100, 250}, 0, step.dy, false);
        EXPECT_EQ(s.table->contentOffset().y, step.offset) << step.dy;
    }
    // Scrolling the table triggers none of the pad's recognisers.
    EXPECT_TRUE(s.seen.empty());
}

namespace {

// A control whose value follows the vertical movement of each touch since it began, as
// the panel's knobs do: up is more.
class Dial : public UIControl {
public:
    using UIControl::UIControl;
    CGFloat value = 0;
    int touchEvents = 0;
    // Each touch records its own starting y and the value at that moment, so successive drags
    // build on each other instead of resetting.
    void touchesBegan(const UITouchSet& touches, UIEvent*) override {
        ++touchEvents;
        start_ = touches.front()->locationInView(this).y;
        from_ = value;
    }
    void touchesMoved(const UITouchSet& touches, UIEvent*) override {
        ++touchEvents;
        // The value rises as y falls: a touch that moves 8 points up adds 8.
        value = from_ + start_ - touches.front()->locationInView(this).y;
    }

private:
    CGFloat start_ = 0, from_ = 0;
};

// A dial that draws a button of its own over its upper half, which acts as a touch
// begins; the wheel only turns the dial below it.
class DialWithButton : public Dial {
public:
    using Dial::Dial;
    int presses = 0;
    // The dial is 60 points high, so only points with a local y of 30 or more take the wheel.
    bool takesWheelDragAtPoint(CGPoint point) const override { return point.y >= bounds().size.height / 2; }
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override {
        // Only a touch that begins in the upper half, on the drawn button, counts as a press.
        if (touches.front()->locationInView(this).y < bounds().size.height / 2) ++presses;
        Dial::touchesBegan(touches, event);
    }
};

}  // namespace

TEST_F(DesktopPointerTest, WheelOverAControlDragsItVerticallyWithoutGestures) {
    struct Case {
        const char* name;
        // A wheel unit moves the dial 8 points. Each notch is its own short drag, so notches add
        // up: three give 24, two down give −16, and −0.5 then −0.25 give 4 + 2 = 6.
        std::vector<double> notches;  // wheel steps, one event each; negative is up
        CGFloat value;
    } cases[] = {
        {"one notch up", {-1}, 8},
        {"quick notches add up without a double tap", {-1, -1, -1}, 24},
        {"down lowers it", {1, 1}, -16},
        {"smooth fractions", {-0.5, -0.25}, 6},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        // The dial sits at (100, 50) and is 60 points square, so the scroll point (130, 80) falls
        // inside it and inside the pad.
        auto dial = std::make_shared<Dial>(CGRectMake(100, 50, 60, 60));
        s.pad->addSubview(dial);
        for (double dy : c.notches) s.pointer.scroll({130, 80}, 0, dy, false);
        EXPECT_DOUBLE_EQ(dial->value, c.value);
        EXPECT_EQ(s.seen, std::vector<std::string>{});
        EXPECT_EQ(s.window->activeTouchCount(), 0u);
        RunLoop::main().advance(1);
    }
}

TEST_F(DesktopPointerTest, WheelOverADrawnButtonOfAControlDoesNothing) {
    Scene s;
    auto dial = std::make_shared<DialWithButton>(CGRectMake(100, 50, 60, 60));
    s.pad->addSubview(dial);
    // The point (130, 60) is at local y 10, on the button, so these notches neither press the
    // button nor turn the dial.
    for (double dy : {-1.0, 1.0, -1.0}) s.pointer.scroll({130, 60}, 0, dy, false);
    EXPECT_EQ(dial->presses, 0);
    EXPECT_DOUBLE_EQ(dial->value, 0);
    EXPECT_EQ(s.window->activeTouchCount(), 0u);

    // The point (130, 100) is at local y 50, below the button, so one notch up turns the dial by
    // 8.
    s.pointer.scroll({130, 100}, 0, -1, false);
    EXPECT_DOUBLE_EQ(dial->value, 8);
    EXPECT_EQ(s.seen, std::vector<std::string>{});
    // A click on the button still presses it.
    s.pointer.press({130, 60});
    s.pointer.release({130, 60});
    EXPECT_EQ(dial->presses, 1);
}

TEST_F(DesktopPointerTest, CtrlWheelOverAControlZoomsWithoutTouchingIt) {
    Scene s;
    // This dial covers the whole pad. With ctrl held, the wheel goes to the pad's pinch, scaled to
    // 1.1⁻³ ≈ 0.751, and the dial gets no touches at all.
    auto dial = std::make_shared<Dial>(CGRectMake(0, 0, 400, 200));
    s.pad->addSubview(dial);
    for (int notch = 0; notch < 3; ++notch) s.pointer.scroll({200, 100}, 0, 1, true);
    EXPECT_NEAR(s.pinch->scale(), std::pow(1.1, -3), 1e-9);
    RunLoop::main().advance(DesktopPointer::kPinchRest + 0.01);
    EXPECT_EQ(s.seen, (std::vector<std::string>{"pinch began", "pinch changed", "pinch ended"}));
    EXPECT_EQ(dial->touchEvents, 0);
    EXPECT_DOUBLE_EQ(dial->value, 0);
}
