/*
 * Writes labelled text lines describing an engine node, its audio unit and that unit's busses,
 * passing each line to a log function the caller supplies. `nodeDiagnostics` finds the unit by
 * casting the node to an AVAudioUnit, and calls `unitDiagnostics` in the middle of its own lines.
 * `unitDiagnostics` in turn calls `busDiagnostics` for every input bus and then every output bus,
 * through `busses`. The helpers in the anonymous namespace turn optionals, lists, blocks and
 * formats into text, writing "nil" or "none" for absent values. Only getters are called on the
 * objects.
 */
#include "audiounits/effects/AudioUnitDiagnostics.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "avfaudio/AVAudioUnit.h"
#include "foundation/NumberText.h"

namespace {

// Absent objects, lists and blocks print as this text; absent optional strings print as "none"
// through `text`.
const char* const kNil = "nil";

std::string flag(bool value) { return value ? "true" : "false"; }

std::string text(const std::optional<std::string>& value) { return value ? *value : "none"; }

// An absent list gives "nil" and an empty one gives "[]"; {1, 2} gives "[1, 2]".
std::string numberList(const std::optional<std::vector<NSInteger>>& numbers) {
    if (!numbers) return kNil;
    std::string out = "[";
    for (std::size_t i = 0; i < numbers->size(); ++i) out += (i ? ", " : "") + std::to_string((*numbers)[i]);
    return out + "]";
}

// Each string is put between double quotes as it stands, so {"a", "b"} gives ["a", "b"].
std::string textList(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", \"" : "\"") + texts[i] + "\"";
    return out + "]";
}

// A null entry prints as "nil" in its place, so the positions still line up with the vector.
std::string presetList(const std::vector<AUAudioUnitPresetPtr>& presets) {
    std::string out = "[";
    for (std::size_t i = 0; i < presets.size(); ++i)
        out += (i ? ", " : "") + (presets[i] ? presets[i]->description() : std::string(kNil));
    return out + "]";
}

// Works for any callable type that converts to bool; only its presence is shown, never what it
// does.
template <class Block>
std::string block(const Block& b) {
    return b ? "(Function)" : kNil;
}

// The "%p" form is chosen by the platform's C library; 32 characters hold the text of a pointer.
std::string address(const void* p) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", p);
    return buffer;
}

std::string busArrayText(const AUAudioUnitBusArrayPtr& busses) { return busses ? busses->description() : kNil; }

std::string busTypeText(AUAudioUnitBusType type) {
    return std::string("AUAudioUnitBusType(") + AUAudioUnitBusTypeName(type) + ")";
}

// Shows the enum's raw number, not a name.
std::string commonFormatText(AVAudioCommonFormat format) {
    return "AVAudioCommonFormat(rawValue: " + std::to_string(unsigned(format)) + ")";
}

// ["AVFormatIDKey": 1819304813, "AVSampleRateKey": 48000.0, ...]
std::string settingsText(const AVAudioFormat& format) {
    std::string out = "[";
    bool first = true;
    for (const auto& [key, value] : format.settings()) {
        out += (first ? "\"" : ", \"") + key + "\": ";
        first = false;
        // The kind tests run in this order: a bool value prints as 1 or 0, a real value through
        // `numberText`, and anything else as its integer value, or 0 if it has none.
        if (const bool* b = value.asBool()) out += *b ? "1" : "0";
        else if (const double* r = value.asReal()) out += numberText(*r);
        else out += std::to_string(value.integerValue().value_or(0));
    }
    return out + "]";
}

// An absent array logs nothing. Each bus is labelled with its position in the array.
void busses(const AUAudioUnitBusArrayPtr& array, const DiagnosticsLogLine& log) {
    if (!array) return;
    for (NSUInteger i = 0; i < array->count(); ++i) busDiagnostics((*array)[i], NSInteger(i), log);
}

}  // namespace

// An absent node returns before the header, so the caller receives no lines at all.
void nodeDiagnostics(const std::string& ownerName, const AVAudioNodePtr& node, const DiagnosticsLogLine& log) {
    if (!node) return;
    // The header has a newline at each end and 45 dashes. It is logged first and last, so it
    // frames the block.
    const std::string header = "\n" + ownerName + "::nodeDiagnostics(): " + std::string(45, '-') + "\n";
    // Only nodes that are AVAudioUnits carry an audio unit. For any other node the name line shows
    // "none", the unit line "nil", and the unit's own lines are skipped.
    const auto* unitNode = dynamic_cast<const AVAudioUnit*>(node.get());
    const AUAudioUnitPtr unit = unitNode ? unitNode->auAudioUnit() : nullptr;

    log(header);
    log(" - node name: " + (unit ? text(unit->audioUnitName()) : std::string("none")));
    log(" - node unit: " + (unit ? unit->description() : std::string(kNil)));
    if (unit) unitDiagnostics(unit, log);
    const AVAudioTimePtr lastRender = node->lastRenderTime();
    // A node with no last render time is shown with a host time of 0, so the line is always
    // written.
    log(" - node last render time: " + (lastRender ? lastRender : AVAudioTime::timeWithHostTime(0))->description());
    log(" - node latency: " + numberText(node->latency()));
    log(" - node number of inputs: " + std::to_string(node->numberOfInputs()));
    // Each input bus gets two lines, format then name; the output loop below does the same.
    for (NSUInteger i = 0; i < node->numberOfInputs(); ++i) {
        const auto format = node->inputFormatForBus(i);
        log(" - node input bus " + std::to_string(i) + " format: " + (format ? format->description() : kNil));
        log(" - node input bus " + std::to_string(i) + " name: " + text(node->nameForInputBus(i)));
    }
    log(" - node number of outputs: " + std::to_string(node->numberOfOutputs()));
    for (NSUInteger i = 0; i < node->numberOfOutputs(); ++i) {
        const auto format = node->outputFormatForBus(i);
        log(" - node output bus " + std::to_string(i) + " format: " + (format ? format->description() : kNil));
        log(" - node output bus " + std::to_string(i) + " name: " + text(node->nameForOutputBus(i)));
    }
    log(" - node output presentation latency: " + numberText(node->outputPresentationLatency()));
    log(header);
}

// The unit's lines come in a fixed order. The per-bus blocks follow directly after the summary
// lines of their own array.
void unitDiagnostics(const AUAudioUnitPtr& unit, const DiagnosticsLogLine& log) {
    if (!unit) return;
    AUAudioUnit& u = *unit;
    log(" -- unit all parameter values: " + flag(u.allParameterValues()));
    log(" -- unit name: " + text(u.audioUnitName()));
    log(" -- unit short name: " + text(u.audioUnitShortName()));
    log(" -- unit can process inplace: " + flag(u.canProcessInPlace()));
    log(" -- unit channel capabilities: " + numberList(u.channelCapabilities()));
    log(" -- unit channel map: " + numberList(u.channelMap()));
    log(" -- unit component: " + address(u.component()));
    log(" -- unit component description: " + u.componentDescription().description());
    log(" -- unit component name: " + text(u.componentName()));
    log(" -- unit component version: " + std::to_string(u.componentVersion()));
    log(" -- unit context name: " + text(u.contextName()));
    const auto current = u.currentPreset();
    log(" -- unit current preset: " + (current ? current->description() : std::string(kNil)));
    const auto factory = u.factoryPresets();
    log(" -- unit .factory presets: " + (factory ? presetList(*factory) : std::string(kNil)));
    const auto inputs = u.inputBusses();
    log(" -- unit input busses: " + busArrayText(inputs));
    log(" -- unit input bus count: " + std::to_string(inputs ? inputs->count() : 0));
    // With no input array, the line falls back to the input bus type so that it is still written;
    // the output line does the same with the output type.
    log(" -- unit input bus type: " + busTypeText(inputs ? inputs->busType() : AUAudioUnitBusTypeInput));
    busses(inputs, log);
    log(" -- unit music device: " + flag(u.isMusicDeviceOrEffect()));
    log(" -- unit rendering offline: " + flag(u.isRenderingOffline()));
    log(" -- unit latency: " + numberText(u.latency()));
    log(" -- unit manufacturer name: " + text(u.manufacturerName()));
    log(" -- unit max. frames to render: " + std::to_string(u.maximumFramesToRender()));
    log(" -- unit midi buffer size: " + std::to_string(u.MIDIOutputBufferSizeHint()));
    log(" -- unit midi output event block: " + block(u.MIDIOutputEventBlock()));
    log(" -- unit midi output names:" + textList(u.MIDIOutputNames()));
    log(" -- unit musical context block: " + block(u.musicalContextBlock()));
    const auto outputs = u.outputBusses();
    log(" -- unit output busses: " + busArrayText(outputs));
    log(" -- unit output bus count: " + std::to_string(outputs ? outputs->count() : 0));
    log(" -- unit output bus type: " + busTypeText(outputs ? outputs->busType() : AUAudioUnitBusTypeOutput));
    busses(outputs, log);
    // Asks the unit for the parameters it would show in an overview with a count of 1.
    log(" -- unit parameters for overview: " + numberList(u.parametersForOverviewWithCount(1)));
    const auto tree = u.parameterTree();
    log(" -- unit parameter tree: " + (tree ? tree->description() : std::string(kNil)));
    log(" -- unit provides user interface: " + flag(u.providesUserInterface()));
    log(" -- unit render quality: " + std::to_string(u.renderQuality()));
    log(" -- unit resources allocated: " + flag(u.renderResourcesAllocated()));
    log(" -- unit should bypass effect: " + flag(u.shouldBypassEffect()));
    // Only the number of supported indexes is shown, and the query is made with an empty list of
    // view configurations.
    log(" -- unit supported view configurations: " + std::to_string(u.supportedViewConfigurations({}).size()) +
        " indexes");
    log(" -- unit suppoerts MPE: " + flag(u.supportsMPE()));
    log(" -- unit supports user presets: " + flag(u.supportsUserPresets()));
    log(" -- unit tail time: " + numberText(u.tailTime()));
    log(" -- unit transport state block: " + block(u.transportStateBlock()));
    log(" -- unit user presets: " + presetList(u.userPresets()));
    log(" -- unit midi cable count: " + std::to_string(u.virtualMIDICableCount()));
}

// The label uses the caller's `index`, which is the position in the array. The bus's own `index()`
// is logged separately further down and need not match it.
void busDiagnostics(const AUAudioUnitBusPtr& bus, NSInteger index, const DiagnosticsLogLine& log) {
    if (!bus) return;
    const std::string prefix = " --- bus " + std::to_string(index);
    // Every format line below checks for an absent format. In that case the lines show "nil", 0,
    // AVAudioOtherFormat, false and "[:]".
    const AVAudioFormatPtr& format = bus->format();
    log(prefix + " type: " + busTypeText(bus->busType()));
    log(prefix + " representation latency: " + numberText(bus->contextPresentationLatency()));
    log(prefix + " format: " + (format ? format->description() : kNil));
    log(prefix + " format channel count: " + std::to_string(format ? format->channelCount() : 0));
    log(prefix + " format common format: " + commonFormatText(format ? format->commonFormat() : AVAudioOtherFormat));
    log(prefix + " format channel layout: " + kNil);
    // `&&` stops before the format is read when it is absent, so that case prints "false".
    log(prefix + " format interleaved: " + flag(format && format->isInterleaved()));
    log(prefix + " format standard: " + flag(format && format->isStandard()));
    log(prefix + " format samplerate: " + numberText(format ? format->sampleRate() : 0.0));
    log(prefix + " format settings: " + (format ? settingsText(*format) : std::string("[:]")));
    log(prefix + " index: " + std::to_string(bus->index()));
    log(prefix + " enabled: " + flag(bus->isEnabled()));
    log(prefix + " max. channel count: " + std::to_string(bus->maximumChannelCount()));
    log(prefix + " name: " + text(bus->name()));
    log(prefix + " should allocate buffer: " + flag(bus->shouldAllocateBuffer()));
}
