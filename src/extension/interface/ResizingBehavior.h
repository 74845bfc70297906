#pragma once
// How a drawing's fixed design rectangle is mapped into a target rectangle.
//
// Every drawn element of the editor (the panel, each symbol, the backdrop) is drawn in its
// own design rectangle; `apply` returns the rectangle the design occupies in the target,
// centred in it. The caller translates its context to the result's origin, scales it by the
// result's size over the design size and draws in design units.
//
// [main] Drawing runs on the main thread.

#include <optional>

#include "audiotoolbox/AudioTypes.h"
#include "coregraphics/CGGeometry.h"

enum class ResizingBehavior : NSInteger {
    aspectFit = 0,   // the smaller axis ratio on both axes: the whole design is visible
    aspectFill = 1,  // the larger axis ratio on both axes: the design covers the target
    stretch = 2,     // each axis its own ratio
    center = 3,      // 1 on both axes, centred
};

// Exactly 0 to 3; anything else has no case.
std::optional<ResizingBehavior> resizingBehaviorFromRawValue(NSInteger rawValue);

// The mapped rectangle. A target equal to the design rectangle, or the zero rectangle,
// returns the design rectangle unchanged and applies no scale: `appliedScale` (when given)
// is left alone then, and otherwise receives the per-axis scale used.
CGRect resizingApply(ResizingBehavior behavior, CGRect rect, CGRect target, CGSize* appliedScale = nullptr);
