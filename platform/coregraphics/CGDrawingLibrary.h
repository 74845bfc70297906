#pragma once
// The drawing library (`libqbp_platform_draw.so`) holds the back ends on outside libraries:
// painting on Cairo (`CGBitmapContext`), text laid out by Pango in faces that fontconfig
// finds, pictures decoded by gdk-pixbuf. The view layer (views, controllers, geometry,
// paths, colours, fonts by name, the recording context) needs none of them until text is
// measured, a font's face is checked, a picture is decoded or a bitmap is painted; so a
// plug-in host that never asks for an editor never maps them.
//
// The drawing library sets its back ends as it loads. A process that links it (the app, the
// desktop back end, programs that paint) has them from the start; elsewhere the first call
// that needs one loads it from beside the core library (foundation/PlatformLibrary.h). A
// host that asks for a plug-in's editor loads it first (`CGDrawingLibraryLoad()`,
// coreaudiokit/AUViewController.h), so a missing library is an answer it gets, not a stop.

#include <memory>
#include <string>

#include "coregraphics/CGContext.h"
#include "coregraphics/NSText.h"

struct CGDrawingBackEnds {
    // True when fontconfig resolves the face (Pango weight and stretch) to `file` itself
    // rather than to a substitute.
    bool (*faceInstalled)(const char* family, int weight, int stretch, const char* file);
    // The laid-out size of `text` wrapped to `width` (≤ 0: unbounded), as drawn.
    CGSize (*measureText)(const std::string& text, CGFloat width, const NSAttributes& attributes);
    // The decoded picture; null when the bytes are no picture.
    CGImageRef (*decodeImage)(const std::string& bytes);
    // A transparent bitmap of width × height points, `scale` pixels a point.
    std::unique_ptr<CGContext> (*makeBitmapContext)(int width, int height, CGFloat scale);
    // What a context made by `makeBitmapContext` holds, as a picture.
    CGImageRef (*bitmapImage)(const CGContext& context);
};

// Called once by the drawing library as it loads.
void CGDrawingSetBackEnds(const CGDrawingBackEnds* backEnds);
// True once the drawing library is in the process (linked, or loaded now); the load is
// tried once.                                                                        [any]
bool CGDrawingLibraryLoad();
// The back ends, the library loaded first when needed; without it the program stops (a
// host checks `CGDrawingLibraryLoad()` before it loads a view).                      [any]
const CGDrawingBackEnds& CGDrawing();

// An offscreen bitmap context of width × height points, and the picture drawn into it.
std::unique_ptr<CGContext> CGBitmapContextCreate(int width, int height, CGFloat scale = 1);
CGImageRef CGBitmapContextCreateImage(const CGContext& context);
