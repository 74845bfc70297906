/*
 * Finds the drawing library's back-end table and forwards the bitmap-context calls to it. The
 * table pointer is set by the library itself as it loads; if it is still unset at first use, the
 * library is loaded by name and the pointer is read again.
 */
#include "coregraphics/CGDrawingLibrary.h"

#include <atomic>

#include "foundation/FatalError.h"
#include "foundation/PlatformLibrary.h"

namespace {

constinit PlatformLibrary drawing(QBP_DRAW_LIBRARY);
constinit std::atomic<const CGDrawingBackEnds*> backEnds{nullptr};

}  // namespace

void CGDrawingSetBackEnds(const CGDrawingBackEnds* ends) { backEnds.store(ends); }

// Once the table is set, the short-circuit skips any attempt to load the library.
bool CGDrawingLibraryLoad() { return backEnds.load() || drawing.load(); }

const CGDrawingBackEnds& CGDrawing() {
    const CGDrawingBackEnds* found = PlatformLibraryFind(backEnds, CGDrawingLibraryLoad);
    // The macro is pasted into the message by string-literal concatenation, so it must expand to a
    // string literal.
    if (!found) fatalError("the drawing library " QBP_DRAW_LIBRARY " could not be loaded");
    return *found;
}

std::unique_ptr<CGContext> CGBitmapContextCreate(int width, int height, CGFloat scale) {
    return CGDrawing().makeBitmapContext(width, height, scale);
}

CGImageRef CGBitmapContextCreateImage(const CGContext& context) { return CGDrawing().bitmapImage(context); }
