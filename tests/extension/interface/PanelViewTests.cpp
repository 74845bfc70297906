/*
 * Tests the phaser panel's drawing state and how setParameter changes it. They cover the defaults
 * of a fresh QuoltBrinPhaserViewBase and which addresses write a value, a controller number or the
 * bypass flag. They also cover which addresses only print a line, how address 0 sets the grey pair
 * and reaches the delegate as option 0, and how the display text comes from the unit's parameter
 * tree once a unit exists. Each case builds its own PanelScene so no state carries over.
 * StdoutCapture swallows the printed lines and hands them back where a test compares them.
 */
#include <gtest/gtest.h>

#include "PanelTestSupport.h"
#include "dispatch/Dispatch.h"
#include "support/TextLines.h"

namespace {

// Component description used only to create the unit whose parameter tree feeds the display text
// test.
const AudioComponentDescription kPhaser{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0};

// Passes only for an opaque grey: red, green and blue all equal `grey`, and alpha exactly 1.
void expectGrey(const UIColorPtr& color, CGFloat grey) {
    EXPECT_DOUBLE_EQ(color->red(), grey);
    EXPECT_DOUBLE_EQ(color->green(), grey);
    EXPECT_DOUBLE_EQ(color->blue(), grey);
    EXPECT_DOUBLE_EQ(color->alpha(), 1);
}

}  // namespace

TEST(PanelState, StartsWithTheMainPageAndNoAssignedControllers) {
    QuoltBrinPhaserViewBase base;
    EXPECT_TRUE(base.isMainVisible);
    EXPECT_FALSE(base.isBypassActive);
    EXPECT_EQ(base.textDisplay, "display\n000");
    EXPECT_EQ(base.audioUnit(), nullptr);
    // With no controller assigned yet, every one of these twelve controller fields reads -1.
    for (auto controller :
         {base.controllerLP, base.controllerHP, base.controllerDryWet, base.controllerFrequency,
          base.controllerRandomize, base.controllerShape, base.controllerStereo, base.controllerDepth,
          base.controllerStages, base.controllerFeedback, base.controllerCross, base.controllerPanning})
        EXPECT_EQ(controller, -1);
    EXPECT_EQ(base.valueSplitLP, 0.0);
    EXPECT_EQ(base.valueSplitHP, 1.0);
    EXPECT_EQ(base.valueDelay, 1.0);
    EXPECT_EQ(base.colorEmphasize->cgColor(), (CGColor{0.83, 0.239, 0.848, 1.0}));
    EXPECT_EQ(base.colorOverlay->cgColor(), (CGColor{0.397, 0.885, 0.121, 0.058}));
    // Each knob image is 99 times as wide as it is high: 120 high gives 11880 wide, and 108 high
    // gives 10692 wide.
    EXPECT_EQ(base.knob2()->size(), (CGSize{99 * 120, 120}));
    EXPECT_EQ(base.knob1()->size(), (CGSize{99 * 108, 108}));
}

// Neither the panel nor its base reports a unit until one is created through the scene's
// controller.
TEST(PanelState, AudioUnitNeedsAControllerWithAUnit) {
    PanelScene scene;
    EXPECT_EQ(scene.panel->audioUnit(), nullptr);
    EXPECT_EQ(scene.base().audioUnit(), nullptr);
}

// Bypass turns on only at exactly 1.0, so 0.999 leaves it off. Controller addresses truncate
// toward zero: 12.7 gives 12 and 5.9 gives 5, while -1 stays -1. Values not exact in float are
// compared as CGFloat(float), because the field holds the widened float.
TEST(PanelView, ParameterMapWritesTheDrawingState) {
    struct Case {
        NSInteger address;
        float value;
        std::function<bool(const QuoltBrinPhaserViewBase&)> holds;
    } cases[] = {
        {1, 0.999f, [](auto& b) { return !b.isBypassActive; }},
        {1, 1.0f, [](auto& b) { return b.isBypassActive; }},
        {5, 0.25f, [](auto& b) { return b.valueSplitLP == CGFloat(0.25f); }},
        {6, 0.75f, [](auto& b) { return b.valueSplitHP == 0.75; }},
        {8, 0.33f, [](auto& b) { return b.valueDelay == CGFloat(0.33f); }},
        {14, 0.5f, [](auto& b) { return b.valueShape == 0.5; }},
        {16, 0.125f, [](auto& b) { return b.valueDryWet == 0.125; }},
        {17, 12.7f, [](auto& b) { return b.controllerLP == 12; }},
        {17, -1.0f, [](auto& b) { return b.controllerLP == -1; }},
        {20, 33.0f, [](auto& b) { return b.controllerStages == 33; }},
        {26, 127.0f, [](auto& b) { return b.controllerShape == 127; }},
        {28, 5.9f, [](auto& b) { return b.controllerDryWet == 5; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        PanelScene scene;
        StdoutCapture capture;
        // The redraw count before the call, which the call must raise.
        const auto redraws = scene.panel->needsDisplayCount();
        scene.panel->setParameter(c.address, c.value);
        EXPECT_TRUE(c.holds(scene.base()));
        EXPECT_GT(scene.panel->needsDisplayCount(), redraws);
        // A value pushed into the panel is not echoed back to the delegate as a parameter change.
        EXPECT_TRUE(scene.delegate->parameters.empty());
    }
}

TEST(PanelView, AddressesWithoutAFieldOnlyPrintTheirLine) {
    // These addresses have no field of their own. A fresh base is the reference that shows text,
    // split value and main colour stayed unchanged.
    for (NSInteger address : {2, 3, 4, 29, -1}) {
        SCOPED_TRACE(address);
        PanelScene scene;
        QuoltBrinPhaserViewBase fresh;
        StdoutCapture capture;
        scene.panel->setParameter(address, 0.33f);
        EXPECT_EQ(capture.take(),
                  "editor received parameter : address: " + std::to_string(address) + ", value: 0.33\n");
        EXPECT_EQ(scene.base().textDisplay, fresh.textDisplay);
        EXPECT_EQ(scene.base().valueSplitLP, fresh.valueSplitLP);
        EXPECT_EQ(scene.base().colorMain->cgColor(), fresh.colorMain->cgColor());
        EXPECT_TRUE(scene.delegate->options.empty());
    }
}

TEST(PanelView, ContrastSetsBothColoursAndIsPassedOnAsOptionZero) {
    PanelScene scene;
    StdoutCapture capture;
    // A contrast of 0.15 makes the main grey 0.15 and the contrast grey 1 - 0.15 = 0.85.
    scene.panel->setParameter(0, 0.15f);
    expectGrey(scene.base().colorMain, CGFloat(0.15f));
    expectGrey(scene.base().colorContrast, 1 - CGFloat(0.15f));
    ASSERT_EQ(scene.delegate->options.size(), 1u);
    EXPECT_EQ(scene.delegate->options[0], (std::pair<NSInteger, float>{0, 0.15f}));
    EXPECT_EQ(capture.take(), "editor received parameter : address: 0, value: 0.15\n");

    // setContrast sets the main grey directly, and address 0 with 1.0 turns the contrast grey to
    // 0.
    PanelScene alone({1024, 400}, false);
    alone.panel->setContrast(0.5);
    expectGrey(alone.base().colorMain, 0.5);
    alone.panel->setParameter(0, 1.0f);
    expectGrey(alone.base().colorContrast, 0);
}

// Without a unit the display text is empty even for an address that has a field.
TEST(PanelView, DisplayShowsTheTreeParameterOrNothingWithoutAUnit) {
    PanelScene scene;
    StdoutCapture capture;
    scene.panel->setParameter(5, 0.4f);
    EXPECT_EQ(scene.base().textDisplay, "");

    NSErrorPtr error;
    scene.controller->loadViewIfNeeded();
    auto unit = scene.controller->createAudioUnit(kPhaser, &error);
    ASSERT_TRUE(unit);
    // Runs the work queued by creating the unit before its parameter tree is read.
    DispatchQueue::main().drain();
    auto tree = unit->parameterTree();
    tree->parameterWithAddress(16)->setValue(1.0f);
    tree->parameterWithAddress(7)->setValue(0.33f);
    capture.take();

    scene.panel->setParameter(16, 1.0f);
    // The display shows the tree's value, so 1.0 maps to MIDI 127.
    EXPECT_EQ(scene.base().textDisplay, "Phaser Mix\nfloat: 1.0 | midi: 127");
    scene.panel->setParameter(7, 0.2f);  // the tree's value is shown, not the one passed
    // 0.33 × 127 = 41.91, shown as 41.
    EXPECT_EQ(scene.base().textDisplay, "Phaser Depth\nfloat: 0.33 | midi: 41");
    // The drawing field still takes the passed 0.2, while the text shows the tree's value.
    EXPECT_EQ(scene.base().valueDepth, CGFloat(0.2f));
    EXPECT_EQ(splitLines(capture.take()).back(), "editor received parameter : address: 7, value: 0.2");
    // Lets queued work finish before the scene and its unit go away.
    DispatchQueue::main().drain();
}

// A hidden panel records no drawing operations, and each setFocus call adds exactly one redraw,
// whether it turns focus on or off.
TEST(PanelView, HiddenPanelDrawsNothingAndFocusOnlyRedraws) {
    PanelScene scene;
    scene.panel->setHidden(true);
    CGRecordingContext context;
    UIGraphicsPushContext(&context);
    scene.panel->draw(CGRectMake(0, 0, 1, 1));
    UIGraphicsPopContext();
    EXPECT_TRUE(context.operations().empty());

    const auto redraws = scene.panel->needsDisplayCount();
    scene.panel->setFocus(true);
    scene.panel->setFocus(false);
    EXPECT_EQ(scene.panel->needsDisplayCount(), redraws + 2);
}
