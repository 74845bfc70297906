// Draws the knob film strips: frames side by side, frame n showing the knob turned to
// n / 98 of its 270° travel, from the lower left (7:30) over the top to the lower right
// (4:30). Usage: qbp_knobstrips <folder>...; writes knob1.png and knob2.png in each folder.

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int kFrames = 99;
constexpr double kPi = 3.14159265358979323846;

// One knob of diameter close to `size`, centred in the square at `x0`, pointing at `turn`
// (0 to 1 of the travel).
void drawKnob(cairo_t* cr, double x0, double size, double turn) {
    const double cx = x0 + size / 2, cy = size / 2;
    const double r = size * 0.47;

    // Rim: a dark ring with knurled ridges.
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    cairo_pattern_t* rim = cairo_pattern_create_linear(cx, cy - r, cx, cy + r);
    cairo_pattern_add_color_stop_rgb(rim, 0, 0.42, 0.42, 0.45);
    cairo_pattern_add_color_stop_rgb(rim, 1, 0.08, 0.08, 0.09);
    cairo_set_source(cr, rim);
    cairo_fill(cr);
    cairo_pattern_destroy(rim);
    cairo_set_line_width(cr, size * 0.012);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    constexpr int ridges = 36;
    const double spin = (turn - 0.5) * 1.5 * kPi;  // the ridges turn with the knob
    for (int i = 0; i < ridges; ++i) {
        const double a = spin + 2 * kPi * i / ridges;
        cairo_move_to(cr, cx + std::cos(a) * r * 0.86, cy + std::sin(a) * r * 0.86);
        cairo_line_to(cr, cx + std::cos(a) * r * 0.99, cy + std::sin(a) * r * 0.99);
    }
    cairo_stroke(cr);

    // Cap: brushed metal, lit from the top left.
    const double capR = r * 0.8;
    cairo_arc(cr, cx, cy, capR, 0, 2 * kPi);
    cairo_pattern_t* cap = cairo_pattern_create_radial(cx - capR * 0.35, cy - capR * 0.4, capR * 0.1, cx, cy, capR);
    cairo_pattern_add_color_stop_rgb(cap, 0, 0.96, 0.96, 0.97);
    cairo_pattern_add_color_stop_rgb(cap, 0.6, 0.72, 0.72, 0.75);
    cairo_pattern_add_color_stop_rgb(cap, 1, 0.45, 0.45, 0.48);
    cairo_set_source(cr, cap);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(cap);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_set_line_width(cr, size * 0.015);
    cairo_stroke(cr);

    // Pointer: from near the centre to the cap's edge; angle measured clockwise from 12 o'clock.
    const double angle = (-135 + 270 * turn) * kPi / 180;
    const double dx = std::sin(angle), dy = -std::cos(angle);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, size * 0.07);
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.14);
    cairo_move_to(cr, cx + dx * capR * 0.25, cy + dy * capR * 0.25);
    cairo_line_to(cr, cx + dx * capR * 0.88, cy + dy * capR * 0.88);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

bool writeStrip(const std::string& path, int frameSize) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, frameSize * kFrames, frameSize);
    cairo_t* cr = cairo_create(surface);
    for (int n = 0; n < kFrames; ++n) drawKnob(cr, double(n * frameSize), frameSize, n / double(kFrames - 1));
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!ok) std::fprintf(stderr, "qbp_knobstrips: cannot write %s\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qbp_knobstrips <folder>...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string folder = argv[i];
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (!writeStrip(folder + "/knob1.png", 108) || !writeStrip(folder + "/knob2.png", 120)) return 1;
    }
    return 0;
}
