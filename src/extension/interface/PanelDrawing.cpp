/*
 * Small drawing helpers that work on the current UIKit graphics context: filling and stroking
 * paths, drawing vertically centred text, drawing the small grey arrows, and mapping a design
 * rectangle onto a drawn one. A missing context is treated as fatal.
 */
#include "extension/interface/PanelDrawing.h"

#include <limits>

#include "foundation/FatalError.h"

namespace panel_drawing {

CGContextRef currentContext() {
    auto c = UIGraphicsGetCurrentContext();
    if (!c) fatalError("QuoltBrinPhaserViewBase: no current graphics context");
    return c;
}

// The fill is drawn first, so the stroke lies over the fill's edge. The line width and rounded
// styles are set only when there is a stroke.
void paint(UIBezierPath& path, const UIColorPtr& fill, const UIColorPtr& stroke, CGFloat width, bool rounded) {
    if (fill) {
        fill->setFill();
        path.fill();
    }
    if (stroke) {
        stroke->setStroke();
        path.setLineWidth(width);
        if (rounded) {
            path.setLineCapStyle(kCGLineCapRound);
            path.setLineJoinStyle(kCGLineJoinRound);
        }
        path.stroke();
    }
}

void label(const std::string& text, CGRect rect, const char* fontName, CGFloat size, const UIColorPtr& color,
           NSTextAlignment alignment) {
    auto style = std::make_shared<NSMutableParagraphStyle>();
    style->setAlignment(alignment);
    const NSAttributes attributes{UIFont::fontWithName(fontName, size), color, style};
    const NSString string(text);
    // Measures the text's wrapped height at the rectangle's width with unbounded height, then
    // offsets it so its middle meets the rectangle's middle. Example: a rect 40 high with text 20
    // high is drawn 10 below its top. Taller text gets a negative offset and is cut by the clip.
    const CGFloat height = string
                               .boundingRectWithSize({rect.size.width, std::numeric_limits<CGFloat>::infinity()},
                                                     NSStringDrawingUsesLineFragmentOrigin, attributes)
                               .size.height;
    auto c = currentContext();
    CGContextSaveGState(c);
    CGContextClipToRect(c, rect);
    string.drawInRect(CGRectMake(CGRectGetMinX(rect), CGRectGetMinY(rect) + (CGRectGetHeight(rect) - height) / 2,
                                 CGRectGetWidth(rect), height),
                      attributes);
    CGContextRestoreGState(c);
}

void arrow(CGPoint anchor, const ArrowShape& shape, CGFloat width) {
    auto c = currentContext();
    CGContextSaveGState(c);
    // Moving the origin to the anchor lets the shape's points stay relative to it.
    CGContextTranslateCTM(c, anchor.x, anchor.y);
    auto path = UIBezierPath::bezierPath();
    path->moveToPoint(shape.tip);
    path->addLineToPoint(shape.left);
    path->addLineToPoint(shape.right);
    path->closePath();
    const auto grey = UIColor::lightGrayColor();
    paint(*path, grey, grey, width, true);
    CGContextRestoreGState(c);
}

void enterDesignSpace(CGContextRef c, CGRect design, CGRect mapped) {
    CGContextTranslateCTM(c, CGRectGetMinX(mapped), CGRectGetMinY(mapped));
    // Example: a design 1024 wide mapped onto 512 scales x by 0.5. This function changes the CTM
    // of `c` without saving its state.
    CGContextScaleCTM(c, CGRectGetWidth(mapped) / CGRectGetWidth(design),
                      CGRectGetHeight(mapped) / CGRectGetHeight(design));
}

}  // namespace panel_drawing
