// Cost of the drawing paths a panel redraw leans on: shadowed fills (group, blur,
// composite), transparency layers and wrapped text.
#include <benchmark/benchmark.h>

#include "coregraphics/CGBitmapContext.h"
#include "coregraphics/CoreGraphics.h"

namespace {

void BM_ShadowedRoundedRect(benchmark::State& state) {
    CGBitmapContext ctx(1024, 400);
    auto path = UIBezierPath::bezierPathWithRoundedRect(CGRectMake(100, 100, 116, 104), 6);
    // Offset (6, 6) and a blur taken from the argument; 0, 9 and 27 show how the cost grows with
    // blur.
    CGContextSetShadowWithColor(&ctx, {6, 6}, CGFloat(state.range(0)), CGColor{0, 0, 0, 1});
    CGContextSetFillColorWithColor(&ctx, {0.3, 0.3, 0.3, 1});
    // The path is filled over and over into one context; only the fill is timed, not making the
    // path or the context.
    for (auto _ : state) ctx.fillPath(path->cgPath(), CGPathFillRule::winding);
}
BENCHMARK(BM_ShadowedRoundedRect)->Arg(0)->Arg(9)->Arg(27);

void BM_TransparencyLayer(benchmark::State& state) {
    CGBitmapContext ctx(1024, 400);
    // The 0.5 alpha is applied when the layer is composited at End, so the two overlapping rects
    // are blended as one group.
    CGContextSetAlpha(&ctx, 0.5);
    for (auto _ : state) {
        CGContextBeginTransparencyLayer(&ctx, nullptr);
        CGContextFillRect(&ctx, CGRectMake(10, 10, 300, 200));
        CGContextFillRect(&ctx, CGRectMake(100, 100, 300, 200));
        CGContextEndTransparencyLayer(&ctx);
    }
}
BENCHMARK(BM_TransparencyLayer);

void BM_WrappedTextMeasureAndDraw(benchmark::State& state) {
    CGBitmapContext ctx(200, 100);
    // drawInRect draws into the pushed context, so it is pushed before the loop and popped after.
    UIGraphicsPushContext(&ctx);
    NSAttributes a;
    a.font = UIFont::fontWithName("HelveticaNeue", 9);
    a.foregroundColor = UIColor::whiteColor();
    auto style = std::make_shared<NSMutableParagraphStyle>();
    style->setAlignment(NSTextAlignmentCenter);
    a.paragraphStyle = style;
    NSString text("Feedback Low Pass Cutoff");
    for (auto _ : state) {
        // Height of the text wrapped at 60 points wide with unbounded height.
        CGFloat h = text.boundingRectWithSize({60, INFINITY}, 1, a).size.height;
        // Centres the text vertically in a 14-point slot at y 80.25: with h = 11, y = 80.25 + 1.5
        // = 81.75.
        text.drawInRect(CGRectMake(43.75, 80.25 + (14 - h) / 2, 60, h), a);
    }
    UIGraphicsPopContext();
}
BENCHMARK(BM_WrappedTextMeasureAndDraw);

}  // namespace
