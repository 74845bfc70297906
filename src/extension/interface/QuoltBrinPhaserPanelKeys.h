#pragma once
// The panel's touchable controls as data: the hotspot of each key (where it lies, on which
// page, in which order it is tested) and what a touch on it holds, stores and reports.
// Drawing, hit testing, press, release and drag all read these two tables.

#include <array>
#include <string_view>

#include "extension/interface/QuoltBrinPhaserViewBase.h"
#include "extension/unit/ParameterTable.h"

// The address of a parameter by its identifier in the unit's table.
consteval AUParameterAddress panelParameterAddress(std::string_view identifier) {
    for (const auto& row : kQuoltParameters)
        if (std::string_view(row.identifier) == identifier) return row.address;
    throw "unknown parameter identifier";
}

// One parameter that the panel edits, with its controller-number companion.
struct PanelControl {
    AUParameterAddress address;
    CGFloat QuoltBrinPhaserViewBase::*value;
    NSInteger QuoltBrinPhaserViewBase::*controller;
    bool QuoltBrinPhaserViewBase::*valueActive;
    bool QuoltBrinPhaserViewBase::*controllerActive;
    AUParameterAddress controllerAddress() const { return AUParameterAddress(kQuoltParameters[address].companion); }
};

using PanelBase = QuoltBrinPhaserViewBase;
inline constexpr std::array<PanelControl, 12> kPanelControls{{
    {panelParameterAddress("kFrequencySplitLP"), &PanelBase::valueSplitLP, &PanelBase::controllerLP, &PanelBase::isHandleLeftActive,
     &PanelBase::isControllerLPActive},
    {panelParameterAddress("kFrequencySplitHP"), &PanelBase::valueSplitHP, &PanelBase::controllerHP, &PanelBase::isHandleRightActive,
     &PanelBase::isControllerHPActive},
    {panelParameterAddress("kPhaserDepth"), &PanelBase::valueDepth, &PanelBase::controllerDepth, &PanelBase::isKnobDepthActive,
     &PanelBase::isControllerDepthActive},
    {panelParameterAddress("kPhaserStages"), &PanelBase::valueDelay, &PanelBase::controllerStages, &PanelBase::isKnobDelayActive,
     &PanelBase::isControllerDelayActive},
    {panelParameterAddress("kPhaserFeedback"), &PanelBase::valueFeedback, &PanelBase::controllerFeedback,
     &PanelBase::isKnobFeedbackActive, &PanelBase::isControllerFeedbackActive},
    {panelParameterAddress("kPhaserCross"), &PanelBase::valueCross, &PanelBase::controllerCross, &PanelBase::isKnobCrossActive,
     &PanelBase::isControllerCrossActive},
    {panelParameterAddress("kPhaserPanning"), &PanelBase::valuePanning, &PanelBase::controllerPanning,
     &PanelBase::isKnobPanningActive, &PanelBase::isControllerPanningActive},
    {panelParameterAddress("kPhaserLFOFrequency"), &PanelBase::valueFrequency, &PanelBase::controllerFrequency,
     &PanelBase::isKnobFrequencyActive, &PanelBase::isControllerFrequencyActive},
    {panelParameterAddress("kPhaserLFORandom"), &PanelBase::valueRandomize, &PanelBase::controllerRandomize,
     &PanelBase::isKnobRandomizeActive, &PanelBase::isControllerRandomizeActive},
    {panelParameterAddress("kPhaserLFOType"), &PanelBase::valueShape, &PanelBase::controllerShape, &PanelBase::isKnobShapeActive,
     &PanelBase::isControllerShapeActive},
    {panelParameterAddress("kPhaserLFOStereo"), &PanelBase::valueStereo, &PanelBase::controllerStereo,
     &PanelBase::isKnobStereoActive, &PanelBase::isControllerStereoActive},
    {panelParameterAddress("kPhaserDryWet"), &PanelBase::valueDryWet, &PanelBase::controllerDryWet, &PanelBase::isKnobDryWetActive,
     &PanelBase::isControllerDryWetActive},
}};
// The panel edits every parameter MIDI can learn, and only those.
static_assert([] {
    for (const PanelControl& control : kPanelControls)
        if (control.address >= kQuoltParameters.size() || kQuoltParameters[control.address].companion < 0) return false;
    return kPanelControls.size() == std::size_t(kQuoltMappedCount);
}());

// The panel control of the parameter at `address`; null for one the panel does not edit.
constexpr const PanelControl* panelControlOf(NSInteger address) {
    for (const PanelControl& control : kPanelControls)
        if (NSInteger(control.address) == address) return &control;
    return nullptr;
}

inline constexpr AUParameterAddress kPanelBypassAddress = panelParameterAddress("kBypass");
inline constexpr AUParameterAddress kPanelContrastAddress = panelParameterAddress("kDisplayContrast");
inline constexpr NSInteger kPanelOptionContrast = 0;
inline constexpr NSInteger kPanelOptionPresets = 1000;

enum class PanelChain { common, mainPage, lfoPage };
enum class PanelKeyKind { caption, bypass, presets, mainPage, lfoPage, display, knob, controller, splitLP, splitHP, range };

// The crossover's handles and range, which a drag moves more finely than a knob.
constexpr bool panelKindIsSplit(PanelKeyKind kind) {
    return kind == PanelKeyKind::splitLP || kind == PanelKeyKind::splitHP || kind == PanelKeyKind::range;
}
// What a drag (or a wheel turned over it) edits: the knobs, the MIDI boxes and the crossover.
constexpr bool panelKindDrags(PanelKeyKind kind) {
    return kind == PanelKeyKind::knob || kind == PanelKeyKind::controller || panelKindIsSplit(kind);
}

struct PanelHotspot {
    const char* key;
    UIBezierPathPtr QuoltBrinPhaserViewBase::*path;
    PanelChain chain;
    // Design-space rectangle; the handles and the range follow the split values instead.
    bool dynamic;
    CGRect rect;
    PanelKeyKind kind;
    // The edited parameter (index into kPanelControls), -1 for none.
    int control;
};

// In the order in which a touch is tested: the common chain, then each page's.
inline const std::array<PanelHotspot, 31> kPanelHotspots{{
    {"caption", &PanelBase::hotspotCaptionPath, PanelChain::common, false, CGRectMake(49, 49, 235, 22), PanelKeyKind::caption, -1},
    {"bypass", &PanelBase::hotspotButtonBypassPath, PanelChain::common, false, CGRectMake(299, 45, 88, 30), PanelKeyKind::bypass, -1},
    {"presets", &PanelBase::hotspotButtonPresetsPath, PanelChain::common, false, CGRectMake(896, 44, 88, 30), PanelKeyKind::presets, -1},
    {"main", &PanelBase::hotspotButtonMainPath, PanelChain::common, false, CGRectMake(587, 313, 88, 30), PanelKeyKind::mainPage, -1},
    {"lfo", &PanelBase::hotspotButtonLFOPath, PanelChain::common, false, CGRectMake(675, 313, 88, 30), PanelKeyKind::lfoPage, -1},
    {"display", &PanelBase::hotspotDisplayPath, PanelChain::common, false, CGRectMake(53, 308, 432, 42), PanelKeyKind::display, -1},
    {"vSplitLP", &PanelBase::dynamicHotspotLPPath, PanelChain::common, true, {}, PanelKeyKind::splitLP, 0},
    {"cSplitLP", &PanelBase::hotspotControllerLPPath, PanelChain::common, false, CGRectMake(64, 104, 28, 42), PanelKeyKind::controller, 0},
    {"vSplitHP", &PanelBase::dynamicHotspotHPPath, PanelChain::common, true, {}, PanelKeyKind::splitHP, 1},
    {"cSplitHP", &PanelBase::hotspotControllerHPPath, PanelChain::common, false, CGRectMake(933, 106, 28, 42), PanelKeyKind::controller, 1},
    {"vSplitRange", &PanelBase::dynamicHotspotRangePath, PanelChain::common, true, {}, PanelKeyKind::range, -1},
    {"vDryWet", &PanelBase::hotspotDryWetPath, PanelChain::common, false, CGRectMake(870, 212, 100, 100), PanelKeyKind::knob, 11},
    {"cDryWet", &PanelBase::hotspotControllerDryWetPath, PanelChain::mainPage, false, CGRectMake(840, 274, 28, 42), PanelKeyKind::controller, 11},
    {"vDepth", &PanelBase::hotspotKnobDepthPath, PanelChain::mainPage, false, CGRectMake(87, 191, 72, 72), PanelKeyKind::knob, 2},
    {"cDepth", &PanelBase::hotspotControllerDepthPath, PanelChain::mainPage, false, CGRectMake(59, 234, 28, 42), PanelKeyKind::controller, 2},
    {"vDelay", &PanelBase::hotspotKnobDelayPath, PanelChain::mainPage, false, CGRectMake(214, 193, 72, 72), PanelKeyKind::knob, 3},
    {"cDelay", &PanelBase::hotspotControllerDelayPath, PanelChain::mainPage, false, CGRectMake(186, 236, 28, 42), PanelKeyKind::controller, 3},
    {"vFeedback", &PanelBase::hotspotKnobFeedbackPath, PanelChain::mainPage, false, CGRectMake(340, 193, 72, 72), PanelKeyKind::knob, 4},
    {"cFeedback", &PanelBase::hotspotControllerFeedbackPath, PanelChain::mainPage, false, CGRectMake(312, 236, 28, 42), PanelKeyKind::controller, 4},
    {"vCross", &PanelBase::hotspotKnobCrossPath, PanelChain::mainPage, false, CGRectMake(467, 193, 72, 72), PanelKeyKind::knob, 5},
    {"cCross", &PanelBase::hotspotControllerCrossPath, PanelChain::mainPage, false, CGRectMake(439, 236, 28, 42), PanelKeyKind::controller, 5},
    {"vPanning", &PanelBase::hotspotKnobPanningPath, PanelChain::mainPage, false, CGRectMake(594, 191, 72, 72), PanelKeyKind::knob, 6},
    {"cPanning", &PanelBase::hotspotControllerPanningPath, PanelChain::mainPage, false, CGRectMake(566, 234, 28, 42), PanelKeyKind::controller, 6},
    {"vFrequency", &PanelBase::hotspotKnobLFOFrequencyPath, PanelChain::lfoPage, false, CGRectMake(213, 193, 72, 72), PanelKeyKind::knob, 7},
    {"cFrequency", &PanelBase::hotspotControllerLFOFrequencyPath, PanelChain::lfoPage, false, CGRectMake(185, 236, 28, 42), PanelKeyKind::controller, 7},
    {"vRandomize", &PanelBase::hotspotKnobLFORandomPath, PanelChain::lfoPage, false, CGRectMake(340, 193, 72, 72), PanelKeyKind::knob, 8},
    {"cRandomize", &PanelBase::hotspotControllerLFORandomPath, PanelChain::lfoPage, false, CGRectMake(312, 236, 28, 42), PanelKeyKind::controller, 8},
    {"vType", &PanelBase::hotspotKnobLFOTypePath, PanelChain::lfoPage, false, CGRectMake(467, 193, 72, 72), PanelKeyKind::knob, 9},
    {"cType", &PanelBase::hotspotControllerLFOTypePath, PanelChain::lfoPage, false, CGRectMake(439, 236, 28, 42), PanelKeyKind::controller, 9},
    {"vStereo", &PanelBase::hotspotKnobLFOStereoPath, PanelChain::lfoPage, false, CGRectMake(594, 193, 72, 72), PanelKeyKind::knob, 10},
    {"cStereo", &PanelBase::hotspotControllerLFOStereoPath, PanelChain::lfoPage, false, CGRectMake(566, 236, 28, 42), PanelKeyKind::controller, 10},
}};

// The row of a key; null for the empty key and any text that is no key.
const PanelHotspot* panelHotspot(std::string_view key);
// The highlight flag that a touch on the key raises; null for the caption and the display.
bool QuoltBrinPhaserViewBase::*panelActiveFlag(const PanelHotspot& hotspot);
