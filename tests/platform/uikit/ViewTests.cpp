/*
 * Renders view trees and checks the pixels, recorded drawing operations, geometry, hit testing,
 * display flags and anchor layout they produce. DialControl draws a shadowed face, a half-alpha
 * bar in a transparency layer, an arc and a centred caption. Snapshot hosts it in a light grey
 * window at (60, 20), so a point in the dial maps to the window by adding that offset.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "uikit/UIKit.h"
#include "uikit/UIWindowDrawing.h"

namespace {

// A custom-drawn control: a rounded face with a drop shadow, a translucent value bar drawn
// in a transparency layer, and its caption centred.
class DialControl : public UIControl {
public:
    using UIControl::UIControl;
    // Scales the bar width: the default 0.5 gives 160 × 0.5 = 80 points, so each bar spans x 20 to
    // 100 in the dial's own space.
    float value = 0.5f;
    void draw(CGRect rect) override {
        CGContextRef c = UIGraphicsGetCurrentContext();
        // Saving and restoring around the face keeps the shadow on it alone; without the restore
        // the bar, arc and caption would cast shadows too.
        CGContextSaveGState(c);
        CGContextSetShadowWithColor(c, {4, 4}, 4, CGColor{0, 0, 0, 0.8});
        UIColor::colorWithRed(0.2, 0.4, 0.8, 1)->setFill();
        // For the 200 × 150 dial the inset face spans 10 to 190 across and 10 to 140 down.
        UIBezierPath::bezierPathWithRoundedRect(CGRectInset(rect, 10, 10), 12)->fill();
        CGContextRestoreGState(c);

        CGContextSaveGState(c);
        CGContextSetAlpha(c, 0.5);
        // Both rectangles are composited inside the layer first, and the layer is then blended
        // once at alpha 0.5. Where they overlap (y 70 to 80), the white covers no more than where
        // only one does.
        CGContextBeginTransparencyLayer(c, nullptr);
        UIColor::whiteColor()->setFill();
        UIBezierPath::bezierPathWithRect(CGRectMake(20, 60, 160 * value, 20))->fill();
        UIBezierPath::bezierPathWithRect(CGRectMake(20, 70, 160 * value, 20))->fill();
        CGContextEndTransparencyLayer(c);
        CGContextRestoreGState(c);

        auto arc = UIBezierPath::bezierPathWithArcCenter({100, 40}, 20, M_PI, 2 * M_PI, true);
        arc->setLineWidth(3);
        arc->setLineCapStyle(kCGLineCapRound);
        UIColor::whiteColor()->setStroke();
        arc->stroke();

        NSAttributes a;
        a.font = UIFont::fontWithName("HelveticaNeue-CondensedBlack", 14);
        a.foregroundColor = UIColor::whiteColor();
        auto style = std::make_shared<NSMutableParagraphStyle>();
        style->setAlignment(NSTextAlignmentCenter);
        a.paragraphStyle = style;
        CGRect box = CGRectMake(10, 100, 180, 30);
        // The caption's height for the box width with unbounded height, used to centre it
        // vertically: with h = 18 the text starts at 100 + (30 − 18) / 2 = 106.
        CGFloat h = NSString("DRY/WET").boundingRectWithSize({box.size.width, INFINITY}, 1, a).size.height;
        NSString("DRY/WET").drawInRect(
            CGRectMake(box.origin.x, box.origin.y + (box.size.height - h) / 2, box.size.width, h), a);
    }
};

struct Snapshot {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 200));
    std::shared_ptr<DialControl> dial = std::make_shared<DialControl>(CGRectMake(60, 20, 200, 150));
    Snapshot() {
        window->setBackgroundColor(UIColor::colorWithWhite(0.9, 1));
        window->addSubview(dial);
    }
};

// Adds a part while it is being made, before any shared pointer holds it.
class EagerView : public UIView {
public:
    // addSubview runs while make_shared is still constructing the object; the death test below
    // expects this to abort.
    EagerView() { addSubview(std::make_shared<UIView>()); }
};

}  // namespace

TEST(UIViewDrawing, ViewTreeWithCustomControlRendersToPNG) {
    Snapshot s;
    auto half = std::make_shared<UIView>(CGRectMake(0, 0, 40, 40));
    half->setBackgroundColor(UIColor::redColor());
    half->setAlpha(0.5);
    s.window->addSubview(half);
    auto hidden = std::make_shared<UIView>(CGRectMake(280, 0, 40, 40));
    hidden->setBackgroundColor(UIColor::redColor());
    hidden->setHidden(true);
    s.window->addSubview(hidden);
    EXPECT_TRUE(s.dial->needsDisplay());

    auto bitmap = UIWindowSnapshot(*s.window);
    std::filesystem::create_directories(QBP_SNAPSHOTS);
    EXPECT_TRUE(bitmap->writePNG(std::string(QBP_SNAPSHOTS) + "/dial-control.png"));
    EXPECT_FALSE(s.dial->needsDisplay());

    auto near = [](CGPixel p, int r, int g, int b, int tol = 6) {
        return std::abs(p.red - r) <= tol && std::abs(p.green - g) <= tol && std::abs(p.blue - b) <= tol;
    };
    // The face, placed by the frame: window (60 + 15, 20 + 15).
    EXPECT_TRUE(near(bitmap->pixelAt(75, 45), 51, 102, 204));
    // The shadow below and right of the face, darker than the background.
    CGPixel shadow = bitmap->pixelAt(60 + 192, 20 + 75);
    EXPECT_LT(shadow.red, 150);
    // The layer bar at half alpha over the face: one cover, though its two rectangles overlap.
    CGPixel single = bitmap->pixelAt(60 + 50, 20 + 65), overlap = bitmap->pixelAt(60 + 50, 20 + 75);
    // Half white over the face: (51 + 255) / 2 = 153, then 178 and 229.
    EXPECT_TRUE(near(single, (51 + 255) / 2, (102 + 255) / 2, (204 + 255) / 2));
    EXPECT_TRUE(near(overlap, single.red, single.green, single.blue, 2));
    // The half-transparent view over the background; the hidden one not drawn.
    EXPECT_TRUE(near(bitmap->pixelAt(10, 10), (255 + 230) / 2, 230 / 2, 230 / 2));
    EXPECT_TRUE(near(bitmap->pixelAt(300, 10), 230, 230, 230));
}

TEST(UIViewDrawing, ViewsAreDrawnThroughTheirFrameAndTransform) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 100, 100));
    auto v = std::make_shared<UIView>(CGRectMake(10, 20, 30, 40));
    window->addSubview(v);
    CGRecordingContext rec;
    UIViewDrawHierarchy(*window, rec);
    auto concat = rec.operations("concatCTM");
    ASSERT_EQ(concat.size(), 1u);
    // The only matrix concatenated is the subview's translation to its frame origin; the window
    // adds none.
    EXPECT_EQ(concat[0], "concatCTM 1 0 0 1 10 20");
    EXPECT_EQ(rec.savedStateCount(), 0u);

    v->setTransform(CGAffineTransformMakeScale(2, 2));
    // Scaling by 2 keeps the centre (25, 40): bounds 30 × 40 become 60 × 80, so the frame origin
    // moves to (25 − 30, 40 − 40) = (−5, 0).
    EXPECT_TRUE(CGRectEqualToRect(v->frame(), CGRectMake(-5, 0, 60, 80)));
    EXPECT_EQ(v->convertPointToView({0, 0}, nullptr), (CGPoint{-5, 0}));
    // Window (55, 80) minus the origin (−5, 0) is (60, 80), halved by the scale to (30, 40).
    EXPECT_EQ(v->convertPointFromView({55, 80}, window.get()), (CGPoint{30, 40}));
    // x 50 lies outside the untransformed frame (10 to 40) but inside the scaled one (−5 to 55),
    // so hit testing follows the transform.
    EXPECT_EQ(window->hitTest({50, 70}, nullptr), v.get());
    v->setHidden(true);
    EXPECT_EQ(window->hitTest({50, 70}, nullptr), window.get());
}

TEST(UIView, SetNeedsDisplayIsAFlagAndACounter) {
    auto v = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    // Read first because construction may already have counted; clearNeedsDisplay resets the flag
    // but not the count.
    uint64_t before = v->needsDisplayCount();
    v->clearNeedsDisplay();
    v->setNeedsDisplay();
    v->setNeedsDisplay();
    EXPECT_TRUE(v->needsDisplay());
    EXPECT_EQ(v->needsDisplayCount(), before + 2);
}

TEST(UIView, AnchorsPinEdgesAndCentres) {
    auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 400, 300));
    auto fill = std::make_shared<UIView>(CGRectMake(5, 5, 10, 10));
    auto centred = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    parent->addSubview(fill);
    parent->addSubview(centred);
    fill->setTranslatesAutoresizingMaskIntoConstraints(false);
    centred->setTranslatesAutoresizingMaskIntoConstraints(false);
    NSLayoutConstraint::activateConstraints({
        fill->topAnchor().constraintEqualToAnchor(parent->topAnchor()),
        fill->leadingAnchor().constraintEqualToAnchor(parent->leadingAnchor()),
        fill->bottomAnchor().constraintEqualToAnchor(parent->bottomAnchor()),
        fill->trailingAnchor().constraintEqualToAnchor(parent->trailingAnchor()),
        centred->centerXAnchor().constraintEqualToAnchor(parent->centerXAnchor()),
        centred->centerYAnchor().constraintEqualToAnchor(parent->centerYAnchor(), -10),
        centred->widthAnchor().constraintEqualToConstant(100),
        centred->heightAnchor().constraintEqualToAnchor(fill->heightAnchor(), 0.5, 0),
    });
    // fill takes the parent's 400 × 300 bounds; centred is 100 wide and 0.5 × 300 = 150 high,
    // centred on x 200 and y 150 − 10 = 140, giving origin (150, 65).
    parent->layoutIfNeeded();
    EXPECT_TRUE(CGRectEqualToRect(fill->frame(), CGRectMake(0, 0, 400, 300)));
    EXPECT_TRUE(CGRectEqualToRect(centred->frame(), CGRectMake(150, 65, 100, 150)));
    // Resizing the superview carries the constrained views along.
    parent->setFrame(CGRectMake(0, 0, 200, 100));
    // At 200 × 100, centred is 50 high at x 100 − 50 = 50 and y 50 − 10 − 25 = 15.
    parent->layoutIfNeeded();
    EXPECT_TRUE(CGRectEqualToRect(fill->frame(), CGRectMake(0, 0, 200, 100)));
    EXPECT_TRUE(CGRectEqualToRect(centred->frame(), CGRectMake(50, 15, 100, 50)));
}

TEST(UIViewDeathTest, AViewInItsConstructorCannotTakeSubviews) {
    EXPECT_DEATH(std::make_shared<EagerView>(), "not in its constructor");
}
