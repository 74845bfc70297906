#pragma once
// UIKit paths: a CGPath with its own line style (width 1, butt cap, miter join by default),
// filled non-zero and stroked in the current context.

#include <memory>

#include "coregraphics/CGContext.h"

class UIBezierPath;
using UIBezierPathPtr = std::shared_ptr<UIBezierPath>;

class UIBezierPath {
public:
    UIBezierPath() = default;
    static UIBezierPathPtr bezierPath();
    static UIBezierPathPtr bezierPathWithRect(CGRect rect);
    static UIBezierPathPtr bezierPathWithRoundedRect(CGRect rect, CGFloat cornerRadius);
    static UIBezierPathPtr bezierPathWithOvalInRect(CGRect rect);
    // `clockwise` runs towards growing angles: clockwise on the y-down screen.
    static UIBezierPathPtr bezierPathWithArcCenter(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle,
                                                   bool clockwise);

    void moveToPoint(CGPoint p) { path_.moveTo(p); }
    void addLineToPoint(CGPoint p) { path_.addLineTo(p); }
    void addCurveToPoint(CGPoint end, CGPoint c1, CGPoint c2) { path_.addCurveTo(c1, c2, end); }
    void addArcWithCenter(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise) {
        path_.addArc(center, radius, startAngle, endAngle, clockwise);
    }
    void closePath() { path_.closeSubpath(); }
    void appendPath(const UIBezierPath& other) { path_.addPath(other.path_); }
    void removeAllPoints() { path_ = CGPath{}; }
    void applyTransform(CGAffineTransform t) { path_ = path_.applying(t); }

    CGFloat lineWidth() const { return lineWidth_; }
    void setLineWidth(CGFloat w) { lineWidth_ = w; }
    CGLineCap lineCapStyle() const { return lineCap_; }
    void setLineCapStyle(CGLineCap cap) { lineCap_ = cap; }
    CGLineJoin lineJoinStyle() const { return lineJoin_; }
    void setLineJoinStyle(CGLineJoin join) { lineJoin_ = join; }
    bool usesEvenOddFillRule() const { return evenOdd_; }
    void setUsesEvenOddFillRule(bool v) { evenOdd_ = v; }

    // Paint in the current context with its fill or stroke colour; nothing without one.
    void fill() const;
    void stroke() const;
    // Intersects the current context's clip with the path.
    void addClip() const;
    // In path coordinates, by the path's fill rule.
    bool containsPoint(CGPoint p) const;
    CGRect bounds() const { return path_.boundingBox(); }
    bool isEmpty() const { return path_.isEmpty(); }
    CGPoint currentPoint() const { return path_.currentPoint(); }
    const CGPath& cgPath() const { return path_; }

private:
    CGPath path_;
    CGFloat lineWidth_ = 1;
    CGLineCap lineCap_ = kCGLineCapButt;
    CGLineJoin lineJoin_ = kCGLineJoinMiter;
    bool evenOdd_ = false;
};
