#pragma once
// The contract between the view layer and the drawing library (`libqbp_platform_draw.so`),
// which holds the back ends on outside libraries: painting on Cairo (`CGBitmapContext`),
// text laid out by Pango in faces that fontconfig finds, pictures decoded by gdk-pixbuf.
// The view layer (views, controllers, geometry, paths, colours, fonts by name, the
// recording context) needs none of them until text is measured, a font's face is checked,
// a picture is decoded or a bitmap is painted; so a plug-in host that never asks for an
// editor never maps them.
//
// This header is all the two share: the back ends below, and the numbers they take. Each
// class of the view layer is the view library's alone; the drawing library's own classes
// and functions are declared in its headers (CGBitmapContext.h, NSTextPango.h,
// UIImageDecoding.h), which no file of the view layer includes.
//
// The drawing library sets its back ends as it loads (CGDrawingBackEnds.cpp). A process
// that links it (the app, the desktop back end, programs that paint) has them from the
// start; elsewhere the first call that needs one loads it from beside the core library
// (foundation/PlatformLibrary.h). Whatever loads a plug-in's editor view loads it first
// (`CGDrawingLibraryLoad()`, coreaudiokit/AUViewController.h), so a missing library is an
// answer a host's request gets, not a stop.

#include <memory>
#include <string>

#include "coregraphics/CGContext.h"

struct NSAttributes;

// A face's weight and width in the numbers of the drawing library's text engine (Pango's
// `PangoWeight` and `PangoStretch`); NSTextPango.cpp checks each against Pango's own at
// compile time.
enum class CGFontWeight : int { normal = 400, bold = 700 };
enum class CGFontStretch : int { condensed = 2, normal = 4 };

// The drawing library's back ends, every one set. Text is laid out under the library's own
// lock; a bitmap context is used by one thread at a time.
struct CGDrawingBackEnds {
    // True when fontconfig resolves the face to `file` itself rather than to a
    // substitute.                                                                     [any]
    bool (*faceInstalled)(const char* family, CGFontWeight weight, CGFontStretch stretch, const char* file);
    // The laid-out size of `text` wrapped to `width` (≤ 0: unbounded), as drawn.       [any]
    CGSize (*measureText)(const std::string& text, CGFloat width, const NSAttributes& attributes);
    // The decoded picture; null when the bytes are no picture.                        [any]
    CGImageRef (*decodeImage)(const std::string& bytes);
    // A transparent bitmap of width × height points, `scale` pixels a point.          [any]
    std::unique_ptr<CGContext> (*makeBitmapContext)(int width, int height, CGFloat scale);
    // What a context made by `makeBitmapContext` holds, as a picture; null for another
    // context. On the thread that draws into the context.                            [any]
    CGImageRef (*bitmapImage)(const CGContext& context);
};

// Called once by the drawing library as it loads, on the thread that loads it.     [any]
void CGDrawingSetBackEnds(const CGDrawingBackEnds* backEnds);
// True once the drawing library is in the process (linked, or loaded now); the load is
// tried once.                                                                        [any]
bool CGDrawingLibraryLoad();
// The back ends, the library loaded first when needed; without it the program stops (a
// host checks `CGDrawingLibraryLoad()` before it loads a view).                      [any]
const CGDrawingBackEnds& CGDrawing();

// An offscreen bitmap context of width × height points, and the picture drawn into it.
// [any]
std::unique_ptr<CGContext> CGBitmapContextCreate(int width, int height, CGFloat scale = 1);
CGImageRef CGBitmapContextCreateImage(const CGContext& context);
