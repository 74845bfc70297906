// Hotspot resolution, press, release, cancel and drag on a drawn panel.

#include <gtest/gtest.h>

#include "PanelTestSupport.h"

namespace {

// Event masks that `scene.events` collects, in the order the panel sends them.
constexpr uint64_t kDown = UIControl::touchDown, kChanged = UIControl::valueChanged,
                   kUpInside = UIControl::touchUpInside, kUpOutside = UIControl::touchUpOutside,
                   kCancel = UIControl::touchCancel;

using Reports = std::vector<std::pair<NSInteger, float>>;

// The reports must match exactly in count; values are compared within 1e-6 because the delegate
// receives floats.
void expectReports(const Reports& actual, const Reports& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].first, expected[i].first) << "report " << i;
        EXPECT_NEAR(actual[i].second, expected[i].second, 1e-6) << "report " << i;
    }
}

// The key that a press at a view point resolves to; the press is cancelled again.
std::string keyAt(PanelScene& scene, CGPoint at) {
    // The press resolves the hotspot, which hotspotMode then reads. The cancel ends the touch, so
    // the next probe starts with no control held; scene.events still keeps the down and cancel
    // events.
    scene.press(at);
    std::string key = scene.panel->hotspotMode();
    scene.cancel(at);
    return key;
}

// View x of a split handle at the design size: 54 at 0 and 973 at 1, so handleX(0.33) = 357.27.
CGFloat handleX(CGFloat value) { return 54 + 919 * value; }

}  // namespace

// At the design size, view points equal design points. The same position can resolve to an LFO
// control, or to nothing, when the LFO page is shown.
TEST(PanelHotspots, PointsResolveToTheKeyOfTheirControlOnEachPage) {
    struct Case {
        CGPoint at;
        const char* onMain;
        const char* onLFO;
    } cases[] = {
        {{10, 10}, "", ""},
        {{100, 60}, "caption", "caption"},
        {{340, 60}, "bypass", "bypass"},
        {{930, 60}, "presets", "presets"},
        {{600, 330}, "main", "main"},
        {{700, 330}, "lfo", "lfo"},
        {{200, 330}, "display", "display"},
        {{78, 120}, "cSplitLP", "cSplitLP"},
        {{947, 120}, "cSplitHP", "cSplitHP"},
        {{handleX(0.33), 120}, "vSplitLP", "vSplitLP"},
        {{handleX(0.66), 120}, "vSplitHP", "vSplitHP"},
        {{handleX(0.5), 120}, "vSplitRange", "vSplitRange"},
        {{900, 250}, "vDryWet", "vDryWet"},
        {{850, 290}, "cDryWet", ""},
        {{250, 240}, "vDelay", "vFrequency"},
        {{200, 250}, "cDelay", "cFrequency"},
        {{87, 240}, "vDepth", ""},
        {{100, 200}, "vDepth", ""},
        {{70, 270}, "cDepth", ""},
        {{380, 230}, "vFeedback", "vRandomize"},
        {{330, 260}, "cFeedback", "cRandomize"},
        {{500, 230}, "vCross", "vType"},
        {{450, 260}, "cCross", "cType"},
        {{620, 230}, "vPanning", "vStereo"},
        {{580, 250}, "cPanning", "cStereo"},
    };
    for (bool mainPage : {true, false}) {
        PanelScene scene;
        scene.base().valueSplitLP = 0.33;
        scene.base().valueSplitHP = 0.66;
        scene.base().isMainVisible = mainPage;
        // Hotspots exist only after a drawing; see
        // NothingIsHitBeforeTheFirstDrawingAndTheKeyIsPrinted.
        scene.draw();
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (mainPage ? "MAIN " : "LFO ") << c.at.x << "," << c.at.y);
            EXPECT_EQ(keyAt(scene, c.at), mainPage ? c.onMain : c.onLFO);
        }
    }
}

// Overlaps are decided per region. The low handle at 0.03 (x 81.57) wins over its controller box,
// but the high handle at 0.02 and the range near 0 lose to the low controller box. The low handle
// spans handleX − 17.2 to + 16.8 and the range starts 18 past it, so +17.5 falls between them; the
// range ends 19 before the high handle, whose box starts 17.2 before it, so −18.5 falls in that
// gap.
TEST(PanelHotspots, HandleHotspotsFollowTheSplitValuesOfTheLastDrawing) {
    struct Case {
        const char* name;
        CGFloat lp, hp;
        CGPoint at;
        const char* key;
    } cases[] = {
        {"low handle over its controller box", 0.03, 0.66, {80, 120}, "vSplitLP"},
        {"high handle over the low controller box", 0.0, 0.02, {80, 120}, "cSplitLP"},
        {"high handle over its controller box", 0.33, 0.95, {940, 120}, "vSplitHP"},
        {"range over the low controller box", 0.01, 0.5, {90, 120}, "cSplitLP"},
        {"gap between low handle and range", 0.3, 0.6, {handleX(0.3) + 17.5, 120}, ""},
        {"gap between range and high handle", 0.3, 0.6, {handleX(0.6) - 18.5, 120}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelScene scene;
        scene.base().valueSplitLP = c.lp;
        scene.base().valueSplitHP = c.hp;
        scene.draw();
        EXPECT_EQ(keyAt(scene, c.at), c.key);
    }
}

TEST(PanelHotspots, NothingIsHitBeforeTheFirstDrawingAndTheKeyIsPrinted) {
    PanelScene scene;
    // Before any drawing no hotspot exists, so even a knob position resolves to the empty key.
    EXPECT_EQ(keyAt(scene, {250, 240}), "");
    scene.draw();
    StdoutCapture capture;
    UIWindowSendTouches(*scene.window, {{1, UITouchPhase::began, {250, 240}}});
    UIWindowSendTouches(*scene.window, {{1, UITouchPhase::cancelled, {250, 240}}});
    UIWindowSendTouches(*scene.window, {{2, UITouchPhase::began, {10, 10}}});
    // Each press prints its key and a newline, and an empty key gives an empty line. The cancel
    // adds nothing to the output.
    EXPECT_EQ(capture.take(), "vDelay\n\n");
}

// The design rectangle is fitted and centred in the view. In 1024 × 500 it has a 50-unit top
// margin, so view y 290 is design y 240. In 512 × 300 it is scaled by 0.5 and drawn 200 high with
// a 50-unit margin, so y 40 hits nothing.
TEST(PanelTouches, TouchesMapThroughTheDrawnDesignRectangle) {
    struct Case {
        const char* name;
        CGSize view;
        CGPoint at;
        const char* key;
    } cases[] = {
        {"design size", {1024, 400}, {250, 240}, "vDelay"},
        {"letterboxed vertically", {1024, 500}, {250, 290}, "vDelay"},
        {"letterboxed horizontally", {2048, 400}, {512 + 250, 240}, "vDelay"},
        {"half size", {512, 200}, {125, 120}, "vDelay"},
        {"half size, in the top margin", {512, 300}, {125, 40}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelScene scene(c.view);
        scene.draw();
        EXPECT_EQ(keyAt(scene, c.at), c.key);
    }
    PanelScene half({512, 200});
    half.draw();
    half.press({300, 100});
    // The start location is kept in design units: view (300, 100) at half size becomes (600, 200).
    EXPECT_EQ(half.panel->startLocation(), (CGPoint{600, 200}));
}

// The press sends only touchDown; the release adds valueChanged and then up-inside or up-outside.
// In a 512-wide view, x 512 already counts as outside, so the view's maximum edge is excluded.
TEST(PanelTouches, ReleaseSendsUpInsideOrOutsideByWhereTheFingerIsLifted) {
    struct Case {
        const char* name;
        CGPoint lift;
        uint64_t event;
    } cases[] = {
        {"inside", {400, 150}, kUpInside},
        {"past the right edge", {600, 100}, kUpOutside},
        {"on the maximum edge", {512, 100}, kUpOutside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelScene scene({512, 200});
        scene.draw();
        scene.press({300, 100});  // design (600, 200): the panning knob
        ASSERT_EQ(scene.panel->hotspotMode(), "vPanning");
        scene.release(c.lift);
        EXPECT_EQ(scene.events, (std::vector<uint64_t>{kDown, kChanged, c.event}));
    }
}

// A press on no control clears the controller's lock and asks for no redraw. The release still
// sends touchUpInside and requests a redraw.
TEST(PanelTouches, PressOnNoControlUnlocksAndSendsNothing) {
    PanelScene scene;
    scene.draw();
    scene.controller->touchesLocked = true;
    const auto redraws = scene.panel->needsDisplayCount();
    scene.press({10, 10});
    EXPECT_FALSE(scene.controller->touchesLocked);
    EXPECT_EQ(scene.panel->needsDisplayCount(), redraws);
    EXPECT_TRUE(scene.events.empty());
    scene.move({50, 50});
    EXPECT_EQ(scene.panel->needsDisplayCount(), redraws);
    scene.release({50, 50});
    EXPECT_EQ(scene.events, (std::vector<uint64_t>{kUpInside}));
    EXPECT_GT(scene.panel->needsDisplayCount(), redraws);
}

// Bypass reports parameter 1 on the press, flipping it: two taps give 1, then 0. Presets reports
// option 1000. The MAIN button flips the page on each tap, LFO leaves MAIN hidden, and neither
// page button adds a parameter report.
TEST(PanelTouches, ButtonsActOnThePress) {
    PanelScene scene;
    scene.draw();
    const CGPoint bypass{340, 60}, presets{930, 60}, mainButton{600, 330}, lfoButton{700, 330};

    scene.press(bypass);
    EXPECT_TRUE(scene.base().isButtonBypassActive);
    EXPECT_TRUE(scene.controller->touchesLocked);
    scene.release(bypass);
    EXPECT_FALSE(scene.base().isButtonBypassActive);
    EXPECT_FALSE(scene.controller->touchesLocked);
    scene.drag(bypass, {});
    expectReports(scene.delegate->parameters, {{1, 1.0f}, {1, 0.0f}});
    EXPECT_EQ(scene.events, (std::vector<uint64_t>{kDown, kChanged, kUpInside, kDown, kChanged, kUpInside}));

    scene.press(presets);
    EXPECT_TRUE(scene.base().isButtonPresetsActive);
    scene.release(presets);
    EXPECT_FALSE(scene.base().isButtonPresetsActive);
    expectReports(scene.delegate->options, {{1000, 1.0f}});

    scene.drag(mainButton, {});
    EXPECT_FALSE(scene.base().isMainVisible);
    scene.drag(mainButton, {});
    EXPECT_TRUE(scene.base().isMainVisible);
    scene.drag(lfoButton, {});
    EXPECT_FALSE(scene.base().isMainVisible);
    EXPECT_EQ(scene.delegate->parameters.size(), 2u);
}

TEST(PanelTouches, PressKeepsTheStartValueOfTheHeldControl) {
    struct Case {
        const char* name;
        CGPoint at;
        std::function<void(QuoltBrinPhaserViewBase&)> set;
        CGFloat saved;
        // Member pointer to the held flag that this press must set and the cancel must clear.
        bool QuoltBrinPhaserViewBase::*flag;
    } cases[] = {
        {"knob", {250, 240}, [](auto& b) { b.valueDelay = 0.4; }, 0.4, &QuoltBrinPhaserViewBase::isKnobDelayActive},
        {"box without controller",
         {200, 250},
         [](auto& b) { b.controllerStages = -1; },
         -1.0 / 127,
         &QuoltBrinPhaserViewBase::isControllerDelayActive},
        {"box at 0",
         {200, 250},
         [](auto& b) { b.controllerStages = 0; },
         0,
         &QuoltBrinPhaserViewBase::isControllerDelayActive},
        {"box at 127",
         {78, 120},
         [](auto& b) { b.controllerLP = 127; },
         1,
         &QuoltBrinPhaserViewBase::isControllerLPActive},
        {"low handle", {handleX(0.3), 120}, [](auto&) {}, 0.3, &QuoltBrinPhaserViewBase::isHandleLeftActive},
        {"range", {handleX(0.45), 120}, [](auto&) {}, 0.3, &QuoltBrinPhaserViewBase::isRangeActive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelScene scene;
        scene.base().valueSplitLP = 0.3;
        scene.base().valueSplitHP = 0.6;
        c.set(scene.base());
        scene.draw();
        scene.press(c.at);
        EXPECT_DOUBLE_EQ(scene.panel->savedValue(), c.saved);
        EXPECT_TRUE(scene.base().*c.flag);
        EXPECT_EQ(scene.panel->savedValue2(), std::string(c.name) == "range" ? 0.6 : 0.0);
        scene.cancel(c.at);
        EXPECT_FALSE(scene.base().*c.flag);
        EXPECT_FALSE(scene.base().isHandleLeftActive || scene.base().isHandleRightActive);
        EXPECT_FALSE(scene.controller->touchesLocked);
        EXPECT_EQ(scene.events, (std::vector<uint64_t>{kDown, kCancel}));
        EXPECT_TRUE(scene.delegate->parameters.empty());
    }
}

// With neither controller nor delegate, a drag sends no events and leaves the knob not held. With
// a controller but no delegate, the drag still sets the panel's own value and only touchUpInside
// is sent.
TEST(PanelTouches, WithoutControllerOrDelegateTouchesDoLittle) {
    PanelScene unlinked({1024, 400}, false);
    unlinked.draw();
    unlinked.drag({250, 240}, {{350, 240}});
    unlinked.cancel({250, 240});
    EXPECT_TRUE(unlinked.events.empty());
    EXPECT_FALSE(unlinked.base().isKnobDelayActive);

    PanelScene noDelegate;
    noDelegate.panel->delegate.reset();
    noDelegate.draw();
    noDelegate.drag({250, 240}, {{350, 240}});
    EXPECT_EQ(noDelegate.base().valueDelay, 1.0);
    EXPECT_EQ(noDelegate.events, (std::vector<uint64_t>{kUpInside}));
}

// Each move applies the whole offset from the press point, not the step since the last move. Right
// or up by 100 design units adds 0.5, and the two directions add together before clamping to 0…1:
// 0.2 + 1.0 becomes 1. The release repeats the last report.
TEST(PanelDrag, KnobsAndControllerBoxesFollowTheWholeMovementSincePress) {
    struct Case {
        const char* name;
        CGPoint from;
        std::vector<CGPoint> path;  // moves; the release repeats the last
        std::function<void(QuoltBrinPhaserViewBase&)> set;
        Reports reports;
    } cases[] = {
        {"right", {250, 240}, {{350, 240}}, [](auto& b) { b.valueDelay = 0.2; }, {{8, 0.7f}, {8, 0.7f}}},
        {"up", {250, 240}, {{250, 140}}, [](auto& b) { b.valueDelay = 0.2; }, {{8, 0.7f}, {8, 0.7f}}},
        {"right and up", {250, 240}, {{350, 140}}, [](auto& b) { b.valueDelay = 0.2; }, {{8, 1.0f}, {8, 1.0f}}},
        {"left and down", {250, 240}, {{150, 340}}, [](auto& b) { b.valueDelay = 0.2; }, {{8, 0.0f}, {8, 0.0f}}},
        {"clamped at 1", {250, 240}, {{350, 240}}, [](auto& b) { b.valueDelay = 0.9; }, {{8, 1.0f}, {8, 1.0f}}},
        {"two moves",
         {250, 240},
         {{300, 240}, {350, 240}},
         [](auto& b) { b.valueDelay = 0.2; },
         {{8, 0.45f}, {8, 0.7f}, {8, 0.7f}}},
        {"tap on a knob", {250, 240}, {}, [](auto& b) { b.valueDelay = 0.2; }, {{8, 0.2f}}},
        {"dry/wet", {900, 250}, {{900, 200}}, [](auto& b) { b.valueDryWet = 0.5; }, {{16, 0.75f}, {16, 0.75f}}},
        {"controller box",
         {200, 250},
         {{220, 250}},
         [](auto& b) { b.controllerStages = 64; },
         {{20, 76.0f}, {20, 76.0f}}},
        {"unassigned box, tapped", {200, 250}, {}, [](auto& b) { b.controllerStages = -1; }, {{20, 0.0f}}},
        // The change is limited to 1, so from -1/127 one drag ends at 126.
        {"unassigned box, far right",
         {200, 250},
         {{800, 250}},
         [](auto& b) { b.controllerStages = -1; },
         {{20, 126.0f}, {20, 126.0f}}},
        {"assigned box, far right",
         {200, 250},
         {{800, 250}},
         [](auto& b) { b.controllerStages = 3; },
         {{20, 127.0f}, {20, 127.0f}}},
        {"dry/wet box", {850, 290}, {{850, 190}}, [](auto& b) { b.controllerDryWet = 10; }, {{28, 73.0f}, {28, 73.0f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelScene scene;
        c.set(scene.base());
        scene.draw();
        scene.drag(c.from, c.path);
        expectReports(scene.delegate->parameters, c.reports);
        std::vector<uint64_t> events{kDown};
        // There is one valueChanged per move plus one from the release, so a tap still sends one.
        events.insert(events.end(), c.path.size() + 1, kChanged);
        events.push_back(kUpInside);
        EXPECT_EQ(scene.events, events);
    }
}

// Movement is measured in design units, so a move of 100 × s view points at view scale s always
// adds 0.5.
TEST(PanelDrag, TheSameMovementGivesTheSameChangeAtEveryViewSize) {
    for (CGFloat s : {0.5, 1.0, 2.0}) {
        SCOPED_TRACE(s);
        PanelScene scene({1024 * s, 400 * s});
        scene.base().valueDelay = 0.2;
        scene.draw();
        scene.drag({250 * s, 240 * s}, {{350 * s, 240 * s}});
        EXPECT_NEAR(scene.base().valueDelay, 0.7, 1e-6);
    }
}

// Each handle stays at least 0.06 from the other: the high handle dragged left from 0.6 stops at
// 0.3 + 0.06 = 0.36. A value that repeats is reported only once here. A 200-unit range drag
// changes nothing and reports nothing.
TEST(PanelDrag, CrossoversKeepTheirGap) {
    struct Case {
        const char* name;
        CGFloat lp, hp;
        CGPoint from;
        std::vector<CGFloat> moves;  // horizontal, design units from the press
        Reports reports;
        CGFloat lpAfter, hpAfter;
    } cases[] = {
        {"low handle", 0.3, 0.5, {handleX(0.3), 120}, {140, 200}, {{5, 0.44f}}, 0.44, 0.5},
        {"high handle", 0.3, 0.6, {handleX(0.6), 120}, {-240, -260}, {{6, 0.36f}}, 0.3, 0.36},
        {"range", 0.3, 0.5, {420, 120}, {30}, {{5, 0.33f}, {6, 0.53f}, {5, 0.33f}, {6, 0.53f}}, 0.33, 0.53},
        {"range too far", 0.3, 0.5, {420, 120}, {200}, {}, 0.3, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelScene scene;
        scene.base().valueSplitLP = c.lp;
        scene.base().valueSplitHP = c.hp;
        scene.draw();
        scene.press(c.from);
        for (CGFloat dx : c.moves) scene.move({c.from.x + dx, c.from.y});
        scene.release({c.from.x + c.moves.back(), c.from.y});
        expectReports(scene.delegate->parameters, c.reports);
        EXPECT_NEAR(scene.base().valueSplitLP, c.lpAfter, 1e-6);
        EXPECT_NEAR(scene.base().valueSplitHP, c.hpAfter, 1e-6);
        // valueChanged is still sent once per move and once at the release, even when the value
        // does not change.
        EXPECT_EQ(std::count(scene.events.begin(), scene.events.end(), kChanged), long(c.moves.size() + 1));
    }
}

// Dragging the range right stops HP exactly at 1 and LP near 0.95, but never above it. Returning
// to the press point restores both values exactly, because each move is applied to the values
// saved at the press.
TEST(PanelDrag, RangeStopsEachHandleAtItsLimitAndReturns) {
    PanelScene scene;
    scene.base().valueSplitLP = 0.8;
    scene.base().valueSplitHP = 0.96;
    scene.draw();
    const CGPoint from{850, 120};
    scene.press(from);
    CGFloat highest = 0, lowest = 0;
    for (int dx = 5; dx <= 300; dx += 5) {
        scene.move({from.x + dx, from.y});
        highest = std::max(highest, scene.base().valueSplitHP);
        lowest = std::max(lowest, scene.base().valueSplitLP);
    }
    EXPECT_EQ(highest, 1.0);
    EXPECT_NEAR(lowest, 0.95, 0.0051);
    EXPECT_LE(lowest, 0.95);
    for (int dx = 300; dx >= 0; dx -= 5) scene.move({from.x + dx, from.y});
    scene.release(from);
    EXPECT_NEAR(scene.base().valueSplitLP, 0.8, 1e-6);
    EXPECT_NEAR(scene.base().valueSplitHP, 0.96, 1e-6);
}

// The caption, display and presets points are pressed in turn. After a press on any of them, each
// move requests exactly one redraw and sends valueChanged, but no parameter report.
TEST(PanelDrag, ButtonsAndCaptionsOnlyRedrawWhileMoving) {
    for (CGPoint at : {CGPoint{100, 60}, CGPoint{200, 330}, CGPoint{930, 60}}) {
        PanelScene scene;
        scene.draw();
        scene.press(at);
        const auto redraws = scene.panel->needsDisplayCount();
        scene.move({at.x + 50, at.y - 50});
        EXPECT_EQ(scene.panel->needsDisplayCount(), redraws + 1);
        EXPECT_EQ(scene.events, (std::vector<uint64_t>{kDown, kChanged}));
        EXPECT_TRUE(scene.delegate->parameters.empty());
    }
}
