// The panel's symbols: small and large knob, the two crossover handles, the push button.
// Each is drawn in its own design rectangle, mapped into the caller's frame.

#include <algorithm>
#include <cmath>

#include "extension/interface/PanelDrawing.h"
#include "extension/interface/QuoltBrinPhaserViewBase.h"

using namespace panel_drawing;

namespace {

constexpr CGFloat kPi = 3.14159265358979323846;
// Core Graphics rotations and arcs take radians, while the geometry tables and angles below are
// written in degrees.
CGFloat radians(CGFloat degrees) { return degrees * kPi / 180; }

// What differs between the small and the large knob.
struct KnobGeometry {
    // The knob's own design rectangle; the caller's frame is mapped from it, and `shadowScale`
    // compares the mapped size against it.
    CGRect design;
    CGRect tile;
    CGRect disc;
    CGFloat discLine;
    // Top-left of the face. The face is built `frameWidth` square and then scaled by `faceScale`:
    // the small face is 120 × 0.4 = 48 units wide, and the large one 108 × 0.7 = 75.6 units.
    CGPoint faceOrigin;
    CGFloat faceScale;
    CGFloat faceCorner;
    // Centre of the value arc, whose radius lies outside the disc. On the small knob that is 34
    // against a disc radius of 29.
    CGPoint arcCentre;
    CGFloat arcRadius;
    CGFloat arcLine;
    CGRect controllerBox, nameBox, captionBox;
    // The down arrow sits below the MIDI caption box and the up arrow above the controller box.
    // For the small knob these are y 94 and y 43.5.
    CGPoint downArrowAt;
    ArrowShape downArrow;
    CGPoint upArrowAt;
    ArrowShape upArrow;
    CGFloat arrowLine;
};

// clang-format off
constexpr KnobGeometry kSmallKnob{
    CGRectMake(0, 0, 116, 104), CGRectMake(1.25, 1.25, 114, 102), CGRectMake(44.75, 15.25, 58, 58), 3,
    {49.75, 19.25}, 0.4, 40, {73.5, 44.5}, 34, 2.5,
    CGRectMake(9, 48, 28, 27.5), CGRectMake(43.75, 80.25, 60, 14), CGRectMake(9, 75.5, 28, 14),
    {23, 94}, kSmallDownArrow, {23, 43.5}, kSmallUpArrow, 2.5};
// clang-format on

// clang-format off
constexpr KnobGeometry kLargeKnob{
    CGRectMake(0, 0, 150, 140), CGRectMake(1.25, 1.25, 148, 138), CGRectMake(46.75, 18.75, 90, 90), 5,
    {53.75, 25.75}, 0.7, 36, {92, 64}, 51, 3,
    CGRectMake(12, 75.5, 28, 27.5), CGRectMake(47, 117, 90, 14), CGRectMake(12, 103, 28, 14),
    {25.5, 121.5}, {{0, 3}, {-4.44, -1.5}, {4.44, -1.5}}, {25.5, 70.5}, {{0, -3}, {-4.44, 1.5}, {4.44, 1.5}}, 3};
// clang-format on

// The knob's face: one frame of the film strip in a rounded square, casting one shadow.
void drawFace(CGContextRef c, const KnobGeometry& g, const UIImage& strip, NSInteger frameWidth, CGFloat valueKnob,
              CGFloat shadowScale) {
    // Values far outside 0..1 show no frame rather than overflow the offset.
    const CGFloat position = std::isfinite(valueKnob) ? std::clamp(std::round(valueKnob * 98), -1e9, 1e9) : -1e9;
    // The value picks a frame in 0.01 steps. For example, 0.5 gives round(49) = 49, which is
    // offset 49 × 120 = 5880 in the small strip.
    const auto frameIndex = static_cast<int64_t>(position);
    const int64_t stripOffset = frameIndex * frameWidth;
    const CGSize size = strip.size();

    // From here on, drawing is in strip pixels, one frame being `frameWidth` square, until the
    // matching restore at the end.
    CGContextSaveGState(c);
    CGContextTranslateCTM(c, g.faceOrigin.x, g.faceOrigin.y);
    CGContextScaleCTM(c, g.faceScale, g.faceScale);
    auto face = UIBezierPath::bezierPathWithRoundedRect(CGRectMake(0, 0, CGFloat(frameWidth), CGFloat(frameWidth)),
                                                        g.faceCorner);
    // The shadow applies to the whole transparency layer, so the clipped image casts one shadow as
    // a unit. The clip lives in an inner state, so it cannot cut that shadow off. Shadow offset
    // and blur ignore the current transform and are scaled by hand.
    CGContextSaveGState(c);
    CGContextSetShadowWithColor(c, {6 * shadowScale, 6 * shadowScale}, 9 * shadowScale,
                                UIColor::blackColor()->cgColor());
    CGContextBeginTransparencyLayer(c, nullptr);
    CGContextSaveGState(c);
    face->addClip();
    // The strip is shifted left so that the chosen frame lands in the clipped square. It is then
    // flipped, because `CGContextDrawImage` draws with y up.
    CGContextTranslateCTM(c, -CGFloat(stripOffset), 0);
    CGContextScaleCTM(c, 1, -1);
    CGContextTranslateCTM(c, 0, -size.height);
    CGContextDrawImage(c, CGRectMake(0, 0, size.width, size.height), strip.CGImage());
    CGContextRestoreGState(c);
    CGContextEndTransparencyLayer(c);
    CGContextRestoreGState(c);
    CGContextRestoreGState(c);
}

// Draws one knob in layers: tile, disc, face, value arc, then the MIDI boxes, labels and arrows.
// Each layer is in the geometry's design units, and the context is left as found.
void drawKnob(const QuoltBrinPhaserViewBase& panel, const KnobGeometry& g, const UIImage& strip, NSInteger frameWidth,
              CGRect frame, ResizingBehavior resizing, const std::string& parameterName, NSInteger valueController,
              CGFloat valueKnob, bool isAlternate, bool isControllerActive) {
    auto c = currentContext();
    CGContextSaveGState(c);
    const CGRect mapped = resizingApply(resizing, g.design, frame);
    enterDesignSpace(c, g.design, mapped);
    // Under aspectFit both ratios are equal. For example, the small knob in a 232 × 208 frame
    // gives 2.
    const CGFloat shadowScale = std::min(CGRectGetWidth(mapped) / CGRectGetWidth(g.design),
                                         CGRectGetHeight(mapped) / CGRectGetHeight(g.design));
    const auto alternateTint = panel.colorEmphasize->colorWithAlphaComponent(0.1);
    // Value 0 gives 315°, value 0.5 gives 180° and value 1 gives 45°. The arc runs from 45° to
    // −angle.
    const CGFloat angle = 315 - 270 * valueKnob;

    paint(*UIBezierPath::bezierPathWithRoundedRect(g.tile, 6), isAlternate ? alternateTint : panel.colorMain,
          panel.colorContrast, 0.5);
    paint(*UIBezierPath::bezierPathWithOvalInRect(g.disc), panel.colorMain, UIColor::blackColor(), g.discLine, true);
    drawFace(c, g, strip, frameWidth, valueKnob, shadowScale);

    CGContextSaveGState(c);
    CGContextTranslateCTM(c, g.arcCentre.x, g.arcCentre.y);
    // After the quarter turn, angle 0 points along the design's y axis.
    CGContextRotateCTM(c, radians(90));
    auto arc = UIBezierPath::bezierPath();
    arc->addArcWithCenter({0, 0}, g.arcRadius, radians(45), radians(-angle), true);
    paint(*arc, nullptr, panel.colorEmphasize, g.arcLine, true);
    CGContextRestoreGState(c);

    // While the controller is active, both the controller box outline and the MIDI caption switch
    // to the emphasis colour.
    const auto controllerColor = isControllerActive ? panel.colorEmphasize : panel.colorContrast;
    paint(*UIBezierPath::bezierPathWithRoundedRect(g.controllerBox, 3), nullptr, controllerColor, 0.5, true);
    // No controller (−1) is shown as the text "-1".
    label(std::to_string(valueController), g.controllerBox, "HelveticaNeue-CondensedBlack", 11, panel.colorEmphasize,
          NSTextAlignmentCenter);
    paint(*UIBezierPath::bezierPathWithRoundedRect(g.nameBox, 3), nullptr, panel.colorContrast, 0.5);
    label(parameterName, g.nameBox, "HelveticaNeue", 9, panel.colorContrast, NSTextAlignmentCenter);
    paint(*UIBezierPath::bezierPathWithRoundedRect(g.captionBox, 3), nullptr, controllerColor, 0.5);
    label("MIDI", g.captionBox, "HelveticaNeue-CondensedBlack", 10, controllerColor, NSTextAlignmentCenter);
    arrow(g.downArrowAt, g.downArrow, g.arrowLine);
    arrow(g.upArrowAt, g.upArrow, g.arrowLine);
    CGContextRestoreGState(c);
}

// One triangle of a handle: apex (0, -5) on the local y axis, turned by ±90°.
struct HandleTriangle {
    // Position of the triangle's local origin in the 26 × 66 handle design.
    CGPoint origin;
    // Either +90 or −90. It rotates the triangle, and its sign also picks the base's winding.
    CGFloat degrees;
    bool pointsInward;  // toward the other handle: drawn in the emphasis colour
};

// Draws a handle's two triangles. Each gets its own saved state, so one triangle's translation and
// rotation do not carry into the next.
void drawHandle(const QuoltBrinPhaserViewBase& panel, const HandleTriangle (&triangles)[2], CGRect frame,
                ResizingBehavior resizing) {
    constexpr CGRect design = CGRectMake(0, 0, 26, 66);
    auto c = currentContext();
    CGContextSaveGState(c);
    enterDesignSpace(c, design, resizingApply(resizing, design, frame));
    for (const HandleTriangle& t : triangles) {
        CGContextSaveGState(c);
        CGContextTranslateCTM(c, t.origin.x, t.origin.y);
        CGContextRotateCTM(c, radians(t.degrees));
        // A triangle turned by -90° runs through its base the other way round.
        const CGFloat side = t.degrees > 0 ? 1 : -1;
        auto path = UIBezierPath::bezierPath();
        path->moveToPoint({0, -5});
        path->addLineToPoint({-7.36 * side, 2.5});
        path->addLineToPoint({7.36 * side, 2.5});
        path->closePath();
        const auto color = t.pointsInward ? panel.colorEmphasize : panel.colorContrast;
        // Fill and stroke share one colour, so the 3.5-wide stroke only enlarges the triangle.
        paint(*path, color, color, 3.5, true);
        CGContextRestoreGState(c);
    }
    CGContextRestoreGState(c);
}

// Turning by +90° moves the apex from (0, −5) to (5, 0), so the left handle's inward triangle
// points right. Its outer triangle points left. The right handle mirrors this.
constexpr HandleTriangle kLeftHandle[2] = {{{19, 33.5}, 90, true}, {{7, 33.5}, -90, false}};
constexpr HandleTriangle kRightHandle[2] = {{{7, 32.5}, -90, true}, {{19, 32.5}, 90, false}};

}  // namespace

// The small knob reads the knob2 strip with 120-unit frames, and the first call decodes it.
void QuoltBrinPhaserViewBase::drawSymbolKnobSmall(CGRect frame, ResizingBehavior resizing,
                                                  const std::string& parameterName, NSInteger valueController,
                                                  CGFloat valueKnob, bool isAlternate, bool isControllerActive) {
    drawKnob(*this, kSmallKnob, *knob2(), kNOB2_WIDTH, frame, resizing, parameterName, valueController, valueKnob,
             isAlternate, isControllerActive);
}

// The large knob reads the knob1 strip with 108-unit frames.
void QuoltBrinPhaserViewBase::drawSymbolKnobLarge(CGRect frame, ResizingBehavior resizing,
                                                  const std::string& parameterName, NSInteger valueController,
                                                  CGFloat valueKnob, bool isAlternate, bool isControllerActive) {
    drawKnob(*this, kLargeKnob, *knob1(), kNOB1_WIDTH, frame, resizing, parameterName, valueController, valueKnob,
             isAlternate, isControllerActive);
}

void QuoltBrinPhaserViewBase::drawSymbolHandleLeft(CGRect frame, ResizingBehavior resizing) {
    drawHandle(*this, kLeftHandle, frame, resizing);
}

void QuoltBrinPhaserViewBase::drawSymbolHandleRight(CGRect frame, ResizingBehavior resizing) {
    drawHandle(*this, kRightHandle, frame, resizing);
}

// The outline turns to the emphasis colour while the button is held, and the label does so while
// it is selected. The face is inset by 1 within the 80 × 28 design.
void QuoltBrinPhaserViewBase::drawSymbolButton(CGRect frame, ResizingBehavior resizing, bool isActive,
                                               const std::string& labelButton, bool isSelected) {
    constexpr CGRect design = CGRectMake(0, 0, 80, 28);
    constexpr CGRect face = CGRectMake(1, 1, 78, 26);
    auto c = currentContext();
    CGContextSaveGState(c);
    enterDesignSpace(c, design, resizingApply(resizing, design, frame));
    paint(*UIBezierPath::bezierPathWithRoundedRect(face, 3), colorMain, isActive ? colorEmphasize : colorContrast, 0.5);
    label(labelButton, face, "HelveticaNeue-CondensedBlack", 12, isSelected ? colorEmphasize : colorContrast,
          NSTextAlignmentCenter);
    CGContextRestoreGState(c);
}
