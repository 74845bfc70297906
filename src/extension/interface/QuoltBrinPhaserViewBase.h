#pragma once
// The editor panel's drawing state: everything the panel shows, and the drawing of the
// whole panel in its fixed 1024 × 400 design space, scaled into the view.
//
// The panel view (QuoltBrinPhaserView.h) owns one, writes parameter values and touch
// highlights into it and asks it to draw. Every drawing reads the state anew (nothing is
// cached between passes), records how the design space was mapped into the view (for the
// touch handling) and rebuilds the hotspot rectangles that touches are tested against.
//
// Construction loads the knob film strips "knob1.png" and "knob2.png" from the code's own
// bundle; a missing strip stops the program.
//
// [main] Created, drawn and changed on the main thread only; no locks.

#include <memory>
#include <string>

#include "coregraphics/CoreGraphics.h"
#include "extension/interface/ResizingBehavior.h"

class AudioUnitViewController;
class Quolt_Brin_Phaser_Extension_AudioUnit;

class QuoltBrinPhaserViewBase {
public:
    // The symbol drawers' behaviour: it records nothing.
    using ResizingBehavior = ::ResizingBehavior;
    // The panel's drawing records the applied scale (and origin) through this one, `apply`.
    using ResizingBehavior0 = ::ResizingBehavior;

    static constexpr CGRect kDesignRect = CGRectMake(0, 0, 1024, 400);

    QuoltBrinPhaserViewBase();
    virtual ~QuoltBrinPhaserViewBase() = default;
    QuoltBrinPhaserViewBase(const QuoltBrinPhaserViewBase&) = delete;
    QuoltBrinPhaserViewBase& operator=(const QuoltBrinPhaserViewBase&) = delete;

    // --- Link (a back reference: the controller owns the panel) ---
    std::weak_ptr<AudioUnitViewController> viewController;
    // The controller's audio unit; none without a controller or unit.
    std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit> audioUnit() const;

    // --- Colours ---
    UIColorPtr colorEmphasize = UIColor::colorWithRed(0.83, 0.239, 0.848, 1.0);
    UIColorPtr colorMain = UIColor::colorWithRed(0.93, 0.93, 0.93, 1.0);
    UIColorPtr colorContrast = UIColor::colorWithRed(0.141, 0.141, 0.141, 1.0);
    UIColorPtr colorGrey = UIColor::colorWithRed(0.458, 0.458, 0.458, 0.323);
    UIColorPtr colorOverlay = UIColor::colorWithRed(0.397, 0.885, 0.121, 0.058);
    UIColorPtr colorHotspots = UIColor::colorWithRed(0.652, 0.8, 0.32, 0.176);

    // --- Film strips: square frames side by side, frames 0 to 98 for values 0 to 1 ---
    // Decoded on first use, so that a unit made without drawing its editor pays nothing.
    const UIImagePtr& knob1() const;  // large knob
    const UIImagePtr& knob2() const;  // small knobs
    static constexpr NSInteger kNOB1_WIDTH = 108;
    static constexpr NSInteger kNOB2_WIDTH = 120;

    // --- Page and bypass ---
    bool isMainVisible = true;
    bool isBypassActive = false;

    // --- Touch highlights: set while the control is held ---
    bool isButtonBypassActive = false, isButtonPresetsActive = false, isButtonMainActive = false,
         isButtonLFOActive = false;
    bool isRangeActive = false, isHandleLeftActive = false, isHandleRightActive = false;
    bool isKnobDryWetActive = false, isKnobFrequencyActive = false, isKnobRandomizeActive = false,
         isKnobShapeActive = false, isKnobStereoActive = false, isKnobDepthActive = false, isKnobDelayActive = false,
         isKnobFeedbackActive = false, isKnobCrossActive = false, isKnobPanningActive = false;
    bool isControllerLPActive = false, isControllerHPActive = false, isControllerDryWetActive = false,
         isControllerFrequencyActive = false, isControllerRandomizeActive = false, isControllerShapeActive = false,
         isControllerStereoActive = false, isControllerDepthActive = false, isControllerDelayActive = false,
         isControllerFeedbackActive = false, isControllerCrossActive = false, isControllerPanningActive = false;

    // --- MIDI controller numbers: -1 for none, else 0 to 127 ---
    NSInteger controllerLP = -1, controllerHP = -1, controllerDryWet = -1, controllerFrequency = -1,
              controllerRandomize = -1, controllerShape = -1, controllerStereo = -1, controllerDepth = -1,
              controllerStages = -1, controllerFeedback = -1, controllerCross = -1, controllerPanning = -1;

    // --- Normalised control values ("Delay" is the stage count, "Shape" the LFO shape) ---
    CGFloat valueDryWet = 1.0, valueFrequency = 1.0, valueRandomize = 1.0, valueShape = 1.0, valueStereo = 1.0,
            valueDepth = 1.0, valueDelay = 1.0, valueFeedback = 1.0, valueCross = 1.0, valuePanning = 1.0,
            valueSplitLP = 0.0, valueSplitHP = 1.0;

    // --- Display ---
    std::string textDisplay = "display\n000";

    // --- Hotspots in design units, rebuilt by every drawing; empty paths contain no point ---
    UIBezierPathPtr dynamicHotspotLPPath = UIBezierPath::bezierPath(),
                    dynamicHotspotRangePath = UIBezierPath::bezierPath(),
                    dynamicHotspotHPPath = UIBezierPath::bezierPath();
    UIBezierPathPtr hotspotCaptionPath = UIBezierPath::bezierPath(),
                    hotspotButtonBypassPath = UIBezierPath::bezierPath(),
                    hotspotButtonPresetsPath = UIBezierPath::bezierPath(),
                    hotspotButtonMainPath = UIBezierPath::bezierPath(),
                    hotspotButtonLFOPath = UIBezierPath::bezierPath(), hotspotDisplayPath = UIBezierPath::bezierPath(),
                    hotspotDryWetPath = UIBezierPath::bezierPath(),
                    hotspotControllerDryWetPath = UIBezierPath::bezierPath(),
                    hotspotControllerHPPath = UIBezierPath::bezierPath(),
                    hotspotControllerLPPath = UIBezierPath::bezierPath(),
                    hotspotKnobDepthPath = UIBezierPath::bezierPath(),
                    hotspotControllerDepthPath = UIBezierPath::bezierPath(),
                    hotspotKnobDelayPath = UIBezierPath::bezierPath(),
                    hotspotControllerDelayPath = UIBezierPath::bezierPath(),
                    hotspotKnobFeedbackPath = UIBezierPath::bezierPath(),
                    hotspotControllerFeedbackPath = UIBezierPath::bezierPath(),
                    hotspotKnobCrossPath = UIBezierPath::bezierPath(),
                    hotspotControllerCrossPath = UIBezierPath::bezierPath(),
                    hotspotKnobPanningPath = UIBezierPath::bezierPath(),
                    hotspotControllerPanningPath = UIBezierPath::bezierPath(),
                    hotspotKnobLFOFrequencyPath = UIBezierPath::bezierPath(),
                    hotspotControllerLFOFrequencyPath = UIBezierPath::bezierPath(),
                    hotspotKnobLFORandomPath = UIBezierPath::bezierPath(),
                    hotspotControllerLFORandomPath = UIBezierPath::bezierPath(),
                    hotspotKnobLFOTypePath = UIBezierPath::bezierPath(),
                    hotspotControllerLFOTypePath = UIBezierPath::bezierPath(),
                    hotspotKnobLFOStereoPath = UIBezierPath::bezierPath(),
                    hotspotControllerLFOStereoPath = UIBezierPath::bezierPath();

    // --- Drawing (each needs a current graphics context and leaves its state as found) ---
    virtual void drawMain(CGRect frame = kDesignRect, ResizingBehavior0 resizing = ResizingBehavior0::aspectFit);
    virtual void drawSymbolKnobSmall(CGRect frame = CGRectMake(0, 0, 116, 104),
                                     ResizingBehavior resizing = ResizingBehavior::aspectFit,
                                     const std::string& parameterName = "parameter", NSInteger valueController = -1,
                                     CGFloat valueKnob = 0, bool isAlternate = false, bool isControllerActive = false);
    virtual void drawSymbolKnobLarge(CGRect frame = CGRectMake(0, 0, 150, 140),
                                     ResizingBehavior resizing = ResizingBehavior::aspectFit,
                                     const std::string& parameterName = "parameter", NSInteger valueController = -1,
                                     CGFloat valueKnob = 1, bool isAlternate = false, bool isControllerActive = false);
    virtual void drawSymbolHandleLeft(CGRect frame = CGRectMake(0, 0, 26, 66),
                                      ResizingBehavior resizing = ResizingBehavior::aspectFit);
    virtual void drawSymbolHandleRight(CGRect frame = CGRectMake(0, 0, 26, 66),
                                       ResizingBehavior resizing = ResizingBehavior::aspectFit);
    virtual void drawSymbolButton(CGRect frame = CGRectMake(0, 0, 80, 28),
                                  ResizingBehavior resizing = ResizingBehavior::aspectFit, bool isActive = false,
                                  const std::string& labelButton = "BUTTON", bool isSelected = false);
    // Rebuilds the fixed hotspots: those of both pages and those of the shown page.
    virtual void drawSymbolHotspots(CGRect frame = kDesignRect,
                                    ResizingBehavior0 resizing = ResizingBehavior0::aspectFit);

    // --- Mapping of the last main drawing, from design units into the view ---
    // Per-axis scale, 0 × 0 until the first drawing.
    CGSize viewScale() const { return viewScale_; }
    virtual void setViewScale(CGSize scale) { viewScale_ = scale; }
    // Where the design space's origin lies in the view.
    CGPoint viewOrigin() const { return viewOrigin_; }
    float getScalingFactor() const { return float(viewScale_.width); }
    // The resizing behaviour that records its scale in this object.
    CGRect apply(ResizingBehavior0 resizing, CGRect rect, CGRect target);

private:
    // The steps of `drawMain`, in design units, in drawing order.
    void drawPanelAndDisplay();
    void drawDryWetAndPageButtons();
    void drawPageKnobs();
    void drawCrossoverControllers();
    void drawRangeAndHandles(CGFloat positionLP, CGFloat positionHP);
    void drawTopRow();
    void rebuildTouchAreas(CGFloat positionLP, CGFloat positionHP);

    mutable UIImagePtr knob1_, knob2_;
    CGSize viewScale_{0, 0};
    CGPoint viewOrigin_{0, 0};
};
