#pragma once
// Small additions to views and colours.

#include <memory>
#include <string>

#include "coregraphics/UIColor.h"
#include "uikit/UIControl.h"
#include "uikit/UIView.h"

// Makes the view fill its superview, below the first `top` points, with four equality
// constraints (top, leading, bottom, trailing); a view without a superview is left as
// it is.                                                                     [main]
void pinToSuperviewEdges(UIView& view, CGFloat top = 0);

// A scene's button titled `title` at `frame`: the system's tinted title, or white on
// `background` when one is given.                                            [main]
std::shared_ptr<UIButton> makeSceneButton(const std::string& title, CGRect frame, UIColorPtr background = nullptr);

// True when Escape is among the presses: a sheet or page that Escape closes asks this in
// its `pressesBegan`.                                                          [main]
bool pressesHoldEscape(const UIPressSet& presses);

// The colour's components as the platform's colour conversion reports them.  [any]
CGFloat redValue(const UIColor& color);
CGFloat greenValue(const UIColor& color);
CGFloat blueValue(const UIColor& color);
CGFloat alphaValue(const UIColor& color);
