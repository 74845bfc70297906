#pragma once
// The Cairo back end of CGContext: paints into its own image surface (for snapshots and
// pixel probes) or into a Cairo context that a window back end hands over; and the
// pictures it paints, which hold their pixels in Cairo surfaces. Both are the drawing
// library's (CGDrawingLibrary.h); only programs that link that library, and the library
// itself, include this header.
//
// A context made with a scale draws points at `scale` pixels each; shadow offsets and blurs
// are scaled with it, as device space is. The shadow is the layer's alpha blurred with a
// Gaussian of sigma blur / 2, tinted with the shadow colour and drawn under the layer.

#include <cstdint>
#include <string>
#include <vector>

#include "coregraphics/CGContext.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_pattern cairo_pattern_t;
typedef struct _cairo_surface cairo_surface_t;

// Every `CGImage` is one of these: the view layer's picture, its pixels a Cairo ARGB32
// image surface.
class CGCairoImage final : public CGImage {
public:
    // Takes ownership of one reference to `surface`.
    explicit CGCairoImage(cairo_surface_t* surface);
    ~CGCairoImage() override;
    // The surface of `image`, which this library made.
    static cairo_surface_t* surfaceOf(const CGImage& image) { return static_cast<const CGCairoImage&>(image).surface_; }

private:
    cairo_surface_t* surface_;
};

struct CGPixel {
    uint8_t red = 0, green = 0, blue = 0, alpha = 0;  // straight (not premultiplied)
};

class CGBitmapContext : public CGContext {
public:
    // A transparent bitmap of width × height points.
    CGBitmapContext(int width, int height, CGFloat scale = 1);
    // Draws into `cr` (not owned; its transform and clip are the starting state).
    explicit CGBitmapContext(cairo_t* cr, CGFloat scale = 1);
    ~CGBitmapContext() override;
    CGBitmapContext(const CGBitmapContext&) = delete;
    CGBitmapContext& operator=(const CGBitmapContext&) = delete;

    // Pixel at (x, y) of the bitmap, in pixels; transparent outside it.
    CGPixel pixelAt(int x, int y) const;
    int pixelWidth() const;
    int pixelHeight() const;
    // Writes the bitmap as a PNG file, whole or not at all; false with errno set on failure.
    bool writePNG(const std::string& path) const;
    // The bitmap as an image.
    CGImageRef makeImage() const;
    cairo_t* cairoContext() const { return cr_; }

private:
    void doSave() override;
    void doRestore() override;
    void doConcat(CGAffineTransform t) override;
    void doClip(const CGPath& path, CGPathFillRule rule) override;
    void doBeginLayer() override;
    void doEndLayer(const GState& begin) override;
    void doFill(const CGPath& path, CGPathFillRule rule) override;
    void doStroke(const CGPath& path, const CGStrokeStyle& style) override;
    void doDrawImage(CGRect rect, const CGImageRef& image) override;
    void doDrawText(const std::string& text, CGRect rect, const NSAttributes& attributes) override;

    // `userExtents` (x1, y1, x2, y2 in user space), when known, bounds what the operation
    // paints, so that its group covers only that part of the surface.
    template <class Op>
    void paint(Op&& op, const double* userExtents = nullptr);
    void composite(cairo_pattern_t* group, CGFloat alpha, const Shadow& shadow);
    void drawShadow(cairo_pattern_t* group, CGFloat alpha, const Shadow& shadow);
    void appendPath(const CGPath& path);

    cairo_surface_t* surface_ = nullptr;  // owned when made here
    cairo_t* cr_ = nullptr;
    bool ownsContext_ = false;
    CGFloat scale_ = 1;
    std::vector<int> openSaves_{0};  // cairo saves not yet restored, per layer level
};
