/*
 * Connects the view layer's fonts and text attributes to fontconfig, Pango and Cairo.
 * NSTextFaceInstalled asks fontconfig which file it would pick for a family, weight and width, and
 * compares that with the expected file name. NSTextLayout builds a Pango layout from the
 * attributes under one shared font map and mutex and returns its measured size. When given a Cairo
 * context, it also draws the layout there. Measuring and drawing go through the same layout code,
 * so a measured size matches what is drawn.
 */
#include "coregraphics/NSTextPango.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <mutex>

#include "coregraphics/NSText.h"

// The view layer names weights and widths in Pango's numbers, without Pango.
static_assert(int(CGFontWeight::normal) == PANGO_WEIGHT_NORMAL);
static_assert(int(CGFontWeight::bold) == PANGO_WEIGHT_BOLD);
static_assert(int(CGFontStretch::condensed) == PANGO_STRETCH_CONDENSED);
static_assert(int(CGFontStretch::normal) == PANGO_STRETCH_NORMAL);

namespace {

// Weights other than bold ask for regular, and widths other than condensed ask for normal.
int fcWeight(CGFontWeight w) { return w == CGFontWeight::bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR; }
int fcWidth(CGFontStretch s) { return s == CGFontStretch::condensed ? FC_WIDTH_CONDENSED : FC_WIDTH_NORMAL; }

}  // namespace

bool NSTextFaceInstalled(const char* family, CGFontWeight weight, CGFontStretch stretch, const char* wanted) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, fcWeight(weight));
    FcPatternAddInteger(pattern, FC_WIDTH, fcWidth(stretch));
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    // Config and default substitutions fill in the pattern the way a normal match does before
    // sorting.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    // The best match among the formats Pango draws (TrueType and CFF outlines), as Pango
    // itself picks it.
    FcResult result;
    // Fonts come back ordered best first, and only the first one in TrueType or CFF format decides
    // the result, since the loop breaks after it.
    FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    bool ok = false;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* format = nullptr;
        FcChar8* file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FONTFORMAT, 0, &format) != FcResultMatch) continue;
        const std::string f = reinterpret_cast<const char*>(format);
        if (f != "TrueType" && f != "CFF") continue;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
            std::string path = reinterpret_cast<const char*>(file);
            std::string want = wanted;
            // The file must end with the wanted name at a path boundary: "/fonts/DejaVuSans.ttf"
            // matches "DejaVuSans.ttf", while "/fonts/MyDejaVuSans.ttf" does not.
            ok = path.size() >= want.size() && path.compare(path.size() - want.size(), want.size(), want) == 0 &&
                 (path.size() == want.size() || path[path.size() - want.size() - 1] == '/');
        }
        // A first acceptable font without a file name also ends the search, with false.
        break;
    }
    if (set) FcFontSetDestroy(set);
    FcPatternDestroy(pattern);
    return ok;
}

namespace {

PangoFontMap* fontMap() {
    // Created once and kept for the program's life; every layout's context comes from it.
    static PangoFontMap* map = [] {
        PangoFontMap* m = pango_cairo_font_map_new();
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(m), 72.0);
        return m;
    }();
    return map;
}

// Unhinted metrics and unrounded positions: the layout does not depend on the transform,
// so a measured height fits the drawn text at every scale.
void configure(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
}

std::mutex& pangoMutex() {
    // One lock for all Pango work here, held by NSTextLayout while it builds and draws a layout.
    static std::mutex m;
    return m;
}

// The face of `font` at its size.
PangoFontDescription* describe(const UIFont& font) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.familyName().c_str());
    // These casts rely on the static_asserts above, which check that the view layer's enum values
    // equal Pango's.
    pango_font_description_set_weight(d, PangoWeight(font.weight()));
    pango_font_description_set_stretch(d, PangoStretch(font.stretch()));
    // The size is absolute, in user-space units times PANGO_SCALE, so a 12-unit font is 12·1024.
    pango_font_description_set_absolute_size(d, font.pointSize() * PANGO_SCALE);
    return d;
}

}  // namespace

CGSize NSTextLayout(cairo_t* cr, const std::string& text, CGFloat width, const NSAttributes& attributes) {
    UIFontPtr font = attributes.font ? attributes.font : UIFont::systemFontOfSize(12);
    std::lock_guard lock(pangoMutex());
    PangoContext* context = pango_font_map_create_context(fontMap());
    configure(context);
    // With a Cairo context the layout follows its transform and target; without one it is only
    // measured.
    if (cr) pango_cairo_update_context(cr, context);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* d = describe(*font);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    // A horizontally scaled face is laid out unscaled in a width widened to match.
    const double sx = font->horizontalScale();
    // A width of 0 or an infinite width leaves the layout unbounded, with no wrapping and no
    // ellipsis.
    if (width > 0 && std::isfinite(width)) {
        // Example: width 90 with scale 0.75 lays out in 120 units (122880 in Pango units), which
        // draws 90 wide once squeezed.
        pango_layout_set_width(layout, int(std::lround(width / sx * PANGO_SCALE)));
        const bool truncates =
            attributes.paragraphStyle && attributes.paragraphStyle->lineBreakMode() == NSLineBreakByTruncatingTail;
        // Ellipsized, each paragraph keeps to one line (Pango's default height of -1).
        if (truncates) pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        else pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    NSTextAlignment a = attributes.paragraphStyle ? attributes.paragraphStyle->alignment() : NSTextAlignmentLeft;
    // Any value other than centre or right aligns left.
    pango_layout_set_alignment(layout, a == NSTextAlignmentCenter  ? PANGO_ALIGN_CENTER
                                       : a == NSTextAlignmentRight ? PANGO_ALIGN_RIGHT
                                                                   : PANGO_ALIGN_LEFT);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    // Drawn at the context's current point, or at the origin when it has none. The scale applies
    // only to the x axis, and the restore undoes it.
    if (cr && sx != 1) {
        double x = 0, y = 0;
        if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x, &y);
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, sx, 1);
        cairo_move_to(cr, 0, 0);
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
    } else if (cr) {
        pango_cairo_show_layout(cr, layout);
    }
    // The logical width is scaled back to drawn size, so a 100-unit line with scale 0.75 reports
    // 75. For a bounded layout it is then kept within the requested width.
    CGSize size{CGFloat(logical.width * sx) / PANGO_SCALE, CGFloat(logical.height) / PANGO_SCALE};
    if (width > 0 && std::isfinite(width)) size.width = std::min(size.width, width);
    g_object_unref(layout);
    g_object_unref(context);
    return size;
}
