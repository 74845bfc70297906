#pragma once
// The panel's touchable controls as data: the hotspot of each key (where it lies, on which
// page, in which order it is tested) and what a touch on it holds, stores and reports.
// Drawing, hit testing, press, release and drag all read these two tables.

#include <array>
#include <string_view>

#include "extension/interface/QuoltBrinPhaserViewBase.h"
#include "extension/unit/ParameterTable.h"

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
inline constexpr auto kPanelControls = std::to_array<PanelControl>({
    {quoltParameterAddress("kFrequencySplitLP"), &PanelBase::valueSplitLP, &PanelBase::controllerLP,
     &PanelBase::isHandleLeftActive, &PanelBase::isControllerLPActive},
    {quoltParameterAddress("kFrequencySplitHP"), &PanelBase::valueSplitHP, &PanelBase::controllerHP,
     &PanelBase::isHandleRightActive, &PanelBase::isControllerHPActive},
    {quoltParameterAddress("kPhaserDepth"), &PanelBase::valueDepth, &PanelBase::controllerDepth,
     &PanelBase::isKnobDepthActive, &PanelBase::isControllerDepthActive},
    {quoltParameterAddress("kPhaserStages"), &PanelBase::valueDelay, &PanelBase::controllerStages,
     &PanelBase::isKnobDelayActive, &PanelBase::isControllerDelayActive},
    {quoltParameterAddress("kPhaserFeedback"), &PanelBase::valueFeedback, &PanelBase::controllerFeedback,
     &PanelBase::isKnobFeedbackActive, &PanelBase::isControllerFeedbackActive},
    {quoltParameterAddress("kPhaserCross"), &PanelBase::valueCross, &PanelBase::controllerCross,
     &PanelBase::isKnobCrossActive, &PanelBase::isControllerCrossActive},
    {quoltParameterAddress("kPhaserPanning"), &PanelBase::valuePanning, &PanelBase::controllerPanning,
     &PanelBase::isKnobPanningActive, &PanelBase::isControllerPanningActive},
    {quoltParameterAddress("kPhaserLFOFrequency"), &PanelBase::valueFrequency, &PanelBase::controllerFrequency,
     &PanelBase::isKnobFrequencyActive, &PanelBase::isControllerFrequencyActive},
    {quoltParameterAddress("kPhaserLFORandom"), &PanelBase::valueRandomize, &PanelBase::controllerRandomize,
     &PanelBase::isKnobRandomizeActive, &PanelBase::isControllerRandomizeActive},
    {quoltParameterAddress("kPhaserLFOType"), &PanelBase::valueShape, &PanelBase::controllerShape,
     &PanelBase::isKnobShapeActive, &PanelBase::isControllerShapeActive},
    {quoltParameterAddress("kPhaserLFOStereo"), &PanelBase::valueStereo, &PanelBase::controllerStereo,
     &PanelBase::isKnobStereoActive, &PanelBase::isControllerStereoActive},
    {quoltParameterAddress("kPhaserDryWet"), &PanelBase::valueDryWet, &PanelBase::controllerDryWet,
     &PanelBase::isKnobDryWetActive, &PanelBase::isControllerDryWetActive},
});
// The panel edits every parameter MIDI can learn, and only those.
static_assert(
    [] {
        for (const PanelControl& control : kPanelControls)
            if (control.address >= kQuoltParameters.size() || kQuoltParameters[control.address].companion < 0)
                return false;
        return true;
    }(),
    "a panel control edits a parameter whose row names a companion");
static_assert(kPanelControls.size() == std::size_t(kQuoltMappedCount),
              "every parameter MIDI can learn has a row in kPanelControls");

// The index in kPanelControls of the parameter named `identifier`; a parameter the panel
// does not edit does not compile.
consteval int panelControlIndex(std::string_view identifier) {
    const AUParameterAddress address = quoltParameterAddress(identifier);
    for (std::size_t i = 0; i < kPanelControls.size(); ++i)
        if (kPanelControls[i].address == address) return int(i);
    throw "the panel does not edit this parameter";
}
inline constexpr int kPanelNoControl = -1;

// The panel control of the parameter at `address`; null for one the panel does not edit.
constexpr const PanelControl* panelControlOf(NSInteger address) {
    for (const PanelControl& control : kPanelControls)
        if (NSInteger(control.address) == address) return &control;
    return nullptr;
}

inline constexpr AUParameterAddress kPanelBypassAddress = quoltParameterAddress("kBypass");
inline constexpr AUParameterAddress kPanelContrastAddress = quoltParameterAddress("kDisplayContrast");
inline constexpr NSInteger kPanelOptionContrast = 0;
inline constexpr NSInteger kPanelOptionPresets = 1000;

enum class PanelChain { common, mainPage, lfoPage };
// clang-format off
enum class PanelKeyKind { caption, bypass, presets, mainPage, lfoPage, display, knob, controller, splitLP, splitHP, range };
// clang-format on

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
    // The edited parameter (index into kPanelControls), kPanelNoControl for none.
    int control;
};

// In the order in which a touch is tested: the common chain, then each page's.
inline const auto kPanelHotspots = std::to_array<PanelHotspot>({
    {"caption", &PanelBase::hotspotCaptionPath, PanelChain::common, false, CGRectMake(49, 49, 235, 22),
     PanelKeyKind::caption, kPanelNoControl},
    {"bypass", &PanelBase::hotspotButtonBypassPath, PanelChain::common, false, CGRectMake(299, 45, 88, 30),
     PanelKeyKind::bypass, kPanelNoControl},
    {"presets", &PanelBase::hotspotButtonPresetsPath, PanelChain::common, false, CGRectMake(896, 44, 88, 30),
     PanelKeyKind::presets, kPanelNoControl},
    {"main", &PanelBase::hotspotButtonMainPath, PanelChain::common, false, CGRectMake(587, 313, 88, 30),
     PanelKeyKind::mainPage, kPanelNoControl},
    {"lfo", &PanelBase::hotspotButtonLFOPath, PanelChain::common, false, CGRectMake(675, 313, 88, 30),
     PanelKeyKind::lfoPage, kPanelNoControl},
    {"display", &PanelBase::hotspotDisplayPath, PanelChain::common, false, CGRectMake(53, 308, 432, 42),
     PanelKeyKind::display, kPanelNoControl},
    {"vSplitLP",
     &PanelBase::dynamicHotspotLPPath,
     PanelChain::common,
     true,
     {},
     PanelKeyKind::splitLP,
     panelControlIndex("kFrequencySplitLP")},
    {"cSplitLP", &PanelBase::hotspotControllerLPPath, PanelChain::common, false, CGRectMake(64, 104, 28, 42),
     PanelKeyKind::controller, panelControlIndex("kFrequencySplitLP")},
    {"vSplitHP",
     &PanelBase::dynamicHotspotHPPath,
     PanelChain::common,
     true,
     {},
     PanelKeyKind::splitHP,
     panelControlIndex("kFrequencySplitHP")},
    {"cSplitHP", &PanelBase::hotspotControllerHPPath, PanelChain::common, false, CGRectMake(933, 106, 28, 42),
     PanelKeyKind::controller, panelControlIndex("kFrequencySplitHP")},
    {"vSplitRange",
     &PanelBase::dynamicHotspotRangePath,
     PanelChain::common,
     true,
     {},
     PanelKeyKind::range,
     kPanelNoControl},
    {"vDryWet", &PanelBase::hotspotDryWetPath, PanelChain::common, false, CGRectMake(870, 212, 100, 100),
     PanelKeyKind::knob, panelControlIndex("kPhaserDryWet")},
    {"cDryWet", &PanelBase::hotspotControllerDryWetPath, PanelChain::mainPage, false, CGRectMake(840, 274, 28, 42),
     PanelKeyKind::controller, panelControlIndex("kPhaserDryWet")},
    {"vDepth", &PanelBase::hotspotKnobDepthPath, PanelChain::mainPage, false, CGRectMake(87, 191, 72, 72),
     PanelKeyKind::knob, panelControlIndex("kPhaserDepth")},
    {"cDepth", &PanelBase::hotspotControllerDepthPath, PanelChain::mainPage, false, CGRectMake(59, 234, 28, 42),
     PanelKeyKind::controller, panelControlIndex("kPhaserDepth")},
    {"vDelay", &PanelBase::hotspotKnobDelayPath, PanelChain::mainPage, false, CGRectMake(214, 193, 72, 72),
     PanelKeyKind::knob, panelControlIndex("kPhaserStages")},
    {"cDelay", &PanelBase::hotspotControllerDelayPath, PanelChain::mainPage, false, CGRectMake(186, 236, 28, 42),
     PanelKeyKind::controller, panelControlIndex("kPhaserStages")},
    {"vFeedback", &PanelBase::hotspotKnobFeedbackPath, PanelChain::mainPage, false, CGRectMake(340, 193, 72, 72),
     PanelKeyKind::knob, panelControlIndex("kPhaserFeedback")},
    {"cFeedback", &PanelBase::hotspotControllerFeedbackPath, PanelChain::mainPage, false, CGRectMake(312, 236, 28, 42),
     PanelKeyKind::controller, panelControlIndex("kPhaserFeedback")},
    {"vCross", &PanelBase::hotspotKnobCrossPath, PanelChain::mainPage, false, CGRectMake(467, 193, 72, 72),
     PanelKeyKind::knob, panelControlIndex("kPhaserCross")},
    {"cCross", &PanelBase::hotspotControllerCrossPath, PanelChain::mainPage, false, CGRectMake(439, 236, 28, 42),
     PanelKeyKind::controller, panelControlIndex("kPhaserCross")},
    {"vPanning", &PanelBase::hotspotKnobPanningPath, PanelChain::mainPage, false, CGRectMake(594, 191, 72, 72),
     PanelKeyKind::knob, panelControlIndex("kPhaserPanning")},
    {"cPanning", &PanelBase::hotspotControllerPanningPath, PanelChain::mainPage, false, CGRectMake(566, 234, 28, 42),
     PanelKeyKind::controller, panelControlIndex("kPhaserPanning")},
    {"vFrequency", &PanelBase::hotspotKnobLFOFrequencyPath, PanelChain::lfoPage, false, CGRectMake(213, 193, 72, 72),
     PanelKeyKind::knob, panelControlIndex("kPhaserLFOFrequency")},
    {"cFrequency", &PanelBase::hotspotControllerLFOFrequencyPath, PanelChain::lfoPage, false,
     CGRectMake(185, 236, 28, 42), PanelKeyKind::controller, panelControlIndex("kPhaserLFOFrequency")},
    {"vRandomize", &PanelBase::hotspotKnobLFORandomPath, PanelChain::lfoPage, false, CGRectMake(340, 193, 72, 72),
     PanelKeyKind::knob, panelControlIndex("kPhaserLFORandom")},
    {"cRandomize", &PanelBase::hotspotControllerLFORandomPath, PanelChain::lfoPage, false, CGRectMake(312, 236, 28, 42),
     PanelKeyKind::controller, panelControlIndex("kPhaserLFORandom")},
    {"vType", &PanelBase::hotspotKnobLFOTypePath, PanelChain::lfoPage, false, CGRectMake(467, 193, 72, 72),
     PanelKeyKind::knob, panelControlIndex("kPhaserLFOType")},
    {"cType", &PanelBase::hotspotControllerLFOTypePath, PanelChain::lfoPage, false, CGRectMake(439, 236, 28, 42),
     PanelKeyKind::controller, panelControlIndex("kPhaserLFOType")},
    {"vStereo", &PanelBase::hotspotKnobLFOStereoPath, PanelChain::lfoPage, false, CGRectMake(594, 193, 72, 72),
     PanelKeyKind::knob, panelControlIndex("kPhaserLFOStereo")},
    {"cStereo", &PanelBase::hotspotControllerLFOStereoPath, PanelChain::lfoPage, false, CGRectMake(566, 236, 28, 42),
     PanelKeyKind::controller, panelControlIndex("kPhaserLFOStereo")},
});

// The row of a key; null for the empty key and any text that is no key.
const PanelHotspot* panelHotspot(std::string_view key);
// The highlight flag that a touch on the key raises; null for the caption and the display.
bool QuoltBrinPhaserViewBase::*panelActiveFlag(const PanelHotspot& hotspot);
