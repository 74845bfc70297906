/*
 * Draws the whole panel for the view and rebuilds the shapes that touches are tested against.
 * drawMain maps the design rectangle onto the frame and records the origin and scale of that
 * mapping for touch conversion. It then paints the layers back to front, and last rebuilds the
 * hotspot paths from the same handle positions, so what is drawn and what is touchable agree. The
 * values, controller numbers and held flags it reads are the fields the view writes. Knob images
 * come from the bundle once and are shared through a static cache.
 */
#include "extension/interface/QuoltBrinPhaserViewBase.h"

#include <map>

#include "extension/interface/AudioUnitViewController.h"
#include "extension/interface/PanelDrawing.h"
#include "extension/interface/QuoltBrinPhaserPanelKeys.h"
#include "foundation/Bundle.h"
#include "foundation/FatalError.h"

using namespace panel_drawing;

namespace {

// Read from the bundle of the code that calls, so the plug-in reads its own resources;
// decoded once and shared by every panel (images never change).
[[gnu::noinline]] UIImagePtr filmStrip(const char* name) {
    // The cache key joins the bundle path and the image name, so each bundle gets its own entries.
    // The map is static and unlocked, and is used only from the main thread.
    static std::map<std::string, UIImagePtr> decoded;
    const auto bundle = Bundle::main();
    // Without a bundle the key is "/" plus the name and the image stays null, which ends in
    // fatalError.
    auto& image = decoded[(bundle ? bundle->bundlePath() : std::string()) + "/" + name];
    // The image is loaded only on the first request for a key; later calls return the cached
    // image.
    if (!image && bundle) image = UIImage::imageNamed(name, *bundle);
    // A missing image stops the program instead of drawing without it.
    if (!image) fatalError(std::string("QuoltBrinPhaserViewBase: the image \"") + name + "\" is missing");
    return image;
}

// Each clip rectangle is given relative to a symbol's anchor. For example, the small knob reaches
// 73 units left and 43 units right of its anchor.
constexpr CGRect kSmallKnobClip = CGRectMake(-73, -46, 116, 104);
constexpr CGRect kLargeKnobClip = CGRectMake(-91, -66, 150, 140);
constexpr CGRect kButtonClip = CGRectMake(-40, -14, 80, 28);
constexpr CGRect kHandleClip = CGRectMake(-13, -33, 26, 66);
// This is the y of every page knob's anchor.
constexpr CGFloat kKnobLine = 229;
constexpr CGFloat kPressScale = 1.2;

// Split value to the x of its handle.
CGFloat handlePosition(CGFloat value) { return value * 919 + 54; }

// A symbol drawn at an anchor, 1.2 times larger about it while pressed.
template <class Draw>
void place(CGPoint anchor, CGRect clip, bool pressed, Draw&& draw) {
    // The steps are: translate to the anchor, scale about it, clip, then move to the clip's
    // corner. The drawer gets a frame at the origin the size of the clip. For example, a large
    // knob at (919, 264) draws into 150 × 140, starting at (828, 198) when not pressed.
    auto c = currentContext();
    CGContextSaveGState(c);
    CGContextTranslateCTM(c, anchor.x, anchor.y);
    const CGFloat s = pressed ? kPressScale : 1;
    CGContextScaleCTM(c, s, s);
    // The inner save and restore remove the clip, and the outer pair undoes the translation and
    // scale, so the context leaves place() unchanged.
    CGContextSaveGState(c);
    CGContextClipToRect(c, clip);
    CGContextTranslateCTM(c, clip.origin.x, clip.origin.y);
    draw(CGRectMake(0, 0, clip.size.width, clip.size.height));
    CGContextRestoreGState(c);
    CGContextRestoreGState(c);
}

struct KnobPlace {
    CGFloat anchorX;
    const char* name;
    int control;  // index into kPanelControls
    bool isAlternate;
};
// The control numbers index kPanelControls: 7 through 10 are the LFO frequency, random, type and
// stereo rows. The anchors step by 127.
constexpr KnobPlace kLFOKnobs[] = {
    {249, "frequency", 7, true}, {376, "random", 8, false}, {503, "shape", 9, true}, {630, "stereo", 10, false}};
// Indices 2 through 6 are the depth, stages, feedback, cross and panning rows.
constexpr KnobPlace kMainKnobs[] = {{122, "depth", 2, true},
                                    {249, "stages", 3, false},
                                    {376, "feedback", 4, true},
                                    {503, "cross", 5, false},
                                    {630, "panning", 6, true}};

struct ControllerColumn {
    CGRect box, caption;
    CGPoint downArrow, upArrow;
};
// Each caption sits directly under its box; for example, 104.88 + 27.5 gives 132.38.
constexpr ControllerColumn kLPColumn{
    CGRectMake(64, 104.88, 28, 27.5), CGRectMake(64, 132.38, 28, 14), {78, 150.88}, {78, 100.38}};
constexpr ControllerColumn kHPColumn{
    CGRectMake(933, 106, 28, 27.5), CGRectMake(933, 133.5, 28, 14), {947, 152}, {947, 101.5}};

}  // namespace

QuoltBrinPhaserViewBase::QuoltBrinPhaserViewBase() = default;

const UIImagePtr& QuoltBrinPhaserViewBase::knob1() const {
    // The image is loaded on first use and then kept by this panel as well as in the shared cache.
    if (!knob1_) knob1_ = filmStrip("knob1.png");
    return knob1_;
}

const UIImagePtr& QuoltBrinPhaserViewBase::knob2() const {
    if (!knob2_) knob2_ = filmStrip("knob2.png");
    return knob2_;
}

std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit> QuoltBrinPhaserViewBase::audioUnit() const {
    const auto controller = viewController.lock();
    return controller ? controller->audioUnit() : nullptr;
}

CGRect QuoltBrinPhaserViewBase::apply(ResizingBehavior0 resizing, CGRect rect, CGRect target) {
    // The -1 marks whether resizingApply wrote a scale; only a written scale replaces the stored
    // one.
    CGSize scale{-1, -1};
    const CGRect result = resizingApply(resizing, rect, target, &scale);
    if (scale.width >= 0) setViewScale(scale);
    return result;
}

void QuoltBrinPhaserViewBase::drawMain(CGRect frame, ResizingBehavior0 resizing) {
    auto c = currentContext();
    CGContextSaveGState(c);
    // Mapping the design onto the frame also records the scale that touches divide by.
    const CGRect resized = apply(resizing, kDesignRect, frame);
    // Touches need the mapping of every drawing, the identity included.
    if (CGRectEqualToRect(resized, kDesignRect)) setViewScale({1, 1});
    // designLocation subtracts this origin before dividing by the scale.
    viewOrigin_ = resized.origin;
    enterDesignSpace(c, kDesignRect, resized);

    // For example, 0 maps to x = 54, 1 to 973, and 0.5 to 513.5. The same positions feed the
    // drawing and the touch areas.
    const CGFloat positionLP = handlePosition(valueSplitLP);
    const CGFloat positionHP = handlePosition(valueSplitHP);
    // Each layer paints over the ones before it, and the touch areas are rebuilt last.
    drawPanelAndDisplay();
    drawDryWetAndPageButtons();
    drawPageKnobs();
    drawCrossoverControllers();
    drawRangeAndHandles(positionLP, positionHP);
    drawTopRow();
    rebuildTouchAreas(positionLP, positionHP);

    CGContextRestoreGState(c);
}

// Panel, display frame, display text and overlay.
void QuoltBrinPhaserViewBase::drawPanelAndDisplay() {
    auto c = currentContext();
    const auto grey = UIColor::grayColor();
    paint(*UIBezierPath::bezierPathWithRoundedRect(CGRectMake(19, 22, 988, 355), 6), colorMain, grey, 4);
    CGContextSaveGState(c);
    // The display is drawn 1.1 times larger about this point, so its frame's corner lands at about
    // (48.8, 301.5).
    CGContextTranslateCTM(c, 50.72, 329.43);
    CGContextScaleCTM(c, 1.1, 1.1);
    const CGRect displayFrame = CGRectMake(-1.72, -25.43, 441, 50);
    paint(*UIBezierPath::bezierPathWithRoundedRect(displayFrame, 6), colorGrey, grey, 0.5);
    auto style = std::make_shared<NSMutableParagraphStyle>();
    style->setAlignment(NSTextAlignmentLeft);
    // The text is inset 14 by 10 inside the display frame and drawn in the contrast colour.
    NSString(textDisplay)
        .drawInRect(CGRectInset(displayFrame, 14, 10),
                    NSAttributes{UIFont::fontWithName("HelveticaNeue-Medium", 11), colorContrast, style});
    CGContextRestoreGState(c);
    // The overlay is painted after the text, over the display.
    paint(*UIBezierPath::bezierPathWithRoundedRect(CGRectMake(50, 304, 482, 51), 6), colorOverlay);
}

// Dry/wet knob and page buttons.
void QuoltBrinPhaserViewBase::drawDryWetAndPageButtons() {
    place({919, 264}, kLargeKnobClip, isKnobDryWetActive, [&](CGRect f) {
        drawSymbolKnobLarge(f, ResizingBehavior::stretch, "dry/wet mix", controllerDryWet, valueDryWet, true,
                            isControllerDryWetActive);
    });
    place({719, 328.1}, kButtonClip, isButtonLFOActive,
          [&](CGRect f) { drawSymbolButton(f, ResizingBehavior::stretch, isButtonLFOActive, "LFO", !isMainVisible); });
    place({633, 328.1}, kButtonClip, isButtonMainActive,
          [&](CGRect f) { drawSymbolButton(f, ResizingBehavior::stretch, isButtonMainActive, "MAIN", isMainVisible); });
}

// The knobs of the shown page and the page's name.
void QuoltBrinPhaserViewBase::drawPageKnobs() {
    // Each knob reads its value, controller number and two flags through the member pointers of
    // its kPanelControls row.
    auto drawKnobs = [&](const auto& knobs) {
        for (const KnobPlace& knob : knobs) {
            const PanelControl& control = kPanelControls[knob.control];
            place({knob.anchorX, kKnobLine}, kSmallKnobClip, this->*control.valueActive, [&](CGRect f) {
                drawSymbolKnobSmall(f, ResizingBehavior::stretch, knob.name, this->*control.controller,
                                    this->*control.value, knob.isAlternate, this->*control.controllerActive);
            });
        }
    };
    // Only the shown page's knobs are drawn; the LFO page name sits at the left and MAIN at the
    // right.
    if (!isMainVisible) {
        drawKnobs(kLFOKnobs);
        label("LFO", CGRectMake(73, 222, 64, 27), "HelveticaNeue-CondensedBlack", 17, colorContrast,
              NSTextAlignmentCenter);
    } else {
        drawKnobs(kMainKnobs);
        label("MAIN", CGRectMake(713, 222, 64, 27), "HelveticaNeue-CondensedBlack", 17, colorContrast,
              NSTextAlignmentCenter);
    }
}

// Controller columns of the two crossovers, under the range track.
void QuoltBrinPhaserViewBase::drawCrossoverControllers() {
    auto drawColumn = [&](const ControllerColumn& column, bool active, NSInteger controller) {
        // The box outline and caption follow the held flag, while the number is always drawn in
        // the emphasis colour.
        const auto color = active ? colorEmphasize : colorContrast;
        paint(*UIBezierPath::bezierPathWithRoundedRect(column.box, 3), nullptr, color, 0.5, true);
        // The number is printed as an integer, so "no controller" shows as -1.
        label(std::to_string(controller), column.box, "HelveticaNeue-CondensedBlack", 11, colorEmphasize,
              NSTextAlignmentCenter);
        paint(*UIBezierPath::bezierPathWithRoundedRect(column.caption, 3), nullptr, color, 0.5);
        label("MIDI", column.caption, "HelveticaNeue-CondensedBlack", 10, color, NSTextAlignmentCenter);
        arrow(column.downArrow, kSmallDownArrow, 2.5);
        arrow(column.upArrow, kSmallUpArrow, 2.5);
    };
    drawColumn(kLPColumn, isControllerLPActive, controllerLP);
    drawColumn(kHPColumn, isControllerHPActive, controllerHP);
}

// Range track, selective range between the crossovers, and their handles.
void QuoltBrinPhaserViewBase::drawRangeAndHandles(CGFloat positionLP, CGFloat positionHP) {
    auto c = currentContext();
    paint(*UIBezierPath::bezierPathWithRoundedRect(CGRectMake(49, 86, 929, 78), 6), colorGrey, colorContrast, 0.5);
    paint(*UIBezierPath::bezierPathWithRoundedRect(CGRectMake(52, 90, 923, 70), 6), colorOverlay);
    CGContextSaveGState(c);
    // The 0.7 alpha applies to the whole layer, so the range and its label fade together and do
    // not multiply with each other.
    CGContextSetAlpha(c, 0.7);
    CGContextBeginTransparencyLayer(c, nullptr);
    // For example, splits at 0.2 and 0.8 give x = 237.8 and a width of 551.4.
    const CGRect range = CGRectMake(positionLP, 90, positionHP - positionLP, 71);
    paint(*UIBezierPath::bezierPathWithRoundedRect(range, 6),
          isRangeActive ? colorEmphasize : colorEmphasize->colorWithAlphaComponent(0.7), colorContrast, 4, true);
    label("selective range", range, "HelveticaNeue", 11, UIColor::whiteColor(), NSTextAlignmentCenter);
    CGContextEndTransparencyLayer(c);
    CGContextRestoreGState(c);
    // The handles come after the range, so they sit on top of it.
    place({positionLP, 126}, kHandleClip, isHandleLeftActive,
          [&](CGRect f) { drawSymbolHandleLeft(f, ResizingBehavior::stretch); });
    place({positionHP, 127}, kHandleClip, isHandleRightActive,
          [&](CGRect f) { drawSymbolHandleRight(f, ResizingBehavior::stretch); });
}

// Top row: buttons and titles.
void QuoltBrinPhaserViewBase::drawTopRow() {
    place({940, 59}, kButtonClip, isButtonPresetsActive,
          [&](CGRect f) { drawSymbolButton(f, ResizingBehavior::stretch, isButtonPresetsActive, "Presets", false); });
    place({343, 59}, kButtonClip, isButtonBypassActive, [&](CGRect f) {
        drawSymbolButton(f, ResizingBehavior::stretch, isButtonBypassActive, "Bypass", isBypassActive);
    });
    label("MIDI CONTROLLED - SELECTIVE FREQUENCY RANGE AUDIO PROCESSORS", CGRectMake(460, 53, 394, 11),
          "HelveticaNeue-Medium", 10, colorContrast, NSTextAlignmentCenter);
    label("PHASER", CGRectMake(203, 49, 119, 22), "HelveticaNeue-CondensedBlack", 24, colorEmphasize,
          NSTextAlignmentLeft);
    label("QUOLT BRIN SERIES", CGRectMake(49, 49, 154, 22), "HelveticaNeue-CondensedBlack", 24, colorContrast,
          NSTextAlignmentLeft);
}

// The fixed hotspots and those that follow the crossover handles.
void QuoltBrinPhaserViewBase::rebuildTouchAreas(CGFloat positionLP, CGFloat positionHP) {
    auto c = currentContext();
    CGContextSaveGState(c);
    // The fixed hotspots are built in a context shifted up by one unit.
    CGContextClipToRect(c, CGRectOffset(kDesignRect, 0, -1));
    CGContextTranslateCTM(c, 0, -1);
    drawSymbolHotspots(kDesignRect, ResizingBehavior0::stretch);
    CGContextRestoreGState(c);
    const CGFloat rangeWidth = positionHP - positionLP;
    // Each handle's touch area is 34 wide, spanning from 17.2 left to 16.8 right of the handle's
    // x, and 80 tall.
    dynamicHotspotLPPath = UIBezierPath::bezierPathWithRect(CGRectMake(positionLP - 17.2, 86, 34, 80));
    // The range area leaves 18 units after the low handle and 19 before the high one. With splits
    // at 0.2 and 0.8 it is 514.4 wide; at the minimum gap of 0.05 it is about 9 wide.
    dynamicHotspotRangePath = UIBezierPath::bezierPathWithRect(CGRectMake(positionLP + 18, 90, rangeWidth - 37, 71));
    dynamicHotspotHPPath = UIBezierPath::bezierPathWithRect(CGRectMake(positionHP - 17.2, 86, 34, 80));
}

void QuoltBrinPhaserViewBase::drawSymbolHotspots(CGRect frame, ResizingBehavior0 resizing) {
    auto c = currentContext();
    CGContextSaveGState(c);
    enterDesignSpace(c, kDesignRect, apply(resizing, kDesignRect, frame));
    // Only the common chain and the shown page's chain are rebuilt here.
    const PanelChain page = isMainVisible ? PanelChain::mainPage : PanelChain::lfoPage;
    for (const PanelHotspot& hotspot : kPanelHotspots) {
        // The dry/wet controller box is rebuilt on both pages, though only the MAIN page tests it.
        const bool built = hotspot.chain == PanelChain::common || hotspot.chain == page ||
                           hotspot.path == &QuoltBrinPhaserViewBase::hotspotControllerDryWetPath;
        // The dynamic rows carry empty rectangles; their paths come from rebuildTouchAreas
        // instead.
        if (hotspot.dynamic || !built) continue;
        // Each path is the table rectangle in design units, the same units that hitTest receives.
        this->*hotspot.path = UIBezierPath::bezierPathWithRect(hotspot.rect);
    }
    CGContextRestoreGState(c);
}
