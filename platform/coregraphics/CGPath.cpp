/*
 * Builds paths as a flat list of move, line, cubic and close elements. It tracks the current point
 * and the start of the open subpath, so each builder continues from where the last one ended.
 * Arcs, ellipses and rounded rects all reduce to moveTo, addLineTo, addCurveTo and closeSubpath.
 * As a result, the readers (bounding box, point test, transform and text description) only ever
 * handle those four element types. CGFormatNumber gives the number format that description uses.
 */
#include "coregraphics/CGPath.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr CGFloat kPi = 3.14159265358979323846;
}

std::string CGFormatNumber(CGFloat v) {
    // Values that would print as 0.0000 become a plain zero first, so -0.00001 prints as "0"
    // rather than "-0".
    if (std::fabs(v) < 5e-5) v = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    // Trailing zeros and then a bare point are dropped: 2.5 gives "2.5000" then "2.5", and 3 gives
    // "3.0000", "3.", then "3".
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

void CGPath::moveTo(CGPoint p) {
    elements_.push_back({CGPathElementType::moveToPoint, {p}});
    // Both the current point and the subpath start move here; closeSubpath and containsPoint go
    // back to subpathStart_.
    current_ = subpathStart_ = p;
    hasCurrent_ = true;
}

void CGPath::addLineTo(CGPoint p) {
    if (!hasCurrent_) {
        moveTo(p);
        return;
    }
    elements_.push_back({CGPathElementType::addLineToPoint, {p}});
    current_ = p;
}

void CGPath::addCurveTo(CGPoint c1, CGPoint c2, CGPoint end) {
    // With no current point, the first control point becomes the start of a new subpath.
    if (!hasCurrent_) moveTo(c1);
    elements_.push_back({CGPathElementType::addCurveToPoint, {c1, c2, end}});
    current_ = end;
}

void CGPath::closeSubpath() {
    // A close before any move records nothing.
    if (!hasCurrent_) return;
    elements_.push_back({CGPathElementType::closeSubpath, {}});
    current_ = subpathStart_;
}

void CGPath::addArc(CGPoint c, CGFloat r, CGFloat a0, CGFloat a1, bool clockwise) {
    // Example: clockwise from 0 to -π/2 moves the end to 3π/2, a sweep of three quarter turns; an
    // end more than a turn away is cut to exactly one turn.
    if (clockwise) {
        while (a1 < a0) a1 += 2 * kPi;
        if (a1 - a0 > 2 * kPi) a1 = a0 + 2 * kPi;
    } else {
        while (a1 > a0) a1 -= 2 * kPi;
        if (a0 - a1 > 2 * kPi) a1 = a0 - 2 * kPi;
    }
    CGPoint start{c.x + r * std::cos(a0), c.y + r * std::sin(a0)};
    // When the current point is already the arc's start, as in addRoundedRect, this line has zero
    // length.
    if (hasCurrent_) addLineTo(start);
    else moveTo(start);
    CGFloat sweep = a1 - a0;
    // One curve per quarter turn or part of one, so a sweep of 3π/2 gives 3. The 1e-9 keeps a
    // sweep of exactly π/2 at one segment despite rounding, and a zero sweep still gives one curve
    // of zero length.
    int segments = std::max(1, int(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)));
    CGFloat step = sweep / segments;
    // Cubic approximation of a circular arc of angle `step`.
    CGFloat k = 4.0 / 3.0 * std::tan(step / 4);
    CGFloat a = a0;
    for (int i = 0; i < segments; ++i) {
        CGFloat b = a + step;
        CGPoint p0{c.x + r * std::cos(a), c.y + r * std::sin(a)};
        CGPoint p3{c.x + r * std::cos(b), c.y + r * std::sin(b)};
        // The control points lie along the tangents at each end, k·r away, and (−sin a, cos a) is
        // the tangent for growing angles. A negative step makes k negative, so counter-clockwise
        // arcs point the other way; for a step of π/2, k is about 0.5523.
        CGPoint c1{p0.x - k * r * std::sin(a), p0.y + k * r * std::cos(a)};
        CGPoint c2{p3.x + k * r * std::sin(b), p3.y - k * r * std::cos(b)};
        addCurveTo(c1, c2, p3);
        a = b;
    }
}

void CGPath::addRect(CGRect r) {
    // The origin corner is used without standardizing, so a negative width or height traces the
    // rectangle the other way round and flips the sign of its winding contribution.
    moveTo(r.origin);
    addLineTo({r.origin.x + r.size.width, r.origin.y});
    addLineTo({r.origin.x + r.size.width, r.origin.y + r.size.height});
    addLineTo({r.origin.x, r.origin.y + r.size.height});
    closeSubpath();
}

void CGPath::addEllipseInRect(CGRect r) {
    r = CGRectStandardize(r);
    CGFloat rx = r.size.width / 2, ry = r.size.height / 2;
    CGFloat cx = r.origin.x + rx, cy = r.origin.y + ry;
    constexpr CGFloat k = 0.5522847498307936;  // 4/3·(√2 − 1)
    // Starts at the rightmost point and runs through the bottom (y grows down), left and top, one
    // cubic per quarter.
    moveTo({cx + rx, cy});
    addCurveTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    addCurveTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    addCurveTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    addCurveTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    closeSubpath();
}

void CGPath::addRoundedRect(CGRect r, CGFloat radius) {
    r = CGRectStandardize(r);
    // Example: a 20 by 10 rect with radius 8 gets radius 5; a negative radius becomes 0 and gives
    // a plain rectangle.
    radius = std::max<CGFloat>(0, std::min({radius, r.size.width / 2, r.size.height / 2}));
    if (radius == 0) {
        addRect(r);
        return;
    }
    CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    moveTo({x0 + radius, y0});
    addLineTo({x1 - radius, y0});
    // Each corner is a clockwise quarter arc starting where the preceding straight edge ends; this
    // one turns from the top edge down to the right edge.
    addArc({x1 - radius, y0 + radius}, radius, -kPi / 2, 0, true);
    addLineTo({x1, y1 - radius});
    addArc({x1 - radius, y1 - radius}, radius, 0, kPi / 2, true);
    addLineTo({x0 + radius, y1});
    addArc({x0 + radius, y1 - radius}, radius, kPi / 2, kPi, true);
    addLineTo({x0, y0 + radius});
    addArc({x0 + radius, y0 + radius}, radius, kPi, 3 * kPi / 2, true);
    closeSubpath();
}

void CGPath::addPath(const CGPath& other) {
    // Elements are appended as they are. The current point becomes the other path's only when it
    // has one; otherwise this path's stays.
    for (auto& e : other.elements_) elements_.push_back(e);
    if (other.hasCurrent_) {
        current_ = other.current_;
        subpathStart_ = other.subpathStart_;
        hasCurrent_ = true;
    }
}

CGRect CGPath::boundingBox() const {
    bool any = false;
    CGFloat x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (auto& e : elements_) {
        // Only the points an element uses are read: three for a curve, none for a close, one
        // otherwise.
        int n = e.type == CGPathElementType::addCurveToPoint ? 3 : e.type == CGPathElementType::closeSubpath ? 0 : 1;
        for (int i = 0; i < n; ++i) {
            CGPoint p = e.points[i];
            if (!any) {
                x0 = x1 = p.x, y0 = y1 = p.y;
                any = true;
            }
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
    }
    // A path with no points gives CGRectZero.
    return any ? CGRectMake(x0, y0, x1 - x0, y1 - y0) : CGRectZero;
}

bool CGPath::containsPoint(CGPoint p, CGPathFillRule rule) const {
    int winding = 0;
    CGPoint cur{}, start{};
    // Counts crossings of the point's row. An edge going towards growing y with a positive cross
    // product of edge and point adds one; one going back with a negative cross product takes one
    // away. The half-open comparisons count a vertex lying on the row only once.
    auto edge = [&](CGPoint a, CGPoint b) {
        if (a.y <= p.y) {
            if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0) ++winding;
        } else if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) {
            --winding;
        }
    };
    for (auto& e : elements_) {
        switch (e.type) {
        case CGPathElementType::moveToPoint:
            // A move first closes the previous subpath, as filling does. At the start cur and
            // start are both zero, so this edge has zero length and counts nothing.
            edge(cur, start);
            cur = start = e.points[0];
            break;
        case CGPathElementType::addLineToPoint:
            edge(cur, e.points[0]);
            cur = e.points[0];
            break;
        case CGPathElementType::addCurveToPoint: {
            constexpr int kSteps = 32;
            CGPoint prev = cur;
            // Each curve is flattened into 32 chords, evaluated in Bernstein form from the current
            // point through the three stored points.
            for (int i = 1; i <= kSteps; ++i) {
                CGFloat t = CGFloat(i) / kSteps, u = 1 - t;
                CGPoint q{u * u * u * cur.x + 3 * u * u * t * e.points[0].x + 3 * u * t * t * e.points[1].x +
                              t * t * t * e.points[2].x,
                          u * u * u * cur.y + 3 * u * u * t * e.points[0].y + 3 * u * t * t * e.points[1].y +
                              t * t * t * e.points[2].y};
                edge(prev, q);
                prev = q;
            }
            cur = e.points[2];
            break;
        }
        case CGPathElementType::closeSubpath:
            edge(cur, start);
            cur = start;
            break;
        }
    }
    // Closes the last subpath if it was left open; for one already closed, cur equals start and
    // nothing is added.
    edge(cur, start);
    // Even-odd tests parity; winding % 2 is −1 for odd negative counts, which != 0 still treats as
    // inside.
    return rule == CGPathFillRule::winding ? winding != 0 : (winding % 2) != 0;
}

CGPath CGPath::applying(CGAffineTransform t) const {
    // The copy keeps hasCurrent_, and the current point and subpath start are moved too, so
    // building on the result continues in the transformed space.
    CGPath out = *this;
    for (auto& e : out.elements_)
        for (auto& pt : e.points) pt = CGPointApplyAffineTransform(pt, t);
    out.current_ = CGPointApplyAffineTransform(current_, t);
    out.subpathStart_ = CGPointApplyAffineTransform(subpathStart_, t);
    return out;
}

std::string CGPath::description() const {
    std::string s;
    auto pt = [&](CGPoint p) {
        s += ' ';
        s += CGFormatNumber(p.x);
        s += ' ';
        s += CGFormatNumber(p.y);
    };
    for (auto& e : elements_) {
        // Example: moveTo(0,0), addLineTo(10,0), closeSubpath gives "M 0 0 L 10 0 Z".
        if (!s.empty()) s += " ";
        switch (e.type) {
        case CGPathElementType::moveToPoint:
            s += "M";
            pt(e.points[0]);
            break;
        case CGPathElementType::addLineToPoint:
            s += "L";
            pt(e.points[0]);
            break;
        case CGPathElementType::addCurveToPoint:
            s += "C";
            pt(e.points[0]), pt(e.points[1]), pt(e.points[2]);
            break;
        case CGPathElementType::closeSubpath: s += "Z"; break;
        }
    }
    return s;
}
