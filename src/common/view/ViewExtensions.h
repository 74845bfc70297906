#pragma once
// Small additions to views and colours.

#include "coregraphics/UIColor.h"
#include "uikit/UIView.h"

// Makes the view fill its superview, below the first `top` points, with four equality
// constraints (top, leading, bottom, trailing); a view without a superview is left as
// it is.                                                                     [main]
void pinToSuperviewEdges(UIView& view, CGFloat top = 0);

// The colour's components as the platform's colour conversion reports them.  [any]
CGFloat redValue(const UIColor& color);
CGFloat greenValue(const UIColor& color);
CGFloat blueValue(const UIColor& color);
CGFloat alphaValue(const UIColor& color);
