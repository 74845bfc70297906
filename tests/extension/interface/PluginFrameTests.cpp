/*
 * Tests how PluginFrameEx draws its frame. It fills a rounded rectangle inset two points from the
 * drawn rect in a grey taken from `contrast`, and never uses mainColor. drawFrame pushes a fresh
 * transparent bitmap as the current context, draws, pops it and returns it, so unpainted pixels
 * read alpha 0.
 */
#include <gtest/gtest.h>

#include "coregraphics/CGBitmapContext.h"
#include "extension/interface/PluginFrameEx.h"

namespace {

// The frame drawn as its view draws it, into a transparent bitmap.
std::unique_ptr<CGBitmapContext> drawFrame(PluginFrameEx& frame, CGRect rect, int width, int height) {
    auto bitmap = std::make_unique<CGBitmapContext>(width, height);
    UIGraphicsPushContext(bitmap.get());
    frame.draw(rect);
    UIGraphicsPopContext();
    return bitmap;
}

}  // namespace

// Grey is contrast × 255 rounded: 0.5 gives 127.5, which becomes 128. The margin point lies one
// point in from the edge, inside the two-point inset, so it stays transparent. The corner point
// (2.5, 2.5) sits where the rounding cuts in, so it is less than half covered. The "moved" case
// shifts every point by the origin (10, 20).
TEST(PluginFrame, FillsARoundedRectangleTwoPointsInsideInTheContrastGrey) {
    struct Case {
        const char* name;
        float contrast;  // negative: the initial value
        CGRect rect;
        int grey;
        CGPoint inside, margin, corner;
    } cases[] = {
        {"initial", -1, CGRectMake(0, 0, 300, 200), 38, {150, 100}, {1, 100}, {2.5, 2.5}},
        {"half", 0.5f, CGRectMake(0, 0, 300, 200), 128, {2.5, 100}, {299, 100}, {297.5, 197.5}},
        {"black", 0, CGRectMake(0, 0, 300, 200), 0, {150, 2.5}, {150, 1}, {2.5, 197.5}},
        {"white", 1, CGRectMake(0, 0, 300, 200), 255, {150, 197.5}, {150, 199}, {297.5, 2.5}},
        {"moved", 0.5f, CGRectMake(10, 20, 300, 200), 128, {12.5, 22.5 + 10}, {11, 100}, {12.5, 22.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginFrameEx frame(CGRectMake(0, 0, 300, 200));
        // A negative contrast leaves the frame's initial value, which draws grey 38.
        if (c.contrast >= 0) frame.contrast = c.contrast;
        // A red mainColor would break the equal channel checks if the fill used it.
        frame.mainColor = UIColor::redColor();  // never drawn
        auto bitmap = drawFrame(frame, c.rect, 320, 230);
        const CGPixel in = bitmap->pixelAt(int(c.inside.x), int(c.inside.y));
        // A tolerance of 1 absorbs rounding of the fractional grey.
        EXPECT_NEAR(in.red, c.grey, 1);
        EXPECT_EQ(in.red, in.green);
        EXPECT_EQ(in.red, in.blue);
        EXPECT_EQ(in.alpha, 255);
        EXPECT_EQ(bitmap->pixelAt(int(c.margin.x), int(c.margin.y)).alpha, 0);
        EXPECT_LT(bitmap->pixelAt(int(c.corner.x), int(c.corner.y)).alpha, 128);
    }
}

// Contrast is read at draw time: the earlier bitmap keeps 38 and only the next drawing shows 255.
TEST(PluginFrame, AContrastChangeShowsOnlyAtTheNextDrawing) {
    PluginFrameEx frame(CGRectMake(0, 0, 100, 100));
    auto before = drawFrame(frame, frame.bounds(), 100, 100);
    frame.contrast = 1;
    EXPECT_NEAR(before->pixelAt(50, 50).red, 38, 1);
    EXPECT_EQ(drawFrame(frame, frame.bounds(), 100, 100)->pixelAt(50, 50).red, 255);
}

// A zero-width rect paints no pixel.
TEST(PluginFrame, AnEmptyFrameDrawsNothing) {
    PluginFrameEx frame;
    auto bitmap = drawFrame(frame, CGRectMake(0, 0, 0, 50), 10, 60);
    EXPECT_EQ(bitmap->pixelAt(1, 10).alpha, 0);
}
