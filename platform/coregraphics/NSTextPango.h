#pragma once
// Text on Pango in faces that fontconfig checks: the drawing library's side of NSText.h,
// which reaches it through the back ends of CGDrawingLibrary.h. Layout runs under one
// lock, so any thread may measure.

#include <string>

#include "coregraphics/CGDrawingLibrary.h"

typedef struct _cairo cairo_t;

// Lays the text out for `width` (≤ 0: unbounded) and, with `cr`, draws it at the current
// point of `cr`; returns the laid-out size.                                          [any]
CGSize NSTextLayout(cairo_t* cr, const std::string& text, CGFloat width, const NSAttributes& attributes);
// True when fontconfig resolves the face to `file` itself.                          [any]
bool NSTextFaceInstalled(const char* family, CGFontWeight weight, CGFontStretch stretch, const char* file);
