/*
 * Both functions lay the window out, then draw its whole view tree into a context that wraps
 * Cairo.
 */
#include "uikit/UIWindowDrawing.h"

#include <cmath>

void UIWindowDraw(UIWindow& window, cairo_t* cr, CGFloat scale) {
    window.layoutIfNeeded();
    CGBitmapContext context(cr, scale);
    UIViewDrawHierarchy(window, context);
}

std::unique_ptr<CGBitmapContext> UIWindowSnapshot(UIWindow& window, CGFloat scale) {
    window.layoutIfNeeded();
    CGRect b = window.bounds();
    // Sizes round up: a width of 100.5 gives 101.
    auto context =
        std::make_unique<CGBitmapContext>(int(std::ceil(b.size.width)), int(std::ceil(b.size.height)), scale);
    UIViewDrawHierarchy(window, *context);
    return context;
}
