/*
 * Checks how touches reach controls and gesture recognizers: UIControl's event sequences and
 * target-action order, a control subclass that tracks its own touches, slider tracking, and pan,
 * pinch, tap, double tap and long press recognizers on a view beneath a control. Scene builds
 * window, container and panel, and shares one journal. The panel writes to that journal from its
 * touch callbacks and the gesture handlers write to it too, so view callbacks and recognizer
 * actions show up interleaved in one ordered list. ManualTime puts a manual clock on the main run
 * loop in SetUp and a system clock back in TearDown, so tests using it drive tap timing and
 * long-press delays by advancing time explicitly.
 */
#include <gtest/gtest.h>

#include "uikit/UIKit.h"

namespace {

// Records the control events it sends, by number.
std::shared_ptr<std::vector<uint64_t>> recordEvents(UIControl& control) {
    // The actions capture log as well as returning it, so it lives while either side holds it;
    // log.get() serves only as the target's identity.
    auto log = std::make_shared<std::vector<uint64_t>>();
    // One target per flag, so each send is recorded once for each flag it carries, in sending
    // order.
    for (uint64_t e :
         {UIControl::touchDown, UIControl::touchDragInside, UIControl::touchDragOutside, UIControl::touchUpInside,
          UIControl::touchUpOutside, UIControl::touchCancel, UIControl::valueChanged})
        control.addTarget(
            log.get(), [log, e](UIControl*) { log->push_back(e); }, e);
    return log;
}

// A control that handles its touches itself and reports what it sees, as a drawn panel
// does: touch-down and value-changed on the press, value-changed on moves, up-inside or
// up-outside on release.
class Panel : public UIControl {
public:
    using UIControl::UIControl;
    // Must be set before any touch, since every callback writes through it; Scene points it at its
    // own journal.
    std::vector<std::string>* journal = nullptr;
    // Locations in the panel's own coordinates, one per began and moved callback; ended adds none.
    std::vector<CGPoint> locations;
    // True from touchesBegan until touchesEnded or touchesCancelled, so a gesture handler can tell
    // whether the panel is still tracking.
    bool locked = false;
    // False: presses land on none of its controls, and it sends no touch-down.
    bool holds = true;
    void touchesBegan(const UITouchSet& touches, UIEvent*) override {
        journal->push_back("view began");
        locations.push_back(touches.front()->locationInView(this));
        locked = true;
        // With holds false the press still sends valueChanged; only touchDown is left out.
        if (holds) sendActionsForControlEvents(touchDown);
        sendActionsForControlEvents(valueChanged);
    }
    void touchesMoved(const UITouchSet& touches, UIEvent*) override {
        journal->push_back("view moved");
        locations.push_back(touches.front()->locationInView(this));
        sendActionsForControlEvents(valueChanged);
    }
    void touchesEnded(const UITouchSet& touches, UIEvent*) override {
        journal->push_back("view ended");
        locked = false;
        sendActionsForControlEvents(
            CGRectContainsPoint(bounds(), touches.front()->locationInView(this)) ? touchUpInside : touchUpOutside);
    }
    void touchesCancelled(const UITouchSet&, UIEvent*) override {
        journal->push_back("view cancelled");
        locked = false;
        sendActionsForControlEvents(touchCancel);
    }
};

// Container and window share an origin, so the panel spans (100,100) to (300,200) in window points
// and a window point minus (100,100) is its local point.
struct Scene {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 400));
    std::shared_ptr<UIView> container = std::make_shared<UIView>(CGRectMake(0, 0, 400, 400));
    std::shared_ptr<Panel> panel = std::make_shared<Panel>(CGRectMake(100, 100, 200, 100));
    std::vector<std::string> journal;
    Scene() {
        window->addSubview(container);
        container->addSubview(panel);
        // journal points into this Scene, so a Scene must stay where it was built.
        panel->journal = &journal;
    }
};

class ManualTime : public testing::Test {
protected:
    void SetUp() override { RunLoop::main().setClock(clock); }
    // Restoring a system clock keeps later tests on real time.
    void TearDown() override { RunLoop::main().setClock(std::make_shared<SystemClock>()); }
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

}  // namespace

TEST(UIControl, OwnTrackingSendsEventsInOrder) {
    struct Case {
        const char* name;
        std::vector<CGPoint> path;
        bool cancel;
        std::vector<uint64_t> events;
    } cases[] = {
        {"tap", {}, false, {UIControl::touchDown, UIControl::touchUpInside}},
        {"drag inside",
         {{60, 20}},
         false,
         {UIControl::touchDown, UIControl::touchDragInside, UIControl::touchUpInside}},
        {"drag far out",
         {{60, 20}, {390, 390}},
         false,
         {UIControl::touchDown, UIControl::touchDragInside, UIControl::touchDragOutside, UIControl::touchUpOutside}},
        {"cancelled", {}, true, {UIControl::touchDown, UIControl::touchCancel}},
    };
    // Each case builds its own window and button so no highlight or tracked touch carries over.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 400));
        // The button covers x 10 to 110, y 10 to 50: (20,20) and (60,20) lie inside, (390,390) far
        // outside, which gives drag-outside and up-outside.
        auto button = std::make_shared<UIButton>(CGRectMake(10, 10, 100, 40));
        window->addSubview(button);
        auto log = recordEvents(*button);
        if (c.cancel) {
            window->sendTouches({{1, UITouchPhase::began, {20, 20}}});
            EXPECT_TRUE(button->isHighlighted());
            window->sendTouches({{1, UITouchPhase::cancelled, {20, 20}}});
        } else {
            UIWindowSendTouchSequence(*window, {20, 20}, c.path);
        }
        EXPECT_EQ(*log, c.events);
        EXPECT_FALSE(button->isHighlighted());
        // The window must have let go of the touch after the release or cancel.
        EXPECT_EQ(window->activeTouchCount(), 0u);
    }
}

TEST(UIControl, TargetActionRunsInRegistrationOrderAndCanBeRemoved) {
    auto control = std::make_shared<UIControl>(CGRectMake(0, 0, 10, 10));
    std::vector<int> order;
    // a and b serve only as target identities.
    int a = 0, b = 0;
    control->addTarget(
        &a, [&](UIControl*) { order.push_back(1); }, UIControl::valueChanged);
    control->addTarget(
        &b, [&](UIControl*) { order.push_back(2); }, UIControl::valueChanged | UIControl::touchDown);
    control->addTarget(
        &a, [&](UIControl*) { order.push_back(3); }, UIControl::touchDown);
    // valueChanged runs actions 1 and 2, touchDown runs 2 and 3, each in registration order.
    control->sendActionsForControlEvents(UIControl::valueChanged);
    control->sendActionsForControlEvents(UIControl::touchDown);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 2, 3}));
    // Removing target a for all events drops actions 1 and 3 and keeps b's.
    control->removeTarget(&a, UIControl::allEvents);
    order.clear();
    control->sendActionsForControlEvents(UIControl::valueChanged | UIControl::touchDown);
    // Sending both flags at once runs b's action a single time, not once per flag.
    EXPECT_EQ(order, (std::vector<int>{2}));
    // The event constants are bit flags with fixed values, which is why masks combine them with |.
    EXPECT_EQ(UIControl::Event::touchUpInside, 64u);
    EXPECT_EQ(UIControl::touchUpOutside, 128u);
    EXPECT_EQ(UIControl::touchCancel, 256u);
    EXPECT_EQ(UIControl::valueChanged, 4096u);
}

TEST(UIControl, SubclassTouchesArriveWithLocationsInItsSpace) {
    Scene s;
    auto log = recordEvents(*s.panel);
    // Start (110,120) is panel point (10,20); the moves end at panel point (250,30), past the
    // panel's 200-point width, so the release sends touchUpOutside.
    UIWindowSendTouchSequence(*s.window, {110, 120}, {{150, 130}, {350, 130}});
    EXPECT_EQ(s.journal, (std::vector<std::string>{"view began", "view moved", "view moved", "view ended"}));
    ASSERT_EQ(s.panel->locations.size(), 3u);
    EXPECT_EQ(s.panel->locations[0], (CGPoint{10, 20}));
    EXPECT_EQ(s.panel->locations[2], (CGPoint{250, 30}));
    // touchDown and valueChanged from the press, valueChanged from each of the two moves, then
    // up-outside.
    EXPECT_EQ(*log, (std::vector<uint64_t>{UIControl::touchDown, UIControl::valueChanged, UIControl::valueChanged,
                                           UIControl::valueChanged, UIControl::touchUpOutside}));
}

TEST(UISlider, TrackingSetsTheValueAndSendsValueChanged) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 100));
    auto slider = std::make_shared<UISlider>(CGRectMake(100, 0, 200, 40));
    window->addSubview(slider);
    int changes = 0;
    slider->addTarget(
        nullptr, [&](UIControl*) { ++changes; }, UIControl::valueChanged);
    // The track spans x 100 to 300; the last point, x 380, lies past its end, so the value stops
    // at 1.
    UIWindowSendTouchSequence(*window, {150, 20}, {{250, 20}, {380, 20}});
    EXPECT_FLOAT_EQ(slider->value(), 1.0f);
    // The press, two moves and release give three value-changed sends.
    EXPECT_EQ(changes, 3);
    slider->setValue(-4);
    // A value below the range is held at 0.
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(changes, 3);  // programmatic changes send nothing
}

TEST(UIGesture, ViewSeesTouchesFirstAndPanDoesNotCancelThem) {
    Scene s;
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    std::vector<CGPoint> translations;
    pan->addTarget(nullptr, [&](UIGestureRecognizer& r) {
        auto& p = static_cast<UIPanGestureRecognizer&>(r);
        const char* names[] = {"possible", "began", "changed", "ended", "cancelled", "failed"};
        s.journal.push_back(std::string("pan ") + names[int(p.state())] + (s.panel->locked ? " locked" : ""));
        translations.push_back(p.translationInView(s.container.get()));
    });
    s.container->addGestureRecognizer(pan);
    // With holds false the panel sends no touchDown, so the container's pan may begin while the
    // panel tracks.
    s.panel->holds = false;
    // The 5-point move does not begin the pan; the move to (140,125), 30 across and 5 down, does,
    // while the panel is still locked.
    UIWindowSendTouchSequence(*s.window, {110, 120}, {{115, 120}, {140, 125}, {160, 150}});
    // The panel keeps getting moves and its ended callback after the pan begins; no "view
    // cancelled" appears, and the pan ends after the view.
    EXPECT_EQ(s.journal, (std::vector<std::string>{"view began", "view moved", "view moved", "pan began locked",
                                                   "view moved", "pan changed locked", "view ended", "pan ended"}));
    EXPECT_EQ(translations.front(), (CGPoint{30, 5}));
    // (50,30) = (160,150) - (110,120): translation runs from the touch's start.
    EXPECT_EQ(translations.back(), (CGPoint{50, 30}));
    // After ending, the recognizer is back in possible, ready for the next touch.
    EXPECT_EQ(pan->state(), UIGestureRecognizerState::possible);
    // A small movement never begins the pan.
    s.journal.clear();
    UIWindowSendTouchSequence(*s.window, {110, 120}, {{112, 121}});
    EXPECT_EQ(s.journal, (std::vector<std::string>{"view began", "view moved", "view ended"}));
}

TEST(UIGesture, PinchReportsTheScaleOfTheFingerDistance) {
    Scene s;
    auto pinch = std::make_shared<UIPinchGestureRecognizer>();
    std::vector<std::pair<UIGestureRecognizerState, CGFloat>> seen;
    pinch->addTarget(nullptr, [&](UIGestureRecognizer& r) {
        seen.emplace_back(r.state(), static_cast<UIPinchGestureRecognizer&>(r).scale());
    });
    s.container->addGestureRecognizer(pinch);
    // Both fingers start on the panel, 100 points apart.
    s.window->sendTouches({{1, UITouchPhase::began, {150, 150}}, {2, UITouchPhase::began, {250, 150}}});
    // The fingers spread to 200 apart, giving a scale of 200/100 = 2, and the pinch begins on this
    // first move.
    s.window->sendTouches({{1, UITouchPhase::moved, {100, 150}}, {2, UITouchPhase::moved, {300, 150}}});
    // Finger 1 at x 125 leaves them 175 apart, giving a scale of 1.75.
    s.window->sendTouches({{1, UITouchPhase::moved, {125, 150}}});
    s.window->sendTouches({{1, UITouchPhase::ended, {125, 150}}, {2, UITouchPhase::ended, {300, 150}}});
    ASSERT_EQ(seen.size(), 3u);
    // The panel takes one touch at a time: the second finger reached only the pinch.
    EXPECT_EQ(s.journal, (std::vector<std::string>{"view began", "view moved", "view moved", "view ended"}));
    EXPECT_EQ(seen[0], std::make_pair(UIGestureRecognizerState::began, CGFloat(2)));
    EXPECT_EQ(seen[1], std::make_pair(UIGestureRecognizerState::changed, CGFloat(1.75)));
    EXPECT_EQ(seen[2].first, UIGestureRecognizerState::ended);
}

TEST_F(ManualTime, TapDoubleTapAndLongPress) {
    Scene s;
    int taps = 0, doubles = 0;
    std::vector<UIGestureRecognizerState> press;
    auto tap = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { ++taps; });
    auto doubleTap = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { ++doubles; });
    doubleTap->numberOfTapsRequired = 2;
    auto longPress =
        std::make_shared<UILongPressGestureRecognizer>([&](UIGestureRecognizer& r) { press.push_back(r.state()); });
    // Every touch in this test starts off the panel, at (20,20), (22,21) or (30,30).
    s.container->addGestureRecognizer(tap);
    s.container->addGestureRecognizer(doubleTap);
    s.container->addGestureRecognizer(longPress);

    UIWindowSendTouchSequence(*s.window, {20, 20}, {});
    clock->advance(std::chrono::milliseconds(200));
    // The second tap, 200 ms after the first and about 2 points away, completes the double tap,
    // and both taps also count as single taps.
    UIWindowSendTouchSequence(*s.window, {22, 21}, {});
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(doubles, 1);
    clock->advance(std::chrono::seconds(1));
    UIWindowSendTouchSequence(*s.window, {22, 21}, {});  // too late for a second tap
    EXPECT_EQ(doubles, 1);
    EXPECT_TRUE(press.empty());

    s.window->sendTouches({{7, UITouchPhase::began, {30, 30}}});
    // 0.4 s held is not enough to begin the long press.
    RunLoop::main().advance(0.4);
    EXPECT_TRUE(press.empty());
    // After 0.6 s held, the 30-point move reports changed rather than stopping the press, and the
    // release ends it.
    RunLoop::main().advance(0.2);
    s.window->sendTouches({{7, UITouchPhase::moved, {60, 30}}});
    s.window->sendTouches({{7, UITouchPhase::ended, {60, 30}}});
    EXPECT_EQ(press,
              (std::vector<UIGestureRecognizerState>{UIGestureRecognizerState::began, UIGestureRecognizerState::changed,
                                                     UIGestureRecognizerState::ended}));
    EXPECT_EQ(taps, 3);  // the long press moved too far to be a tap
}

TEST_F(ManualTime, LongPressBeginsOnlyWhileTheTouchStaysNearItsStart) {
    struct Case {
        const char* name;
        std::vector<CGPoint> path;  // offsets from the start, one move every 50 ms, then held
        bool begins;
    };
    // Wobbles stay within 10 points of the start, the largest being about 7.2. The slow drag
    // reaches 20 and the return case 15, so once the touch strays, coming back does not let the
    // press begin.
    const Case cases[] = {
        {"held still", {}, true},
        {"wobbles within 10 points", {{4, 3}, {-4, 6}, {7, 0}}, true},
        {"slow drag of 20 points",
         {{2, 0}, {4, 0}, {6, 0}, {8, 0}, {10, 0}, {12, 0}, {14, 0}, {16, 0}, {18, 0}, {20, 0}},
         false},
        {"leaves and comes back", {{15, 0}, {0, 0}}, false},
    };
    const CGPoint start{40, 40};  // on the container, off the panel
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        std::vector<UIGestureRecognizerState> press;
        auto longPress =
            std::make_shared<UILongPressGestureRecognizer>([&](UIGestureRecognizer& r) { press.push_back(r.state()); });
        s.container->addGestureRecognizer(longPress);
        CGPoint at = start;
        s.window->sendTouches({{1, UITouchPhase::began, at}});
        for (CGPoint d : c.path) {
            RunLoop::main().advance(0.05);
            at = {start.x + d.x, start.y + d.y};
            s.window->sendTouches({{1, UITouchPhase::moved, at}});
        }
        RunLoop::main().advance(0.6);
        s.window->sendTouches({{1, UITouchPhase::ended, at}});
        // A case begins when the first reported state is began.
        EXPECT_EQ(!press.empty() && press.front() == UIGestureRecognizerState::began, c.begins);
    }
}

TEST_F(ManualTime, SlowDragOnAControlWithPausesStaysTheControls) {
    // Moves of a slow hand: 6 points in the first half second, a pause, the rest, a pause.
    struct Step {
        double after;
        CGPoint to;
    };
    // after is time since the previous move: 4 points by 0.25 s, 6 by 0.5 s, still until 1.1 s,
    // then 14 and 20 points by 1.2 and 1.3 s, then still until 1.9 s.
    const std::vector<Step> slow = {{0.25, {150, 146}}, {0.25, {150, 144}}, {0.6, {150, 144}},
                                    {0.1, {150, 136}},  {0.1, {150, 130}},  {0.6, {150, 130}}};
    // Off the control, the long press begins after the short early moves, the pan begins on the
    // later larger ones, and on release the pan ends before the long press.
    struct Case {
        const char* name;
        bool onControl;
        std::vector<std::string> gestures;
    } cases[] = {
        {"on a control: neither pan nor long press", true, {}},
        {"on no control: both act", false, {"long press began", "pan began", "pan ended", "long press ended"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        // The only difference between cases is whether the panel sends touchDown on the press.
        s.panel->holds = c.onControl;
        std::vector<std::string> gestures;
        // note builds a handler that records each state but changed under the given name.
        auto note = [&](const char* name) {
            return [&gestures, name](UIGestureRecognizer& r) {
                const char* states[] = {"possible", "began", "changed", "ended", "cancelled", "failed"};
                if (r.state() != UIGestureRecognizerState::changed)
                    gestures.push_back(std::string(name) + " " + states[int(r.state())]);
            };
        };
        auto pan = std::make_shared<UIPanGestureRecognizer>(note("pan"));
        auto longPress = std::make_shared<UILongPressGestureRecognizer>(note("long press"));
        s.container->addGestureRecognizer(pan);
        s.container->addGestureRecognizer(longPress);
        // (150,150) lies on the panel, at its local point (50,50).
        s.window->sendTouches({{1, UITouchPhase::began, {150, 150}}});
        for (const auto& step : slow) {
            RunLoop::main().advance(step.after);
            s.window->sendTouches({{1, UITouchPhase::moved, step.to}});
        }
        s.window->sendTouches({{1, UITouchPhase::ended, {150, 130}}});
        EXPECT_EQ(gestures, c.gestures);
        // The control saw the whole drag and is left where it was released.
        EXPECT_EQ(s.panel->locations.back(), (CGPoint{50, 30}));
        EXPECT_EQ(s.journal.back(), "view ended");
        // Both recognizers return to possible whether or not they acted.
        EXPECT_EQ(pan->state(), UIGestureRecognizerState::possible);
        EXPECT_EQ(longPress->state(), UIGestureRecognizerState::possible);
    }
}
