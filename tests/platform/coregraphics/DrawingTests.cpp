/*
 * Tests the drawing layer rendered with Cairo. Bitmap contexts are probed pixel by pixel for
 * alpha, clipping, shadows, transparency layers and image orientation. Images are decoded from
 * bytes and from bundle resources. Font names map to installed faces, and text is measured and
 * drawn. A recording context logs operations as strings. Probes go through expectPixel,
 * UIKit-style draw calls need the context pushed by Current for their block, and twoRowPNG gives a
 * picture whose rows differ so that orientation can be read.
 */
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>

#include "coregraphics/CGBitmapContext.h"
#include "coregraphics/CoreGraphics.h"
#include "coregraphics/UIImageDecoding.h"
#include "foundation/Bundle.h"
#include "support/TempFolder.h"

namespace {

// Probes allow 3 of 255 for rounding in Cairo's compositing.
constexpr int kTolerance = 3;

// Alpha is always compared; colour only when the wanted alpha is above zero, so a clear pixel
// passes whatever colour it holds. The trace prints the actual pixel on failure.
void expectPixel(const CGBitmapContext& ctx, int x, int y, CGPixel want, int tolerance = kTolerance) {
    CGPixel p = ctx.pixelAt(x, y);
    SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y << " = " << int(p.red) << " " << int(p.green) << " "
                                    << int(p.blue) << " " << int(p.alpha));
    EXPECT_NEAR(p.alpha, want.alpha, tolerance);
    if (want.alpha > 0) {
        EXPECT_NEAR(p.red, want.red, tolerance);
        EXPECT_NEAR(p.green, want.green, tolerance);
        EXPECT_NEAR(p.blue, want.blue, tolerance);
    }
}

// Pushes the context as current for one block and pops it when the block ends, keeping every push
// paired with a pop.
struct Current {
    explicit Current(CGContextRef c) { UIGraphicsPushContext(c); }
    ~Current() { UIGraphicsPopContext(); }
};

constexpr CGPixel kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kClear{0, 0, 0, 0};

// A 2 × 2 picture: row 0 red, row 1 blue, as PNG bytes.
std::string twoRowPNG() {
    CGBitmapContext ctx(2, 2);
    CGContextSetFillColorWithColor(&ctx, {1, 0, 0, 1});
    CGContextFillRect(&ctx, CGRectMake(0, 0, 2, 1));
    CGContextSetFillColorWithColor(&ctx, {0, 0, 1, 1});
    CGContextFillRect(&ctx, CGRectMake(0, 1, 2, 1));
    return UIImagePNGRepresentation(UIImage(ctx.makeImage()));
}

}  // namespace

TEST(CGBitmapContext, AlphaAndClipApplyToFills) {
    CGBitmapContext ctx(40, 40);
    CGContextSaveGState(&ctx);
    // Clip and alpha are set after the save so that the restore undoes them. The 40 × 40 fill
    // lands only in the 10 × 10 clip, at alpha 0.5·255 = 127.5, probed as 128.
    CGContextClipToRect(&ctx, CGRectMake(10, 10, 10, 10));
    CGContextSetAlpha(&ctx, 0.5);
    CGContextSetFillColorWithColor(&ctx, {1, 0, 0, 1});
    CGContextFillRect(&ctx, CGRectMake(0, 0, 40, 40));
    CGContextRestoreGState(&ctx);
    expectPixel(ctx, 15, 15, {255, 0, 0, 128});
    expectPixel(ctx, 5, 15, kClear);
    expectPixel(ctx, 25, 25, kClear);
    // The restore brought back alpha 1, no clip and the black fill.
    CGContextFillRect(&ctx, CGRectMake(30, 30, 10, 10));
    expectPixel(ctx, 35, 35, {0, 0, 0, 255});
    // Each save was matched by a restore, so no saved state remains.
    EXPECT_EQ(ctx.savedStateCount(), 0u);
}

TEST(CGBitmapContext, ShadowIsInDeviceSpaceWhateverTheTransform) {
    // The rect is divided by the scale so it always covers device pixels 10 to 30. The offset {10,
    // 10} must stay 10 device pixels at scale 2, not become 20.
    for (CGFloat scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        CGBitmapContext ctx(100, 100);
        CGContextScaleCTM(&ctx, scale, scale);
        CGContextSetShadowWithColor(&ctx, {10, 10}, 0, CGColor{0, 0, 1, 1});
        CGContextSetFillColorWithColor(&ctx, {1, 0, 0, 1});
        CGContextFillRect(&ctx, CGRectMake(10 / scale, 10 / scale, 20 / scale, 20 / scale));
        expectPixel(ctx, 15, 15, kRed);    // the shape over its shadow
        expectPixel(ctx, 35, 35, kBlue);   // shadow only, 10 device pixels down and right
        expectPixel(ctx, 15, 35, kClear);  // under the shape: nothing, the shadow moved right too
        // The shadow ends at device 40, so 45,45 is clear.
        expectPixel(ctx, 45, 45, kClear);
    }
}

TEST(CGBitmapContext, ShadowBlurIsAGaussianOfSigmaHalfTheBlur) {
    CGBitmapContext ctx(120, 60);
    // A blur of 8 gives σ = 4. The white rect is opaque, so only its shadow shows left of x = 40.
    CGContextSetShadowWithColor(&ctx, {0, 0}, 8, CGColor{0, 0, 0, 1});
    CGContextSetFillColorWithColor(&ctx, {1, 1, 1, 1});
    CGContextFillRect(&ctx, CGRectMake(40, 0, 80, 60));  // a long vertical edge at x = 40
    // Left of the edge only the shadow shows: alpha 255·(1 − Φ(d/σ)), σ = 4 pixels.
    struct Case {
        int x;
        double alpha;
    } cases[] = {{39, 255 * (1 - 0.5517)}, {36, 255 * (1 - 0.8413 + 0.0)}, {32, 255 * (1 - 0.9772)}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.x);
        // Pixel x covers [x, x+1): its centre lies 40 − x − 0.5 left of the edge.
        double d = 40 - c.x - 0.5;
        // 255·(1 − Φ(d/σ)) written with erfc. At x = 39, d = 0.5: erfc(0.5/5.657) ≈ 0.900, so
        // about 115. At x = 32, d = 7.5: about 8.
        double expected = 255 * 0.5 * std::erfc(d / (4 * std::sqrt(2.0)));
        // Allows 8 of 255 for the blur's approximation.
        EXPECT_NEAR(ctx.pixelAt(c.x, 30).alpha, expected, 8);
        (void)c.alpha;
    }
    // Deep inside the rect, the shape covers its own shadow.
    expectPixel(ctx, 60, 30, {255, 255, 255, 255});
}

TEST(CGBitmapContext, TransparencyLayerCompositesOnceWithBeginTimeAlphaAndShadow) {
    CGBitmapContext ctx(100, 60);
    CGContextSetAlpha(&ctx, 0.5);
    CGContextSetShadowWithColor(&ctx, {0, 30}, 0, CGColor{0, 0, 1, 1});
    // Inside the layer, alpha reads 1 and the shadow is cleared; both come back when the layer
    // ends.
    CGContextBeginTransparencyLayer(&ctx, nullptr);
    EXPECT_EQ(ctx.state().alpha, 1);
    EXPECT_FALSE(ctx.state().shadow.color.has_value());
    CGContextSetFillColorWithColor(&ctx, {1, 0, 0, 1});
    CGContextFillRect(&ctx, CGRectMake(0, 0, 30, 20));
    CGContextFillRect(&ctx, CGRectMake(20, 0, 30, 20));  // overlaps the first by 10
    CGContextEndTransparencyLayer(&ctx);
    EXPECT_EQ(ctx.state().alpha, 0.5);
    // Overlap and single cover look alike: the layer was composited as a whole at 0.5.
    expectPixel(ctx, 25, 10, {255, 0, 0, 128});
    expectPixel(ctx, 5, 10, {255, 0, 0, 128});
    // One shadow, for the layer, at the begin-time alpha.
    expectPixel(ctx, 25, 40, {0, 0, 255, 128});
    // The layer's content spans x 0 to 50, so its shadow does not reach x = 60.
    expectPixel(ctx, 60, 40, kClear);
}

TEST(CGBitmapContext, ImageRowZeroLandsAtMaxYAndUIImageDrawsUpright) {
    auto image = UIImage::imageWithData(twoRowPNG());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (CGSize{2, 2}));
    CGBitmapContext ctx(40, 20);
    CGContextDrawImage(&ctx, CGRectMake(0, 0, 20, 20), image->CGImage());
    expectPixel(ctx, 10, 15, kRed);  // row 0 at the bottom
    expectPixel(ctx, 10, 4, kBlue);
    {
        Current current(&ctx);
        // Drawing through the current context, UIImage flips its rows: red on top.
        image->drawInRect(CGRectMake(20, 0, 20, 20));
    }
    expectPixel(ctx, 30, 4, kRed);  // upright
    expectPixel(ctx, 30, 15, kBlue);
    // The platform's idiom for upright bitmaps: flip, then draw.
    CGBitmapContext flipped(20, 20);
    // Moving down by the height and flipping y puts row 0 at the top, as drawInRect does.
    CGContextTranslateCTM(&flipped, 0, 20);
    CGContextScaleCTM(&flipped, 1, -1);
    CGContextDrawImage(&flipped, CGRectMake(0, 0, 20, 20), image->CGImage());
    expectPixel(flipped, 10, 4, kRed);
}

TEST(UIImage, DecodesJPEGAndRejectsOtherBytes) {
    // An 8 × 4 picture saved by gdk-pixbuf as JPEG gives real JPEG bytes; only the decoded size is
    // checked.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 8, 4);
    gdk_pixbuf_fill(pixbuf, 0x00ff00ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, nullptr));
    auto jpeg = UIImage::imageWithData(std::string(buffer, size));
    // The bytes were copied into the string, so the buffer and the pixbuf can be freed before the
    // checks.
    g_free(buffer);
    g_object_unref(pixbuf);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->size(), (CGSize{8, 4}));
    // Text, empty data, and a name with no bundle all give no image.
    EXPECT_FALSE(UIImage::imageWithData("plain text, not a picture"));
    EXPECT_FALSE(UIImage::imageWithData(""));
    EXPECT_FALSE(UIImage::imageNamed("no-such-image"));
}

TEST(UIImage, NamedImagesComeFromTheBundleResources) {
    TempFolder folder;
    // The PNG is placed under Resources of a bundle folder, where imageNamed looks.
    folder.write("Test.appex/Resources/knob1.png", twoRowPNG());
    auto bundle = Bundle::bundleWithPath((folder.path() / "Test.appex").string());
    ASSERT_TRUE(bundle);
    // The lookup succeeds with and without the extension.
    for (const char* name : {"knob1", "knob1.png"}) {
        auto image = UIImage::imageNamed(name, *bundle);
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->size(), (CGSize{2, 2}));
    }
    EXPECT_FALSE(UIImage::imageNamed("knob2", *bundle));
}

TEST(NSText, WrapsToTheWidthAndCentresLines) {
    NSAttributes attributes;
    attributes.font = UIFont::fontWithName("HelveticaNeue-CondensedBlack", 20);
    auto centred = std::make_shared<NSMutableParagraphStyle>();
    centred->setAlignment(NSTextAlignmentCenter);
    attributes.paragraphStyle = centred;
    attributes.foregroundColor = UIColor::blackColor();
    // One line at 200 wide. "MIDI MIDI" at 40 wide must wrap to two lines, so its height is close
    // to twice one.
    CGFloat one = NSString("MIDI").boundingRectWithSize({200, INFINITY}, 1, attributes).size.height;
    CGFloat two = NSString("MIDI MIDI").boundingRectWithSize({40, INFINITY}, 1, attributes).size.height;
    // A 20-point font gives one line between 20 and 30 high.
    EXPECT_GE(one, 20);
    EXPECT_LT(one, 30);
    EXPECT_NEAR(two, 2 * one, 0.5);

    CGBitmapContext ctx(200, 40);
    {
        Current current(&ctx);
        NSString("MIDI").drawInRect(CGRectMake(0, 5, 200, one), attributes);
    }
    int left = -1, right = -1, top = -1;
    // Finds the leftmost and rightmost ink columns and the topmost ink row, counting alpha above
    // half.
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 40; ++y)
            if (ctx.pixelAt(x, y).alpha > 128) {
                if (left < 0) left = x;
                right = x;
                if (top < 0 || y < top) top = y;
            }
    ASSERT_GE(left, 0);
    // Centred: equal margins within 2 pixels; top-aligned: ink starts near the rect's top.
    EXPECT_NEAR(left, 199 - right, 2);
    EXPECT_GE(top, 5);
    EXPECT_LT(top, 5 + one / 2);
}

TEST(UIFontDeathTest, UnknownNameStopsTheProgram) {
    // Names missing from the font map abort with this message instead of falling back.
    EXPECT_DEATH(UIFont::fontWithName("Comic Sans MS", 12), "no face for the font name \"Comic Sans MS\"");
}

// Each name maps to a face and a horizontal scale; CondensedBlack uses a Narrow face, further
// scaled to 0.75.
TEST(UIFont, NamesMapToInstalledFaces) {
    struct Case {
        const char* name;
        const char* face;
        CGFloat horizontalScale;
    } cases[] = {{"HelveticaNeue", "DejaVu Sans", 1},
                 {"HelveticaNeue-Medium", "DejaVu Sans Condensed Bold", 1},
                 {"HelveticaNeue-CondensedBlack", "Nimbus Sans Narrow Bold", 0.75}};
    for (auto& c : cases) {
        auto font = UIFont::fontWithName(c.name, 11);
        EXPECT_EQ(font->faceName(), c.face);
        EXPECT_EQ(font->pointSize(), 11);
        EXPECT_EQ(font->horizontalScale(), c.horizontalScale);
    }
}

TEST(NSText, HorizontallyScaledFaceMeasuresAndDrawsNarrower) {
    NSAttributes attributes;
    attributes.font = UIFont::fontWithName("HelveticaNeue-CondensedBlack", 24);
    attributes.foregroundColor = UIColor::blackColor();
    // The measured width must match the drawn ink. For example, with a width of 200, the drawn
    // right edge must lie in (190, 211].
    const CGFloat width = NSString("QUOLT BRIN SERIES").sizeWithAttributes(attributes).width;
    CGBitmapContext ctx(300, 40);
    {
        Current current(&ctx);
        NSString("QUOLT BRIN SERIES").drawAtPoint({10, 5}, attributes);
    }
    int right = -1;
    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < 40; ++y)
            if (ctx.pixelAt(x, y).alpha > 128) right = x;
    // The ink ends within the measured width, and not far short of it.
    EXPECT_LE(right, 10 + width + 1);
    EXPECT_GT(right, 10 + width * 0.9);
}

TEST(CGRecordingContext, RecordsOperationsInOrderAndTracksState) {
    CGRecordingContext rec;
    {
        Current current(&rec);
        // Drawing goes through the pushed context, so UIKit calls such as setFill and fill are
        // recorded here too.
        CGContextSaveGState(&rec);
        CGContextTranslateCTM(&rec, 10, 20);
        CGContextRotateCTM(&rec, M_PI / 2);
        UIColor::redColor()->setFill();
        auto path = UIBezierPath::bezierPathWithRect(CGRectMake(0, 0, 5, 5));
        // The fill records the path and the fill colour in effect: red from setFill.
        path->fill();
        path->setLineWidth(2.5);
        path->setLineCapStyle(kCGLineCapRound);
        // The stroke records the path's own width 2.5 and cap 1 for round, plus the context's
        // default black stroke.
        path->stroke();
        CGContextBeginTransparencyLayer(&rec, nullptr);
        CGContextClipToRect(&rec, CGRectMake(1, 2, 3, 4));
        CGContextEndTransparencyLayer(&rec);
        CGContextRestoreGState(&rec);
        CGContextRestoreGState(&rec);  // unbalanced: ignored, not recorded
    }
    std::vector<std::string> expected = {
        "saveGState",
        "translateCTM 10 20",
        "rotateCTM 1.5708",
        "setFillColor 1 0 0 1",
        "fillPath M 0 0 L 5 0 L 5 5 L 0 5 Z fill 1 0 0 1",
        "strokePath M 0 0 L 5 0 L 5 5 L 0 5 Z width 2.5 cap 1 join 0 stroke 0 0 0 1",
        "beginTransparencyLayer",
        "clipToRect 1 2 3 4",
        "endTransparencyLayer",
        "restoreGState",
    };
    EXPECT_EQ(rec.operations(), expected);
    EXPECT_EQ(rec.savedStateCount(), 0u);
    // The restore brought back the default black fill set before the save.
    EXPECT_EQ(rec.state().fill, (CGColor{0, 0, 0, 1}));
    // The stroke used the path's style without changing the context's.
    EXPECT_EQ(rec.state().lineWidth, 1);
}
