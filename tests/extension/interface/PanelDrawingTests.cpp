// Geometry of the panel drawing, read from the operations it records with the transform
// in force at each.

#include <gtest/gtest.h>

#include <sstream>

#include "PanelTestSupport.h"

namespace {

// Recording context that keeps, for each operation, the transform and colours in force when it was
// recorded, so a test can map the operation's local coordinates into design space afterwards.
class Tracer : public CGContext {
public:
    // One recorded operation: `line` is the text the context recorded, `ctm` the current transform
    // at that moment, and `fill` and `stroke` the colours then set.
    struct Op {
        std::string line;
        CGAffineTransform ctm;
        CGColor fill, stroke;
    };
    // Kept in recording order; RangeIsTranslucentUnlessHeld walks it by index and depends on that
    // order.
    std::vector<Op> ops;

    // Operations whose line starts with the prefix.
    std::vector<Op> find(const std::string& prefix) const {
        std::vector<Op> out;
        // rfind(prefix, 0) can only match at position 0, so this is a starts-with test; a prefix
        // such as `drawText "MIDI"` with its closing quote matches only that exact text.
        for (const auto& op : ops)
            if (op.line.rfind(prefix, 0) == 0) out.push_back(op);
        return out;
    }

protected:
    // Copies the state at recording time, because later save/restore or transform changes would
    // otherwise leave no trace of what applied to this operation.
    void record(const std::string& line) override { ops.push_back({line, state().ctm, state().fill, state().stroke}); }
};

// Runs a drawing with the tracer current.
template <class Draw>
Tracer trace(Draw&& draw) {
    Tracer t;
    UIGraphicsPushContext(&t);
    draw();
    UIGraphicsPopContext();
    // Every drawing checked through trace must end with its saved graphics states and transparency
    // layers balanced, or the test fails even if the geometry is right.
    EXPECT_EQ(t.savedStateCount(), 0u);
    EXPECT_EQ(t.transparencyLayerDepth(), 0);
    return t;
}

// The rectangle of a "drawText" or "drawImage" line, in the line's own space.
CGRect lineRect(const std::string& line) {
    // A quoted line (`drawText "x" 1 2 3 4`) keeps the numbers after its last quote; a line
    // without quotes is read from its first space, so the command word is skipped either way.
    std::istringstream in(line.substr(line.rfind('"') == std::string::npos ? line.find(' ') : line.rfind('"') + 1));
    CGRect r;
    in >> r.origin.x >> r.origin.y >> r.size.width >> r.size.height;
    return r;
}

// Where each drawing of a text starts, in design space (x of its rectangle and its width).
std::vector<std::pair<CGFloat, CGFloat>> textPlaces(const Tracer& t, const std::string& text) {
    std::vector<std::pair<CGFloat, CGFloat>> out;
    for (const auto& op : t.find("drawText \"" + text + "\"")) {
        // Mapping the local rectangle through the recorded transform makes scaled and translated
        // drawings comparable with plain design-space numbers; only x and width are kept.
        const CGRect r = CGRectApplyAffineTransform(lineRect(op.line), op.ctm);
        out.emplace_back(r.origin.x, r.size.width);
    }
    return out;
}

void expectPlace(const Tracer& t, const std::string& text, CGFloat x, CGFloat width, size_t index = 0) {
    SCOPED_TRACE(text);
    const auto places = textPlaces(t, text);
    // ASSERT only leaves this helper when the text was drawn fewer than index + 1 times; the
    // calling test keeps running.
    ASSERT_GT(places.size(), index);
    EXPECT_NEAR(places[index].first, x, 1e-9);
    EXPECT_NEAR(places[index].second, width, 1e-9);
}

}  // namespace

// The film strip is drawn as a single image and shifted so the frame for the value sits on the
// knob face. The cases fit value × 98 rounded: 0.25 gives 24.5 → 25, and 0.75 gives 73.5 → 74.
TEST(PanelDrawing, KnobShowsTheFilmStripFrameOfItsValue) {
    struct Case {
        CGFloat value;
        int64_t frame;
    } cases[] = {{0, 0}, {0.25, 25}, {0.5, 49}, {0.75, 74}, {1, 98}};
    QuoltBrinPhaserViewBase base;
    for (bool large : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (large ? "large " : "small ") << c.value);
            auto t = trace([&] {
                if (large)
                    base.drawSymbolKnobLarge(CGRectMake(0, 0, 150, 140), ResizingBehavior::aspectFit, "x", -1, c.value);
                else
                    base.drawSymbolKnobSmall(CGRectMake(0, 0, 116, 104), ResizingBehavior::aspectFit, "x", -1, c.value);
            });
            const auto images = t.find("drawImage");
            ASSERT_EQ(images.size(), 1u);
            // Width of one frame in the image's own units: 108 for the large strip and 120 for the
            // small one.
            const CGFloat width = large ? 108 : 120;
            // The frame's top left corner lands on the face's corner.
            const CGPoint corner = CGPointApplyAffineTransform({CGFloat(c.frame) * width, width}, images[0].ctm);
            EXPECT_NEAR(corner.x, large ? 53.75 : 49.75, 1e-9);
            EXPECT_NEAR(corner.y, large ? 25.75 : 19.25, 1e-9);
            // ctm.a is the horizontal scale of the image, so a large frame of 108 units is drawn
            // 75.6 wide and a small frame of 120 units is drawn 48 wide.
            EXPECT_NEAR(images[0].ctm.a, large ? 0.7 : 0.4, 1e-12);
        }
    }
}

// The MIDI caption's transform gives the symbol's x scale (a) and y scale (d). The shadow is
// scaled by the smaller of the two: stretching 116 × 104 to 348 × 208 gives scales 3 and 2, and a
// shadow scale of 2.
TEST(PanelDrawing, SymbolsScaleWithTheirFrameAndTheShadowWithTheSmallerRatio) {
    struct Case {
        const char* name;
        CGRect frame;
        ResizingBehavior resizing;
        CGFloat scaleX, scaleY, shadow;
    } cases[] = {
        {"natural size", CGRectMake(0, 0, 116, 104), ResizingBehavior::center, 1, 1, 1},
        {"twice", CGRectMake(0, 0, 232, 208), ResizingBehavior::stretch, 2, 2, 2},
        {"stretched wide", CGRectMake(0, 0, 348, 208), ResizingBehavior::stretch, 3, 2, 2},
        {"fitted wide", CGRectMake(0, 0, 348, 208), ResizingBehavior::aspectFit, 2, 2, 2},
    };
    QuoltBrinPhaserViewBase base;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = trace([&] { base.drawSymbolKnobSmall(c.frame, c.resizing); });
        const auto midi = t.find("drawText \"MIDI\"");
        ASSERT_EQ(midi.size(), 1u);
        EXPECT_DOUBLE_EQ(midi[0].ctm.a, c.scaleX);
        EXPECT_DOUBLE_EQ(midi[0].ctm.d, c.scaleY);
        const auto shadows = t.find("setShadow");
        ASSERT_EQ(shadows.size(), 1u);
        std::ostringstream expected;
        // At natural size the prefix is "setShadow 6 6 9"; at scale 2 it becomes "setShadow 12 12
        // 18". Only this prefix is compared, so any later fields on the line are not checked.
        expected << "setShadow " << 6 * c.shadow << " " << 6 * c.shadow << " " << 9 * c.shadow;
        EXPECT_EQ(shadows[0].line.rfind(expected.str(), 0), 0u) << shadows[0].line;
    }
    // Stretching the button to 160 × 56 is expected to double its caption horizontally.
    auto button = trace([&] { base.drawSymbolButton(CGRectMake(0, 0, 160, 56), ResizingBehavior::stretch); });
    const auto caption = button.find("drawText \"BUTTON\"");
    ASSERT_EQ(caption.size(), 1u);
    EXPECT_DOUBLE_EQ(caption[0].ctm.a, 2);
}

// Draws the whole panel at the default 1024 × 400 scene size, where view and design units
// coincide. The selective range runs between the handles: x = 54 + 919 × 0.25 = 283.75 and width
// 919 × (0.75 − 0.25) = 459.5.
TEST(PanelDrawing, LayoutPlacesEveryElementOnBothPages) {
    struct Case {
        const char* text;
        CGFloat x, width;
    };
    const std::vector<Case> common = {
        {"dry/wet mix", 875, 90}, {"Presets", 901, 78}, {"Bypass", 304, 78},
        {"LFO", 680, 78},         {"PHASER", 203, 119}, {"QUOLT BRIN SERIES", 49, 154},
        {"13", 64, 28},           {"14", 933, 28},      {"selective range", 54 + 919 * 0.25, 919 * 0.5},
    };
    const std::vector<Case> mainPage = {{"depth", 92.75, 60},
                                        {"stages", 219.75, 60},
                                        {"feedback", 346.75, 60},
                                        {"cross", 473.75, 60},
                                        {"panning", 600.75, 60}};
    const std::vector<Case> lfoPage = {
        {"frequency", 219.75, 60}, {"random", 346.75, 60}, {"shape", 473.75, 60}, {"stereo", 600.75, 60}};
    for (bool isMain : {true, false}) {
        SCOPED_TRACE(isMain ? "MAIN" : "LFO");
        PanelScene scene;
        auto& base = scene.base();
        base.isMainVisible = isMain;
        base.valueSplitLP = 0.25;
        base.valueSplitHP = 0.75;
        // These controller numbers are drawn as the texts "13" and "14" checked in `common`.
        base.controllerLP = 13;
        base.controllerHP = 14;
        auto t = trace([&] { scene.panel->draw(scene.panel->bounds()); });
        for (const auto& c : common) expectPlace(t, c.text, c.x, c.width);
        for (const auto& c : isMain ? mainPage : lfoPage) expectPlace(t, c.text, c.x, c.width);
        // Controls of the hidden page must not be drawn at all, not merely drawn somewhere else.
        for (const auto& c : isMain ? lfoPage : mainPage) EXPECT_TRUE(textPlaces(t, c.text).empty()) << c.text;
        // The page caption and the MAIN button both say MAIN on the MAIN page.
        const auto mainTexts = textPlaces(t, "MAIN");
        // On the MAIN page, MAIN is drawn twice and the second copy sits at 713. On the LFO page,
        // MAIN is drawn once; LFO is drawn twice, and the second LFO at x 73 is the page caption,
        // since the first is the button at 680 in `common`.
        ASSERT_EQ(mainTexts.size(), isMain ? 2u : 1u);
        EXPECT_DOUBLE_EQ(mainTexts[0].first, 594);
        if (isMain) EXPECT_DOUBLE_EQ(mainTexts[1].first, 713);
        else expectPlace(t, "LFO", 73, 64, 1);
    }
}

// A held control is scaled by 1.2 about its anchor, which moves its label: dry/wet lands at 919 +
// 1.2 × (−44) = 866.2 with width 108. Feedback is not held and keeps its layout position.
TEST(PanelDrawing, HeldControlsAreDrawnLargerAboutTheirAnchor) {
    PanelScene scene;
    auto& base = scene.base();
    base.isKnobDryWetActive = true;
    base.isButtonPresetsActive = true;
    base.isKnobCrossActive = true;
    auto t = trace([&] { scene.panel->draw(scene.panel->bounds()); });
    expectPlace(t, "dry/wet mix", 919 + 1.2 * (-91 + 47), 1.2 * 90);
    expectPlace(t, "Presets", 940 + 1.2 * -39, 1.2 * 78);
    expectPlace(t, "cross", 503 + 1.2 * (-73 + 43.75), 1.2 * 60);
    expectPlace(t, "feedback", 346.75, 60);
}

// The hotspot paths are rebuilt by drawing. The low handle spans 36.8 + 919 × value with width 34,
// so at 0.5 it starts at 496.3; the range box shrinks from 882 wide at 0…1 to 37 wide when both
// splits are 0.5.
TEST(PanelDrawing, HandleHotspotsFollowTheSplitValues) {
    struct Case {
        CGFloat lp, hp;
        CGRect low, range, high;
    } cases[] = {
        {0, 1, CGRectMake(36.8, 86, 34, 80), CGRectMake(72, 90, 882, 71), CGRectMake(955.8, 86, 34, 80)},
        {0.5, 0.5, CGRectMake(496.3, 86, 34, 80), CGRectMake(494.5, 90, 37, 71), CGRectMake(496.3, 86, 34, 80)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lp);
        PanelScene scene;
        scene.base().valueSplitLP = c.lp;
        scene.base().valueSplitHP = c.hp;
        scene.draw();
        auto expectBounds = [](const UIBezierPathPtr& path, CGRect r) {
            const CGRect b = path->bounds();
            EXPECT_NEAR(b.origin.x, r.origin.x, 1e-9);
            EXPECT_NEAR(b.origin.y, r.origin.y, 1e-9);
            EXPECT_NEAR(b.size.width, r.size.width, 1e-9);
            EXPECT_NEAR(b.size.height, r.size.height, 1e-9);
        };
        expectBounds(scene.base().dynamicHotspotLPPath, c.low);
        expectBounds(scene.base().dynamicHotspotRangePath, c.range);
        expectBounds(scene.base().dynamicHotspotHPPath, c.high);
    }
}

TEST(PanelDrawing, RangeIsTranslucentUnlessHeld) {
    for (bool held : {false, true}) {
        PanelScene scene;
        scene.base().isRangeActive = held;
        auto t = trace([&] { scene.panel->draw(scene.panel->bounds()); });
        size_t layer = 0;
        while (layer < t.ops.size() && t.ops[layer].line != "setAlpha 0.7") ++layer;
        // Ensures the found line, the one after it and at least one further operation exist before
        // they are indexed.
        ASSERT_LT(layer + 2, t.ops.size());
        EXPECT_EQ(t.ops[layer + 1].line, "beginTransparencyLayer");
        size_t fill = layer;
        while (t.ops[fill].line.rfind("fillPath", 0) != 0) ++fill;
        EXPECT_DOUBLE_EQ(t.ops[fill].fill.alpha, held ? 1.0 : 0.7);
    }
}

// Checks that `alternate` changes only the tile face fill and `active` changes only two outlines,
// strokes 3 and 5. The other checked fills and strokes keep their colours in all four
// combinations.
TEST(PanelDrawing, KnobFlagsChangeOnlyTheTileFaceAndTheControllerOutlines) {
    QuoltBrinPhaserViewBase base;
    const CGColor emphasize = base.colorEmphasize->cgColor(), contrast = base.colorContrast->cgColor(),
                  main = base.colorMain->cgColor();
    CGColor tint = emphasize;
    // The alternate face is the emphasis colour at alpha 0.1. CGColor equality compares every
    // component, so the alpha must match as well.
    tint.alpha = 0.1;
    for (bool alternate : {false, true}) {
        for (bool active : {false, true}) {
            SCOPED_TRACE(testing::Message() << "alternate " << alternate << ", active " << active);
            auto t = trace([&] {
                base.drawSymbolKnobSmall(CGRectMake(0, 0, 116, 104), ResizingBehavior::aspectFit, "x", 7, 0.5,
                                         alternate, active);
            });
            const auto fills = t.find("fillPath"), strokes = t.find("strokePath");
            ASSERT_EQ(strokes.size(), 8u);  // tile, disc, arc, controller, name, caption, two arrows
            EXPECT_EQ(fills[0].fill, alternate ? tint : main);
            EXPECT_EQ(fills[1].fill, main);
            EXPECT_EQ(strokes[0].stroke, contrast);
            EXPECT_EQ(strokes[2].stroke, emphasize);
            EXPECT_EQ(strokes[3].stroke, active ? emphasize : contrast);
            EXPECT_EQ(strokes[4].stroke, contrast);
            EXPECT_EQ(strokes[5].stroke, active ? emphasize : contrast);
        }
    }
}

// Each handle draws two filled triangles, the emphasised one first. A path line starts "fillPath M
// x y", so x and y are the first point, mapped here to design space. The left handle's first apex
// is at x 24 and the right handle's at x 2.
TEST(PanelDrawing, HandlesPointTheEmphasisedTriangleTowardTheOtherHandle) {
    QuoltBrinPhaserViewBase base;
    const CGColor emphasize = base.colorEmphasize->cgColor(), contrast = base.colorContrast->cgColor();
    struct Case {
        bool left;
        CGPoint firstApex, secondApex;
    } cases[] = {{true, {24, 33.5}, {2, 33.5}}, {false, {2, 32.5}, {24, 32.5}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left ? "left" : "right");
        auto t = trace([&] { c.left ? base.drawSymbolHandleLeft() : base.drawSymbolHandleRight(); });
        // Only fills whose path begins with a move are taken; exactly two such fills are expected
        // from each handle.
        const auto fills = t.find("fillPath M ");
        ASSERT_EQ(fills.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            std::istringstream in(fills[i].line.substr(std::string("fillPath M ").size()));
            CGPoint apex;
            in >> apex.x >> apex.y;
            apex = CGPointApplyAffineTransform(apex, fills[i].ctm);
            const CGPoint expected = i == 0 ? c.firstApex : c.secondApex;
            EXPECT_NEAR(apex.x, expected.x, 1e-9);
            EXPECT_NEAR(apex.y, expected.y, 1e-9);
            EXPECT_EQ(fills[i].fill, i == 0 ? emphasize : contrast);
        }
    }
}

namespace {

// Every text drawn, with the box it was given and its attributes.
class TextBoxes : public CGRecordingContext {
public:
    // Records each drawn text with its box and attributes through doDrawText, so the test can
    // measure the text with the same attributes it was drawn with.
    struct Text {
        std::string text;
        CGRect box;
        NSAttributes attributes;
    };
    std::vector<Text> texts;

private:
    void doDrawText(const std::string& text, CGRect rect, const NSAttributes& attributes) override {
        texts.push_back({text, rect, attributes});
    }
};

}  // namespace

TEST(PanelDrawing, EveryFixedLabelFitsItsBoxOnOneLine) {
    for (bool isMain : {true, false}) {
        SCOPED_TRACE(isMain ? "MAIN" : "LFO");
        PanelScene scene;
        scene.base().isMainVisible = isMain;
        // 127 is the largest value a controller box reaches in the drag tests, and gives the
        // widest controller number to fit.
        scene.base().controllerLP = 127;
        scene.base().controllerHP = 127;
        TextBoxes context;
        UIGraphicsPushContext(&context);
        scene.panel->draw(scene.panel->bounds());
        UIGraphicsPopContext();
        ASSERT_FALSE(context.texts.empty());
        for (const auto& t : context.texts) {
            // Multi-line texts are left out; only single-line labels are measured.
            if (t.text.find('\n') != std::string::npos) continue;  // the display's lines
            const NSString text(t.text);
            const CGSize line = text.sizeWithAttributes(t.attributes);
            // The text wrapped to the box width must have the height of one line, so a label that
            // breaks inside its box fails here even when its unwrapped width fits.
            const CGRect wrapped = text.boundingRectWithSize({t.box.size.width, INFINITY},
                                                             NSStringDrawingUsesLineFragmentOrigin, t.attributes);
            EXPECT_LE(line.width, t.box.size.width) << t.text;
            EXPECT_DOUBLE_EQ(wrapped.size.height, line.height) << t.text << " wraps";
        }
    }
}
