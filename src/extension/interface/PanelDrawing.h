#pragma once
// Drawing steps shared by the panel and its symbols. Each needs a current context and
// leaves its graphics state as it found it.

#include <string>

#include "coregraphics/CoreGraphics.h"

namespace panel_drawing {

// The current context; none is a programming error.
CGContextRef currentContext();

// Fills a path (when `fill`), then strokes it (when `stroke`) with the width; rounded caps
// and joins only when asked.
void paint(UIBezierPath& path, const UIColorPtr& fill, const UIColorPtr& stroke = nullptr, CGFloat width = 1,
           bool rounded = false);

// Text centred vertically in `rect`, clipped to it, wrapped to its width.
void label(const std::string& text, CGRect rect, const char* fontName, CGFloat size, const UIColorPtr& color,
           NSTextAlignment alignment);

// A small light-grey triangle at `anchor` pointing down or up, its outline of `width`.
struct ArrowShape {
    CGPoint tip, left, right;
};
inline constexpr ArrowShape kSmallDownArrow{{0, 2.37}, {-3.36, -1.19}, {3.36, -1.19}};
inline constexpr ArrowShape kSmallUpArrow{{0, -2.38}, {-3.36, 1.19}, {3.36, 1.19}};
void arrow(CGPoint anchor, const ArrowShape& shape, CGFloat width);

// Translates to the mapped rectangle's origin and scales by its size over the design size.
void enterDesignSpace(CGContextRef c, CGRect design, CGRect mapped);

}  // namespace panel_drawing
