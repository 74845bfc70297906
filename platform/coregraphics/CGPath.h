#pragma once
// Paths: sequences of move, line, cubic curve and close elements in user space.
//
// Arcs and ovals are stored as cubic curves (quarter circles or less), so every path is
// made of the same four elements whichever context draws it, and `contains` can test a
// point against the flattened outline.

#include <string>
#include <vector>

#include "coregraphics/CGGeometry.h"

enum class CGPathElementType { moveToPoint, addLineToPoint, addCurveToPoint, closeSubpath };

struct CGPathElement {
    CGPathElementType type;
    CGPoint points[3];  // line/move: [0]; curve: control 1, control 2, end
};

enum class CGPathFillRule { winding, evenOdd };

class CGPath {
public:
    void moveTo(CGPoint p);
    // A line from the current point; with no current point it starts the subpath there.
    void addLineTo(CGPoint p);
    void addCurveTo(CGPoint c1, CGPoint c2, CGPoint end);
    void closeSubpath();
    // A circular arc; `clockwise` means towards growing angles, which is clockwise on a
    // y-down screen. A line joins the current point to the arc's start when there is one.
    // The end angle is moved by whole turns to lie on the chosen side of the start
    // (no movement when they are equal), so an arc never covers more than one turn.
    void addArc(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise);
    void addRect(CGRect r);
    void addEllipseInRect(CGRect r);
    // A rectangle with circular corners; the radius is limited to half the shorter side.
    void addRoundedRect(CGRect r, CGFloat cornerRadius);
    void addPath(const CGPath& other);

    bool isEmpty() const { return elements_.empty(); }
    const std::vector<CGPathElement>& elements() const { return elements_; }
    bool hasCurrentPoint() const { return hasCurrent_; }
    CGPoint currentPoint() const { return current_; }
    // Control points included, as the platform's bounding box does.
    CGRect boundingBox() const;
    // The point lies inside the filled path (curves flattened finely).
    bool containsPoint(CGPoint p, CGPathFillRule rule = CGPathFillRule::winding) const;
    // The path in another space.
    CGPath applying(CGAffineTransform t) const;
    // "M x y L x y C ... Z", numbers with up to 4 decimals, for recorded operations.
    std::string description() const;

private:
    std::vector<CGPathElement> elements_;
    CGPoint current_{};
    CGPoint subpathStart_{};
    bool hasCurrent_ = false;
};

// Numbers as the recorded operations print them: up to 4 decimals, no trailing zeros.
std::string CGFormatNumber(CGFloat v);
