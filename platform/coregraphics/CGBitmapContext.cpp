/*
 * Draws into a cairo context: either an ARGB32 image surface that this object makes and owns, or a
 * context it borrows. Each fill, stroke, image and text goes through `paint`. With full alpha and
 * no shadow, `paint` draws straight to the target. Otherwise it draws into a group clipped to the
 * operation's device box, then composites it with the alpha, over a blurred shadow that
 * `drawShadow` builds from the group's coverage. Layers push a cairo group and a fresh count in
 * `openSaves_`, so a restore never pops past its own level, and ending a layer restores whatever
 * saves are left. Pixel reads, PNG output and image copies flush the target surface first.
 */
#include "coregraphics/CGBitmapContext.h"

#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>

#include "coregraphics/NSText.h"
#include "coregraphics/NSTextPango.h"
#include "foundation/FileIO.h"

// The size comes from the surface, and the destructor destroys the surface.
CGCairoImage::CGCairoImage(cairo_surface_t* surface)
    : CGImage(size_t(cairo_image_surface_get_width(surface)), size_t(cairo_image_surface_get_height(surface))),
      surface_(surface) {}

CGCairoImage::~CGCairoImage() { cairo_surface_destroy(surface_); }

CGBitmapContext::CGBitmapContext(int width, int height, CGFloat scale) : ownsContext_(true), scale_(scale) {
    // Pixels are points times scale, rounded up, and never less than 1. For example, a width of
    // 10.3 at scale 2 gives ceil(20.6) = 21 pixels, and a width of 0 gives 1.
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, int(std::ceil(width * scale))),
                                          std::max(1, int(std::ceil(height * scale))));
    cr_ = cairo_create(surface_);
    // From here on, drawing is in points while the surface counts pixels.
    cairo_scale(cr_, scale, scale);
}

// `ownsContext_` is set true only by the other constructor, so the destructor never destroys this
// borrowed context or its surface.
CGBitmapContext::CGBitmapContext(cairo_t* cr, CGFloat scale) : cr_(cr), scale_(scale) {}

CGBitmapContext::~CGBitmapContext() {
    if (ownsContext_) {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
}

// Pixel sizes of the target; a target that is not an image surface gives 0.
int CGBitmapContext::pixelWidth() const {
    cairo_surface_t* s = cairo_get_target(cr_);
    return cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE ? cairo_image_surface_get_width(s) : 0;
}

int CGBitmapContext::pixelHeight() const {
    cairo_surface_t* s = cairo_get_target(cr_);
    return cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE ? cairo_image_surface_get_height(s) : 0;
}

CGPixel CGBitmapContext::pixelAt(int x, int y) const {
    cairo_surface_t* s = cairo_get_target(cr_);
    if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE || x < 0 || y < 0 || x >= pixelWidth() ||
        y >= pixelHeight())
        return {};
    cairo_surface_flush(s);
    const unsigned char* row = cairo_image_surface_get_data(s) + size_t(y) * cairo_image_surface_get_stride(s);
    // ARGB32 keeps each pixel as one native word, alpha in the top byte and colour premultiplied
    // by alpha.
    uint32_t v = reinterpret_cast<const uint32_t*>(row)[x];
    uint8_t a = v >> 24;
    // Undoes the premultiplication with rounding, capped at 255. For example, a = 128 and a stored
    // red of 64 give (16320 + 64) / 128 = 128. Alpha 0 gives 0 in every channel.
    auto un = [a](uint32_t c) { return uint8_t(a == 0 ? 0 : std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
    return {un((v >> 16) & 255), un((v >> 8) & 255), un(v & 255), a};
}

bool CGBitmapContext::writePNG(const std::string& path) const {
    cairo_surface_t* s = cairo_get_target(cr_);
    cairo_surface_flush(s);
    // Encoded whole first, so that a failed write leaves no empty or cut file behind.
    std::string bytes;
    // Cairo's PNG encoder hands its output in chunks; each chunk is appended to `bytes`.
    const auto append = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    if (cairo_surface_write_to_png_stream(s, append, &bytes) != CAIRO_STATUS_SUCCESS) {
        // As with the write, failure is false with errno set; an encoder failure reads as ENOMEM.
        errno = ENOMEM;
        return false;
    }
    return writeFileAtomically(path, bytes);
}

// Copies the current pixels into a surface of the same pixel size, so the image does not change as
// drawing goes on. A target that is not an image surface gives a 0×0 copy.
CGImageRef CGBitmapContext::makeImage() const {
    int w = pixelWidth(), h = pixelHeight();
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* c = cairo_create(copy);
    cairo_set_source_surface(c, cairo_get_target(cr_), 0, 0);
    cairo_paint(c);
    cairo_destroy(c);
    return std::make_shared<CGCairoImage>(copy);
}

void CGBitmapContext::doSave() {
    cairo_save(cr_);
    // `openSaves_.back()` counts the saves open in the innermost layer, or at the base level.
    ++openSaves_.back();
}

void CGBitmapContext::doRestore() {
    // A restore with no save open at this level is ignored. It therefore never pops a layer's
    // group state or the setup scale.
    if (openSaves_.back() == 0) return;
    cairo_restore(cr_);
    --openSaves_.back();
}

void CGBitmapContext::doConcat(CGAffineTransform t) {
    // CG's a, b, c, d, tx, ty map field for field onto cairo's xx, yx, xy, yy, x0, y0. Both
    // compute x' = a·x + c·y + tx and y' = b·x + d·y + ty.
    cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
    cairo_transform(cr_, &m);
}

void CGBitmapContext::appendPath(const CGPath& path) {
    // Drops any current path, so the context holds exactly this one, in the current user space.
    cairo_new_path(cr_);
    for (auto& e : path.elements()) {
        switch (e.type) {
        case CGPathElementType::moveToPoint: cairo_move_to(cr_, e.points[0].x, e.points[0].y); break;
        case CGPathElementType::addLineToPoint: cairo_line_to(cr_, e.points[0].x, e.points[0].y); break;
        case CGPathElementType::addCurveToPoint:
            cairo_curve_to(cr_, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                           e.points[2].y);
            break;
        case CGPathElementType::closeSubpath: cairo_close_path(cr_); break;
        }
    }
}

void CGBitmapContext::doClip(const CGPath& path, CGPathFillRule rule) {
    appendPath(path);
    cairo_set_fill_rule(cr_, rule == CGPathFillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    // The clip intersects the current one and lasts until the enclosing save is restored.
    cairo_clip(cr_);
}

void CGBitmapContext::doBeginLayer() {
    cairo_push_group(cr_);
    // The layer starts its own count of open saves.
    openSaves_.push_back(0);
}

void CGBitmapContext::doEndLayer(const GState& begin) {
    // Saves left open inside the layer are restored first, so `pop_group` meets the state that
    // `push_group` left. The layer is then composited with the alpha and shadow in force when it
    // began.
    for (; openSaves_.back() > 0; --openSaves_.back()) cairo_restore(cr_);
    openSaves_.pop_back();
    cairo_pattern_t* group = cairo_pop_group(cr_);
    composite(group, begin.alpha, begin.shadow);
    cairo_pattern_destroy(group);
}

// Alpha and shadow apply to the painted operation as a whole: it is drawn into a group
// first when either is in force.
template <class Op>
void CGBitmapContext::paint(Op&& op, const double* userExtents) {
    const GState& s = state();
    bool shadow = s.shadow.color && s.shadow.color->alpha > 0;
    // Plain drawing: no group, no clip.
    if (!shadow && s.alpha >= 1) {
        op();
        return;
    }
    // This save drops the clip below once the group has been composited.
    cairo_save(cr_);
    if (userExtents) {
        // The device box of the operation, of its shadow and of the blur around it.
        double xs[4] = {userExtents[0], userExtents[2], userExtents[0], userExtents[2]};
        double ys[4] = {userExtents[1], userExtents[1], userExtents[3], userExtents[3]};
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        // All four corners are transformed, since a rotated box has device extents wider than its
        // transformed origin and far corner.
        for (int i = 0; i < 4; ++i) {
            cairo_user_to_device(cr_, &xs[i], &ys[i]);
            x0 = std::min(x0, xs[i]), x1 = std::max(x1, xs[i]), y0 = std::min(y0, ys[i]), y1 = std::max(y1, ys[i]);
        }
        double margin = 2;
        if (shadow) {
            double dx = s.shadow.offset.width * scale_, dy = s.shadow.offset.height * scale_;
            x0 = std::min(x0, x0 + dx), x1 = std::max(x1, x1 + dx), y0 = std::min(y0, y0 + dy),
            y1 = std::max(y1, y1 + dy);
            // Leaves room for the blur radius that `drawShadow` uses. For example, blur 4 at scale
            // 2 gives ceil(3·4·2/2) = 12, for a margin of 14.
            margin += std::ceil(3 * s.shadow.blur * scale_ / 2);
        }
        cairo_matrix_t saved;
        cairo_get_matrix(cr_, &saved);
        // The clip rectangle is set in whole device pixels; the +1 covers rounding x0 down and the
        // width up.
        cairo_identity_matrix(cr_);
        cairo_rectangle(cr_, std::floor(x0 - margin), std::floor(y0 - margin), std::ceil(x1 - x0 + 2 * margin) + 1,
                        std::ceil(y1 - y0 + 2 * margin) + 1);
        cairo_clip(cr_);
        cairo_set_matrix(cr_, &saved);
    }
    cairo_push_group(cr_);
    // The operation draws into the group; the shadow and the alpha then apply to it as one image.
    op();
    cairo_pattern_t* group = cairo_pop_group(cr_);
    composite(group, s.alpha, s.shadow);
    cairo_pattern_destroy(group);
    cairo_restore(cr_);
}

void CGBitmapContext::composite(cairo_pattern_t* group, CGFloat alpha, const Shadow& shadow) {
    // The shadow goes down first, so the content is painted over it.
    if (shadow.color && shadow.color->alpha > 0) drawShadow(group, alpha, shadow);
    cairo_set_source(cr_, group);
    cairo_paint_with_alpha(cr_, alpha);
}

namespace {

// One pass of a separable Gaussian over `src` (w × h floats) along x or y.
void blurPass(const std::vector<float>& src, std::vector<float>& dst, int w, int h, const std::vector<float>& kernel,
              bool alongX) {
    // Samples outside the buffer count as zero. `drawShadow` pads the buffer by the radius, so the
    // blur's tail still fits.
    int r = int(kernel.size() / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int k = -r; k <= r; ++k) {
                int xx = alongX ? x + k : x, yy = alongX ? y : y + k;
                if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
                sum += src[size_t(yy) * w + xx] * kernel[size_t(k + r)];
            }
            dst[size_t(y) * w + x] = sum;
        }
}

}  // namespace

void CGBitmapContext::drawShadow(cairo_pattern_t* group, CGFloat alpha, const Shadow& shadow) {
    cairo_surface_t* surface = nullptr;
    // A group that is not backed by a surface casts no shadow.
    if (cairo_pattern_get_surface(group, &surface) != CAIRO_STATUS_SUCCESS) return;
    // Mapping gives readable pixels whatever the group surface's type.
    cairo_surface_t* image = cairo_surface_map_to_image(surface, nullptr);
    int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    // Only the part that holds something casts a shadow.
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < w; ++x)
            if (row[x] >> 24) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    // A group with no opaque pixel casts no shadow.
    if (x1 < 0) {
        cairo_surface_unmap_image(surface, image);
        return;
    }
    // σ is half the blur in pixels, and the radius is 3σ. For example, blur 2 at scale 1 gives σ =
    // 1, r = 3, and a kernel of 7 taps.
    double sigma = shadow.blur * scale_ / 2;
    int r = sigma > 0 ? int(std::ceil(3 * sigma)) : 0;
    int bw = x1 - x0 + 1 + 2 * r, bh = y1 - y0 + 1 + 2 * r;
    std::vector<float> a(size_t(bw) * bh, 0.f), tmp(a.size());
    for (int y = y0; y <= y1; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        // The alpha channel becomes 0…1 floats, placed r cells in from the padded edge.
        for (int x = x0; x <= x1; ++x) a[size_t(y - y0 + r) * bw + (x - x0 + r)] = float(row[x] >> 24) / 255.f;
    }
    cairo_surface_unmap_image(surface, image);
    if (r > 0) {
        std::vector<float> kernel(size_t(2 * r + 1));
        float total = 0;
        for (int k = -r; k <= r; ++k)
            total += kernel[size_t(k + r)] = std::exp(-float(k * k) / float(2 * sigma * sigma));
        for (auto& k : kernel) k /= total;
        blurPass(a, tmp, bw, bh, kernel, true);
        // A pass along x and then a pass along y give the 2-D Gaussian.
        blurPass(tmp, a, bw, bh, kernel, false);
    }
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, bw, bh);
    // Cairo asks for a flush before the data is written directly, and a `mark_dirty` after it.
    cairo_surface_flush(mask);
    unsigned char* m = cairo_image_surface_get_data(mask);
    int mstride = cairo_image_surface_get_stride(mask);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x)
            m[size_t(y) * mstride + x] = uint8_t(std::lround(std::clamp(a[size_t(y) * bw + x], 0.f, 1.f) * 255));
    cairo_surface_mark_dirty(mask);
    // The group surface's pixel (i, j) sits at device (i − dx, j − dy).
    double dx = 0, dy = 0;
    cairo_surface_get_device_offset(surface, &dx, &dy);
    cairo_save(cr_);
    // Identity, so the mask is placed in device pixels and the offset scales by `scale_` alone,
    // not by the current transform.
    cairo_identity_matrix(cr_);
    const CGColor& c = *shadow.color;
    cairo_set_source_rgba(cr_, c.red, c.green, c.blue, c.alpha * alpha);
    // Mask cell 0 stands for group pixel x0 − r, which lies at device x0 − r − dx; the shadow
    // offset then moves it.
    cairo_mask_surface(cr_, mask, x0 - r - dx + shadow.offset.width * scale_,
                       y0 - r - dy + shadow.offset.height * scale_);
    cairo_restore(cr_);
    cairo_surface_destroy(mask);
}

void CGBitmapContext::doFill(const CGPath& path, CGPathFillRule rule) {
    double extents[4];
    appendPath(path);
    // The extents are measured from the path, and the path is then cleared, since `op` appends it
    // again, perhaps inside a group.
    cairo_path_extents(cr_, &extents[0], &extents[1], &extents[2], &extents[3]);
    cairo_new_path(cr_);
    paint(
        [&] {
            appendPath(path);
            const CGColor& c = state().fill;
            cairo_set_source_rgba(cr_, c.red, c.green, c.blue, c.alpha);
            cairo_set_fill_rule(cr_,
                                rule == CGPathFillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            cairo_fill(cr_);
        },
        extents);
}

// The line style goes on the context before the extents are taken.
void CGBitmapContext::doStroke(const CGPath& path, const CGStrokeStyle& style) {
    // Keeps the line settings below from outliving this stroke.
    cairo_save(cr_);
    appendPath(path);
    cairo_set_line_width(cr_, style.width);
    cairo_set_line_cap(cr_, style.cap == kCGLineCapRound    ? CAIRO_LINE_CAP_ROUND
                            : style.cap == kCGLineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                            : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, style.join == kCGLineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                             : style.join == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                              : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr_, style.miterLimit);
    double extents[4];
    // The stroke extents include line width, caps and joins, so the clip in `paint` cannot cut
    // them off.
    cairo_stroke_extents(cr_, &extents[0], &extents[1], &extents[2], &extents[3]);
    paint(
        [&] {
            appendPath(path);
            const CGColor& c = state().stroke;
            cairo_set_source_rgba(cr_, c.red, c.green, c.blue, c.alpha);
            cairo_stroke(cr_);
        },
        extents);
    cairo_restore(cr_);
}

void CGBitmapContext::doDrawImage(CGRect rect, const CGImageRef& image) {
    // Negative sizes are made positive first.
    rect = CGRectStandardize(rect);
    // Nothing is drawn for an empty image or rect; this also keeps the scales below from dividing
    // by zero.
    if (image->width() == 0 || image->height() == 0 || CGRectIsEmpty(rect)) return;
    double extents[4] = {rect.origin.x, rect.origin.y, rect.origin.x + rect.size.width,
                         rect.origin.y + rect.size.height};
    paint(
        [&] {
            cairo_save(cr_);
            cairo_translate(cr_, rect.origin.x, rect.origin.y + rect.size.height);
            // Flips y: image row 0 lands at the rect's far edge. For example, a rect at y 10 and
            // height 20 with a 40-row image puts row 0 at y 30 and row 40 at y 10, at scale −0.5.
            cairo_scale(cr_, rect.size.width / double(image->width()), -rect.size.height / double(image->height()));
            cairo_set_source_surface(cr_, CGCairoImage::surfaceOf(*image), 0, 0);
            // PAD repeats the edge pixels, so that filtering does not fade the image's border
            // toward transparent.
            cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
            cairo_rectangle(cr_, 0, 0, double(image->width()), double(image->height()));
            cairo_fill(cr_);
            cairo_restore(cr_);
        },
        extents);
}

void CGBitmapContext::doDrawText(const std::string& text, CGRect rect, const NSAttributes& attributes) {
    // No extents are passed here, so a text group drawn with alpha or shadow is not clipped to a
    // box.
    paint([&] {
        // Without a foreground colour, text is opaque black.
        CGColor c = attributes.foregroundColor ? attributes.foregroundColor->cgColor() : CGColor{0, 0, 0, 1};
        cairo_set_source_rgba(cr_, c.red, c.green, c.blue, c.alpha);
        cairo_move_to(cr_, rect.origin.x, rect.origin.y);
        NSTextLayout(cr_, text, rect.size.width, attributes);
        // Clears any path that the layout left, so a later fill or clip does not take it up.
        cairo_new_path(cr_);
    });
}
