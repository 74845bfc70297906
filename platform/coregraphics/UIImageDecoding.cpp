/*
 * Converts between encoded pictures and Cairo ARGB32 surfaces. CGImageDecode feeds the bytes to a
 * gdk-pixbuf loader and copies its 8-bit RGB or RGBA result into a new surface, premultiplying
 * alpha. UIImagePNGRepresentation streams a surface back out as PNG into a string.
 */
#include "coregraphics/UIImageDecoding.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "coregraphics/CGBitmapContext.h"
#include "coregraphics/UIImage.h"

namespace {

// Straight RGB(A) pixbuf rows to premultiplied native-endian ARGB32.
CGImageRef imageFromPixbuf(GdkPixbuf* pixbuf) {
    int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(surface);
    unsigned char* dst = cairo_image_surface_get_data(surface);
    int dstride = cairo_image_surface_get_stride(surface);
    // Rows are addressed by each side's own stride, since both may pad rows past width times
    // channels.
    for (int y = 0; y < h; ++y) {
        const guchar* s = src + size_t(y) * stride;
        uint32_t* d = reinterpret_cast<uint32_t*>(dst + size_t(y) * dstride);
        for (int x = 0; x < w; ++x, s += channels) {
            uint32_t a = alpha ? s[3] : 255;
            // Rounded premultiply: red 200 at alpha 128 gives (25600 + 127) / 255 = 100; at alpha
            // 255 each channel stays as it was.
            uint32_t r = (s[0] * a + 127) / 255, g = (s[1] * a + 127) / 255, b = (s[2] * a + 127) / 255;
            d[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface);
    return std::make_shared<CGCairoImage>(surface);
}

}  // namespace

CGImageRef CGImageDecode(const std::string& data) {
    if (data.empty()) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(data.data()), data.size(), nullptr);
    // Close runs even after a failed write so the loader is finished; either failure fails the
    // decode.
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    CGImageRef image;
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 && gdk_pixbuf_get_n_channels(pixbuf) >= 3)
        image = imageFromPixbuf(pixbuf);
    // The loader owns the pixbuf; it goes only after the copy.
    g_object_unref(loader);
    return image;
}

std::string UIImagePNGRepresentation(const UIImage& image) {
    std::string bytes;
    cairo_surface_write_to_png_stream(
        CGCairoImage::surfaceOf(*image.CGImage()),
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    return bytes;
}
