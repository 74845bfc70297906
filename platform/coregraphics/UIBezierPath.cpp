/*
 * UIKit-style path object over a CGPath. The factories each allocate a fresh shared path and add
 * one shape. The drawing calls hand the path to whatever context UIGraphicsGetCurrentContext
 * returns, and they pick the fill rule from the even-odd flag.
 */
#include "coregraphics/UIBezierPath.h"

UIBezierPathPtr UIBezierPath::bezierPath() { return std::make_shared<UIBezierPath>(); }

UIBezierPathPtr UIBezierPath::bezierPathWithRect(CGRect rect) {
    auto p = bezierPath();
    p->path_.addRect(rect);
    return p;
}

UIBezierPathPtr UIBezierPath::bezierPathWithRoundedRect(CGRect rect, CGFloat cornerRadius) {
    auto p = bezierPath();
    p->path_.addRoundedRect(rect, cornerRadius);
    return p;
}

UIBezierPathPtr UIBezierPath::bezierPathWithOvalInRect(CGRect rect) {
    auto p = bezierPath();
    p->path_.addEllipseInRect(rect);
    return p;
}

UIBezierPathPtr UIBezierPath::bezierPathWithArcCenter(CGPoint center, CGFloat radius, CGFloat startAngle,
                                                      CGFloat endAngle, bool clockwise) {
    auto p = bezierPath();
    p->path_.addArc(center, radius, startAngle, endAngle, clockwise);
    return p;
}

void UIBezierPath::fill() const {
    auto c = UIGraphicsGetCurrentContext();
    // With no current context nothing is painted and no error is raised.
    if (!c) return;
    c->fillPath(path_, evenOdd_ ? CGPathFillRule::evenOdd : CGPathFillRule::winding);
}

// The path's line style applies to this stroke only, as on the platform.
void UIBezierPath::stroke() const {
    auto c = UIGraphicsGetCurrentContext();
    if (!c) return;
    // The stroke style is rebuilt from the path's own width, cap and join at each call.
    c->strokePath(path_, CGStrokeStyle{lineWidth_, lineCap_, lineJoin_, 10});
}

void UIBezierPath::addClip() const {
    if (auto c = UIGraphicsGetCurrentContext())
        c->clipToPath(path_, evenOdd_ ? CGPathFillRule::evenOdd : CGPathFillRule::winding);
}

bool UIBezierPath::containsPoint(CGPoint p) const {
    // Uses the same rule as fill and addClip, so a hit test agrees with what is painted.
    return path_.containsPoint(p, evenOdd_ ? CGPathFillRule::evenOdd : CGPathFillRule::winding);
}
