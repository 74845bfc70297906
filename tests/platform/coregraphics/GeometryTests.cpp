/*
 * Checks the rect helpers, affine transforms and UIBezierPath hit-testing and arcs against worked
 * values on a y-down screen, reading paths back through containsPoint, bounds, currentPoint and
 * their element lists.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "coregraphics/CGGeometry.h"
#include "coregraphics/CGPath.h"
#include "coregraphics/UIBezierPath.h"

TEST(CGGeometry, RectFunctionsWorkOnTheStandardizedRect) {
    // Width -4 and height -6 from origin (10,20) standardize to origin (6,14) and size 4x6, so
    // MaxY is 14 + 6 = 20.
    CGRect negative = CGRectMake(10, 20, -4, -6);
    EXPECT_TRUE(CGRectEqualToRect(CGRectStandardize(negative), CGRectMake(6, 14, 4, 6)));
    // Equality compares standardized rects, so the raw negative rect matches its positive form.
    EXPECT_TRUE(CGRectEqualToRect(negative, CGRectMake(6, 14, 4, 6)));
    EXPECT_FALSE(CGRectEqualToRect(negative, CGRectMake(6, 14, 4, 7)));
    EXPECT_EQ(CGRectGetWidth(negative), 4);
    EXPECT_EQ(CGRectGetHeight(negative), 6);
    EXPECT_EQ(CGRectGetMinX(negative), 6);
    EXPECT_EQ(CGRectGetMaxY(negative), 20);
    EXPECT_TRUE(CGRectEqualToRect(CGRectInset(CGRectMake(0, 0, 100, 50), 10, 5), CGRectMake(10, 5, 80, 40)));
    // The inset applies to the standardized rect: (6,14,4,6) inset by 1 on each side gives
    // (7,15,2,4).
    EXPECT_TRUE(CGRectEqualToRect(CGRectInset(negative, 1, 1), CGRectMake(7, 15, 2, 4)));
    // Insetting a 4-wide rect by 3 per side would leave width -2; the result is expected to equal
    // CGRectZero.
    EXPECT_TRUE(CGRectEqualToRect(CGRectInset(CGRectMake(0, 0, 4, 4), 3, 0), CGRectZero));
    EXPECT_TRUE(CGRectEqualToRect(CGRectZero, CGRectMake(0, 0, 0, 0)));
}

// Minimum edges are inside and maximum edges outside, so (0,0) is contained but (10,5) and (5,10)
// are not.
TEST(CGGeometry, ContainsIsHalfOpen) {
    struct Case {
        CGPoint p;
        bool inside;
    } cases[] = {{{0, 0}, true},   {{9.999, 9.999}, true}, {{10, 5}, false},
                 {{5, 10}, false}, {{-0.001, 5}, false},   {{5, 5}, true}};
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        EXPECT_EQ(CGRectContainsPoint(CGRectMake(0, 0, 10, 10), c.p), c.inside);
        // The same square written with negative size from its far corner must give identical
        // answers.
        EXPECT_EQ(CGRectContainsPoint(CGRectMake(10, 10, -10, -10), c.p), c.inside);
    }
}

TEST(CGGeometry, PositiveRotationTurnsClockwiseOnScreen) {
    CGPoint p = CGPointApplyAffineTransform({1, 0}, CGAffineTransformMakeRotation(M_PI / 2));
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, 1, 1e-12);  // right turns to down
    // The scale applies before the translation: (1,1) scales to (2,3), then moves by (10,20) to
    // (12,23).
    auto t = CGAffineTransformScale(CGAffineTransformMakeTranslation(10, 20), 2, 3);
    CGPoint q = CGPointApplyAffineTransform({1, 1}, t);
    EXPECT_EQ(q.x, 12);
    EXPECT_EQ(q.y, 23);
    CGPoint back = CGPointApplyAffineTransform(q, CGAffineTransformInvert(t));
    EXPECT_NEAR(back.x, 1, 1e-12);
    EXPECT_NEAR(back.y, 1, 1e-12);
}

TEST(UIBezierPath, ContainsInPathCoordinatesWithNonZeroFill) {
    auto rect = UIBezierPath::bezierPathWithRect(CGRectMake(10, 10, 20, 20));
    EXPECT_TRUE(rect->containsPoint({15, 15}));
    EXPECT_FALSE(rect->containsPoint({5, 15}));
    auto oval = UIBezierPath::bezierPathWithOvalInRect(CGRectMake(0, 0, 100, 100));
    EXPECT_TRUE(oval->containsPoint({50, 50}));
    EXPECT_FALSE(oval->containsPoint({5, 5}));  // outside the circle, inside its box
    auto rounded = UIBezierPath::bezierPathWithRoundedRect(CGRectMake(0, 0, 100, 100), 30);
    // With corner radius 30 the point (2,2) falls in the cut-off corner, while (50,2) lies under
    // the straight top edge.
    EXPECT_FALSE(rounded->containsPoint({2, 2}));
    EXPECT_TRUE(rounded->containsPoint({50, 2}));
    // Two nested squares wound the same way: non-zero fills the hole, even-odd does not.
    auto nested = UIBezierPath::bezierPath();
    nested->appendPath(*UIBezierPath::bezierPathWithRect(CGRectMake(0, 0, 100, 100)));
    nested->appendPath(*UIBezierPath::bezierPathWithRect(CGRectMake(25, 25, 50, 50)));
    EXPECT_TRUE(nested->containsPoint({50, 50}));
    nested->setUsesEvenOddFillRule(true);
    EXPECT_FALSE(nested->containsPoint({50, 50}));
    // A new path is expected to stroke with width 1, butt caps and miter joins.
    EXPECT_EQ(nested->lineWidth(), 1);
    EXPECT_EQ(nested->lineCapStyle(), kCGLineCapButt);
    EXPECT_EQ(nested->lineJoinStyle(), kCGLineJoinMiter);
}

TEST(UIBezierPath, ArcFollowsItsClockwiseFlag) {
    // Clockwise from 0 to 90 degrees passes below the centre on a y-down screen.
    auto cw = UIBezierPath::bezierPathWithArcCenter({0, 0}, 10, 0, M_PI / 2, true);
    // The quarter arc runs from (10,0) down to (0,10), so its bounds span y 0 to 10.
    CGRect b = cw->bounds();
    EXPECT_NEAR(CGRectGetMinY(b), 0, 1e-9);
    EXPECT_NEAR(CGRectGetMaxY(b), 10, 1e-9);
    // Counter-clockwise between the same angles goes the long way, over the top.
    auto ccw = UIBezierPath::bezierPathWithArcCenter({0, 0}, 10, 0, M_PI / 2, false);
    EXPECT_LT(CGRectGetMinY(ccw->bounds()), -9);
    EXPECT_LT(CGRectGetMinX(ccw->bounds()), -9);
    // Equal angles give no sweep; an end one turn behind also gives none.
    auto none = UIBezierPath::bezierPathWithArcCenter({0, 0}, 34, M_PI / 4, M_PI / 4 - 2 * M_PI, true);
    CGPoint end = none->currentPoint();
    EXPECT_NEAR(end.x, 34 * std::cos(M_PI / 4), 1e-9);
    EXPECT_NEAR(end.y, 34 * std::sin(M_PI / 4), 1e-9);
    EXPECT_EQ(none->cgPath().elements().size(), 2u);  // move and one degenerate curve
}
