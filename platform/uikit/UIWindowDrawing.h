#pragma once
// A window's tree painted on Cairo: the drawing library's side of UIWindow.h, for window
// back ends and snapshots.

#include <memory>

#include "coregraphics/CGBitmapContext.h"
#include "uikit/UIWindow.h"

// Lays the tree out and draws it into `cr` (not owned), whose transform maps points to
// pixels; `scale` is that transform's factor, by which shadows are scaled.
void UIWindowDraw(UIWindow& window, cairo_t* cr, CGFloat scale = 1);
// Lays the tree out and draws it into a new bitmap of the window's size.
std::unique_ptr<CGBitmapContext> UIWindowSnapshot(UIWindow& window, CGFloat scale = 1);
