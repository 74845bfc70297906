#pragma once
// Drawing contexts in the platform's form: a `CGContext` object driven through free
// functions named as the platform names them (`CGContextSaveGState(ctx)`,
// `CGContextTranslateCTM(ctx, x, y)`), with `CGContextRef` a plain non-owning pointer.
//
// The space is y-down: the origin is the top left, a positive rotation turns clockwise on
// screen. The context keeps its own graphics-state stack (fill and stroke colours, line
// style, global alpha, shadow, transform) beside the back end's; save and restore keep both
// balanced. Two back ends share this interface:
//   - `CGBitmapContext` (CGBitmapContext.h, the drawing library) paints with Cairo into an
//     image surface, or into a caller's Cairo context (the window back end); code of the
//     view layer makes one with `CGBitmapContextCreate` (CGDrawingLibrary.h);
//   - `CGRecordingContext` (CGRecordingContext.h) records every operation as a line of
//     text, so geometry tests compare operations instead of pixels.
// Effects follow the platform: global alpha and the shadow apply to each painting
// operation as a whole; a transparency layer collects everything drawn inside it (with
// alpha 1 and no shadow) and at its end is composited with the alpha and shadow that were
// in force at its beginning. Shadow offset and blur are in device space: the transform
// does not change them. Drawing happens on the main thread.
//
// UIKit's "current context" is a per-thread stack: `UIGraphicsPushContext` /
// `UIGraphicsPopContext`; a view's `draw(rect)` runs with its context pushed.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coregraphics/CGGeometry.h"
#include "coregraphics/CGPath.h"

struct CGColor {
    CGFloat red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const CGColor&) const = default;
};
using CGColorRef = std::optional<CGColor>;

// A decoded bitmap: premultiplied ARGB, row 0 at the top of the picture. Only the drawing
// library makes one (`CGCairoImage`, CGBitmapContext.h, which holds the pixels); the view
// layer reads its size and hands it back to be drawn.
class CGImage {
public:
    virtual ~CGImage();
    CGImage(const CGImage&) = delete;
    CGImage& operator=(const CGImage&) = delete;
    size_t width() const { return width_; }
    size_t height() const { return height_; }

protected:
    CGImage(size_t width, size_t height) : width_(width), height_(height) {}

private:
    size_t width_, height_;
};
using CGImageRef = std::shared_ptr<CGImage>;

enum CGLineCap { kCGLineCapButt = 0, kCGLineCapRound = 1, kCGLineCapSquare = 2 };
enum CGLineJoin { kCGLineJoinMiter = 0, kCGLineJoinRound = 1, kCGLineJoinBevel = 2 };

struct CGStrokeStyle {
    CGFloat width = 1;
    CGLineCap cap = kCGLineCapButt;
    CGLineJoin join = kCGLineJoinMiter;
    CGFloat miterLimit = 10;
};

struct NSAttributes;

class CGContext {
public:
    struct Shadow {
        CGSize offset{};
        CGFloat blur = 0;
        CGColorRef color;  // absent: no shadow
        bool operator==(const Shadow&) const = default;
    };
    struct GState {
        CGColor fill{0, 0, 0, 1};
        CGColor stroke{0, 0, 0, 1};
        CGFloat alpha = 1;
        Shadow shadow;
        CGFloat lineWidth = 1;
        CGLineCap lineCap = kCGLineCapButt;
        CGLineJoin lineJoin = kCGLineJoinMiter;
        CGFloat miterLimit = 10;
        CGAffineTransform ctm{};
    };

    virtual ~CGContext() = default;

    // Every operation is recorded (see `record`) and then handed to the back end.
    void saveGState();
    void restoreGState();
    void translateCTM(CGFloat tx, CGFloat ty);
    void scaleCTM(CGFloat sx, CGFloat sy);
    // Radians; positive turns clockwise on screen.
    void rotateCTM(CGFloat angle);
    void concatCTM(CGAffineTransform t);
    void clipToRect(CGRect rect);
    void clipToPath(const CGPath& path, CGPathFillRule rule);
    void setAlpha(CGFloat alpha);
    void setFillColor(CGColor color);
    void setStrokeColor(CGColor color);
    void setLineWidth(CGFloat width);
    void setLineCap(CGLineCap cap);
    void setLineJoin(CGLineJoin join);
    // Offset and blur in device space; an absent colour (or blur 0 and offset 0 with no
    // colour) clears the shadow.
    void setShadow(CGSize offset, CGFloat blur, CGColorRef color);
    void beginTransparencyLayer();
    void endTransparencyLayer();
    void fillPath(const CGPath& path, CGPathFillRule rule);
    // With the context's line style, or with a path's own.
    void strokePath(const CGPath& path);
    void strokePath(const CGPath& path, const CGStrokeStyle& style);
    // Row 0 of the image lands at the rect's maxY, as the platform's image drawing does.
    void drawImage(CGRect rect, const CGImageRef& image);
    // Text laid out top-aligned and word-wrapped to the rect's width (no wrapping for a
    // width of 0), not clipped (NSText.h).
    void drawText(const std::string& text, CGRect rect, const NSAttributes& attributes);

    const GState& state() const { return states_.back(); }
    // Depth of the saved states (0 when balanced).
    size_t savedStateCount() const { return states_.size() - 1; }
    int transparencyLayerDepth() const { return int(layerStates_.size()); }

protected:
    CGContext() = default;
    // One line per operation ("translateCTM 10 20"); the recording context keeps them.
    virtual void record(const std::string& /*line*/) {}
    // Back-end hooks, called after the state above has been updated (for a restore, the
    // end of a layer: before).
    virtual void doSave() {}
    virtual void doRestore() {}
    virtual void doConcat(CGAffineTransform /*t*/) {}
    virtual void doClip(const CGPath& /*path*/, CGPathFillRule /*rule*/) {}
    virtual void doBeginLayer() {}
    // `begin` is the state in force when the layer began: its alpha and shadow apply.
    virtual void doEndLayer(const GState& /*begin*/) {}
    virtual void doFill(const CGPath& /*path*/, CGPathFillRule /*rule*/) {}
    virtual void doStroke(const CGPath& /*path*/, const CGStrokeStyle& /*style*/) {}
    virtual void doDrawImage(CGRect /*rect*/, const CGImageRef& /*image*/) {}
    virtual void doDrawText(const std::string& /*text*/, CGRect /*rect*/, const NSAttributes& /*attributes*/) {}

private:
    GState& mutableState() { return states_.back(); }
    std::vector<GState> states_ = std::vector<GState>(1);
    // Begin-time state of each open transparency layer, innermost last, and the depth of
    // the state stack at that time.
    std::vector<std::pair<GState, size_t>> layerStates_;
};

using CGContextRef = CGContext*;

void CGContextSaveGState(CGContextRef c);
void CGContextRestoreGState(CGContextRef c);
void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy);
void CGContextRotateCTM(CGContextRef c, CGFloat angle);
void CGContextConcatCTM(CGContextRef c, CGAffineTransform t);
CGAffineTransform CGContextGetCTM(CGContextRef c);
void CGContextClipToRect(CGContextRef c, CGRect rect);
void CGContextSetAlpha(CGContextRef c, CGFloat alpha);
void CGContextSetFillColorWithColor(CGContextRef c, CGColor color);
void CGContextSetStrokeColorWithColor(CGContextRef c, CGColor color);
void CGContextSetLineWidth(CGContextRef c, CGFloat width);
void CGContextSetShadowWithColor(CGContextRef c, CGSize offset, CGFloat blur, CGColorRef color);
// The platform's default shadow colour: black at one third.
void CGContextSetShadow(CGContextRef c, CGSize offset, CGFloat blur);
void CGContextBeginTransparencyLayer(CGContextRef c, const void* auxiliaryInfo);
void CGContextEndTransparencyLayer(CGContextRef c);
void CGContextFillRect(CGContextRef c, CGRect rect);
void CGContextStrokeRect(CGContextRef c, CGRect rect);
void CGContextFillEllipseInRect(CGContextRef c, CGRect rect);
void CGContextDrawImage(CGContextRef c, CGRect rect, const CGImageRef& image);

// The per-thread stack of current contexts.
CGContextRef UIGraphicsGetCurrentContext();
void UIGraphicsPushContext(CGContextRef c);
void UIGraphicsPopContext();
