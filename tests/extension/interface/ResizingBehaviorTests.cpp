/*
 * Tests resizingApply, which maps a design rect into a target rect by behavior and writes the
 * scale it applied through the out parameter. It also covers the raw value conversion, and the way
 * QuoltBrinPhaserViewBase keeps the last recorded scale and the origin and scale of its main
 * drawing.
 */
#include <gtest/gtest.h>

#include "PanelTestSupport.h"
#include "extension/interface/PluginFrameEx.h"
#include "extension/interface/ResizingBehavior.h"

namespace {

void expectRect(CGRect actual, CGRect expected) {
    EXPECT_DOUBLE_EQ(actual.origin.x, expected.origin.x);
    EXPECT_DOUBLE_EQ(actual.origin.y, expected.origin.y);
    EXPECT_DOUBLE_EQ(actual.size.width, expected.size.width);
    EXPECT_DOUBLE_EQ(actual.size.height, expected.size.height);
}

}  // namespace

TEST(ResizingBehavior, MapsTheDesignAndRecordsTheAppliedScale) {
    using R = ResizingBehavior;
    // A sentinel that survives only when resizingApply records nothing: the identity case and the
    // zero target both keep it.
    const CGSize none{-7, -7};  // left in place when nothing is recorded
    struct Case {
        const char* name;
        CGRect design, target;
        R behavior;
        CGRect result;
        // Fit wide uses scales 2 and 2.5 and takes the smaller: 2048×800, centred at y = (1000 -
        // 800) / 2 = 100. Fill takes 2.5: 2560×1000 at x = (2048 - 2560) / 2 = -256. Stretch
        // records both scales, {2, 2.5}. Center keeps the size at ((2048 - 1024) / 2, (1000 - 400)
        // / 2) = (512, 300). Same size elsewhere records {1, 1} because it moves. A negative
        // design size still stretches by 2 and 2.
        CGSize recorded;
    } cases[] = {
        // clang-format off
        {"fit wide", CGRectMake(0, 0, 1024, 400), CGRectMake(0, 0, 2048, 1000), R::aspectFit, CGRectMake(0, 100, 2048, 800), {2, 2}},
        {"fill wide", CGRectMake(0, 0, 1024, 400), CGRectMake(0, 0, 2048, 1000), R::aspectFill, CGRectMake(-256, 0, 2560, 1000), {2.5, 2.5}},
        {"stretch", CGRectMake(0, 0, 1024, 400), CGRectMake(0, 0, 2048, 1000), R::stretch, CGRectMake(0, 0, 2048, 1000), {2, 2.5}},
        {"center", CGRectMake(0, 0, 1024, 400), CGRectMake(0, 0, 2048, 1000), R::center, CGRectMake(512, 300, 1024, 400), {1, 1}},
        {"fit small", CGRectMake(0, 0, 1024, 400), CGRectMake(0, 0, 512, 300), R::aspectFit, CGRectMake(0, 50, 512, 200), {0.5, 0.5}},
        {"center larger than target", CGRectMake(0, 0, 1024, 400), CGRectMake(0, 0, 512, 300), R::center, CGRectMake(-256, -50, 1024, 400), {1, 1}},
        {"offset target", CGRectMake(0, 0, 1024, 400), CGRectMake(10, 20, 1536, 600), R::aspectFit, CGRectMake(10, 20, 1536, 600), {1.5, 1.5}},
        {"identity", CGRectMake(0, 0, 1024, 400), CGRectMake(0, 0, 1024, 400), R::stretch, CGRectMake(0, 0, 1024, 400), none},
        // clang-format on
        {"zero target", CGRectMake(0, 0, 1024, 400), CGRectZero, R::aspectFill, CGRectMake(0, 0, 1024, 400), none},
        // clang-format off
        {"same size elsewhere", CGRectMake(0, 0, 100, 50), CGRectMake(5, 7, 100, 50), R::aspectFit, CGRectMake(5, 7, 100, 50), {1, 1}},
        {"negative design size", CGRectMake(100, 50, -100, -50), CGRectMake(0, 0, 200, 100), R::stretch, CGRectMake(0, 0, 200, 100), {2, 2}},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at the sentinel so a skipped recording is visible.
        CGSize recorded = none;
        expectRect(resizingApply(c.behavior, c.design, c.target, &recorded), c.result);
        EXPECT_EQ(recorded, c.recorded);
    }
}

TEST(ResizingBehavior, RawValuesAreExactlyZeroToThree) {
    // Raw values 0 to 3 map back to themselves, and anything else gives no behavior.
    for (NSInteger raw : {0, 1, 2, 3}) EXPECT_EQ(NSInteger(*resizingBehaviorFromRawValue(raw)), raw);
    for (NSInteger raw : {-1, 4, 100}) EXPECT_FALSE(resizingBehaviorFromRawValue(raw).has_value());
}

TEST(ResizingBehavior, ThePanelKeepsItsScaleThroughAnIdentityMapping) {
    QuoltBrinPhaserViewBase base;
    // Before any mapping the scale is {0, 0}.
    EXPECT_EQ(base.viewScale(), (CGSize{0, 0}));
    base.apply(ResizingBehavior::stretch, QuoltBrinPhaserViewBase::kDesignRect, CGRectMake(0, 0, 2048, 1000));
    EXPECT_EQ(base.viewScale(), (CGSize{2, 2.5}));
    EXPECT_EQ(base.getScalingFactor(), 2.0f);
    // An identity mapping records nothing, so the stretch's {2, 2.5} stays.
    base.apply(ResizingBehavior::aspectFit, QuoltBrinPhaserViewBase::kDesignRect, QuoltBrinPhaserViewBase::kDesignRect);
    EXPECT_EQ(base.viewScale(), (CGSize{2, 2.5}));
}

// For a 512×300 view, the scale is min(0.5, 0.75) = 0.5, the height 200 and y = (300 - 200) / 2 =
// 50. For 1200×400, the scale is 1 and x = (1200 - 1024) / 2 = 88.
TEST(ResizingBehavior, MainDrawingRecordsOriginAndScaleForEveryViewSize) {
    struct Case {
        CGSize view;
        CGPoint origin;
        CGSize scale;
    } cases[] = {
        {{1024, 400}, {0, 0}, {1, 1}},
        {{512, 300}, {0, 50}, {0.5, 0.5}},
        {{2048, 800}, {0, 0}, {2, 2}},
        {{1200, 400}, {88, 0}, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view.width);
        PanelScene scene(c.view);
        scene.draw();
        EXPECT_EQ(scene.base().viewOrigin(), c.origin);
        EXPECT_EQ(scene.base().viewScale(), c.scale);
    }
}
