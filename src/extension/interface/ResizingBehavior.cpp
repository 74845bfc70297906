/*
 * Converts raw integers into resizing behaviours and maps a design rectangle into a target. The
 * behaviour picks one scale per axis, and the scaled design is centred in the target. The scale
 * used can be handed back to the caller.
 */
#include "extension/interface/ResizingBehavior.h"

#include <algorithm>
#include <cmath>

std::optional<ResizingBehavior> resizingBehaviorFromRawValue(NSInteger rawValue) {
    if (rawValue < 0 || rawValue > 3) return std::nullopt;
    return ResizingBehavior(rawValue);
}

CGRect resizingApply(ResizingBehavior behavior, CGRect rect, CGRect target, CGSize* appliedScale) {
    if (CGRectEqualToRect(rect, target) || CGRectEqualToRect(target, CGRectZero)) return rect;

    // `fabs` keeps a negative target size from flipping the scale. For example, aspectFit of 1024
    // × 400 into 512 × 400 takes 0.5 on both axes, which gives 512 × 200 at y 100.
    CGFloat sx = std::fabs(CGRectGetWidth(target) / CGRectGetWidth(rect));
    CGFloat sy = std::fabs(CGRectGetHeight(target) / CGRectGetHeight(rect));
    switch (behavior) {
    case ResizingBehavior::aspectFit: sx = sy = std::min(sx, sy); break;
    case ResizingBehavior::aspectFill: sx = sy = std::max(sx, sy); break;
    case ResizingBehavior::stretch: break;
    case ResizingBehavior::center: sx = sy = 1; break;
    }
    if (appliedScale) *appliedScale = {sx, sy};

    CGRect result = CGRectStandardize(rect);
    result.size.width *= sx;
    result.size.height *= sy;
    result.origin.x = CGRectGetMinX(target) + (CGRectGetWidth(target) - result.size.width) / 2;
    result.origin.y = CGRectGetMinY(target) + (CGRectGetHeight(target) - result.size.height) / 2;
    return result;
}
