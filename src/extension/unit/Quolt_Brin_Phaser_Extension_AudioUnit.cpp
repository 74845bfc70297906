/*
 * Builds the audio unit around the system peak limiter and answers the host's property queries,
 * most with a fixed value and one log line. Initialisation makes the kernel adapter, the parameter
 * tree over it and the limiter, hands the limiter the adapter's output bus, caps every bus at two
 * channels, runs the platform initialiser and only then opens the report ring. Bus queries, frame
 * limits and the sample rate are taken from or passed on to the limiter's unit, so its busses are
 * the ones hosts see. Parameter writes go to the tree and then always to the kernel, which
 * `updateParameters` uses to resend the whole tree.
 */
#include "extension/unit/Quolt_Brin_Phaser_Extension_AudioUnit.h"
#include "extension/unit/UnitLogName.h"

#include "common/Extensions.h"
#include "common/Logging.h"
#include "extension/unit/ParameterTable.h"
#include "foundation/Print.h"
#include "foundation/WeakDelegate.h"

namespace {
constexpr std::string_view kName = kUnitLogName;
// The kernel renders stereo, or passes mono through; a host cannot set more channels.
constexpr AVAudioChannelCount kMaxBusChannels = 2;

// A null array is skipped, and so is each null bus; every other bus is capped at two channels.
void limitChannels(const AUAudioUnitBusArrayPtr& busses) {
    if (!busses) return;
    for (NSUInteger i = 0; i < busses->count(); ++i)
        if (const auto bus = (*busses)[i]) bus->setMaximumChannelCount(kMaxBusChannels);
}
}  // namespace

Quolt_Brin_Phaser_Extension_AudioUnit::Quolt_Brin_Phaser_Extension_AudioUnit() : monitor(AUMIDIMonitor::create()) {}

Quolt_Brin_Phaser_Extension_AudioUnit::~Quolt_Brin_Phaser_Extension_AudioUnit() { tellLostReportsAtEnd(); }

// The adapter must exist before the parameters, which are built over it; the limiter's unit is
// checked before any bus is touched, because the bus and frame-limit code dereference it
// unchecked.
bool Quolt_Brin_Phaser_Extension_AudioUnit::initWithComponentDescription(const AudioComponentDescription& description,
                                                                         AudioComponentInstantiationOptions,
                                                                         NSErrorPtr* outError) {
    print(std::string(kName) + "::init()");
    print(stringValue(description.componentManufacturer) + " : " + stringValue(description.componentSubType));
    kernelAdapter = Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::init();
    parameters = std::make_unique<Quolt_Brin_Phaser_Extension_Parameters>(kernelAdapter);
    effect = std::make_unique<AUPeakLimiter>();
    if (!wrapped()) {
        // Every bus and render step goes through the limiter's unit.
        setError(outError,
                 NSError::errorWithDomain(NSOSStatusErrorDomain, kAudioUnitErr_FailedInitialization,
                                          {{NSLocalizedDescriptionKey, "The peak limiter could not be made."}}));
        return false;
    }
    effect->run(kernelAdapter->outputBus());
    limitChannels(wrapped()->inputBusses());
    limitChannels(wrapped()->outputBusses());
    // On failure the adapter, parameters and limiter stay in place, and the error is whatever the
    // base initialiser set.
    if (!AUAudioUnit::initWithComponentDescription(description, AudioComponentInstantiationOptions{}, outError))
        return false;
    monitor->autoClear = true;
    // `sharedSelf(this)` needs the unit to be held by a shared pointer already, which is why the
    // ring is opened here and not in the constructor.
    reports.open(sharedSelf(this), &Quolt_Brin_Phaser_Extension_AudioUnit::readReport,
                 &Quolt_Brin_Phaser_Extension_AudioUnit::finishReports);
    return true;
}

// ---- host properties ------------------------------------------------------------------

std::set<NSUInteger> Quolt_Brin_Phaser_Extension_AudioUnit::supportedViewConfigurations(
    const std::vector<AUAudioUnitViewConfigurationPtr>& configurations) {
    debugprint(std::string(kName) + "::supportedViewConfigurations()");
    std::set<NSUInteger> accepted;
    // Accepts configurations by index, skipping null entries; for heights 200 and 300, only index
    // 1 is accepted.
    for (NSUInteger i = 0; i < configurations.size(); ++i)
        if (configurations[i] && configurations[i]->height() > 270.0) accepted.insert(i);
    return accepted;
}

// The unit has no busses of its own: this returns the limiter's array, and a missing one logs a
// count of 0.
AUAudioUnitBusArrayPtr Quolt_Brin_Phaser_Extension_AudioUnit::inputBusses() const {
    auto busses = wrapped()->inputBusses();
    debugprint(std::string(kName) + "::inputBusses: " + std::to_string(busses ? busses->count() : 0));
    return busses;
}

AUAudioUnitBusArrayPtr Quolt_Brin_Phaser_Extension_AudioUnit::outputBusses() const {
    auto busses = wrapped()->outputBusses();
    debugprint(std::string(kName) + "::outputBusses: " + std::to_string(busses ? busses->count() : 0));
    return busses;
}

// The value is read back from the base class, so the kernel and the limiter get exactly what the
// unit reports, whatever the base setter stored.
void Quolt_Brin_Phaser_Extension_AudioUnit::setMaximumFramesToRender(AUAudioFrameCount frames) {
    AUAudioUnit::setMaximumFramesToRender(frames);
    const AUAudioFrameCount stored = AUAudioUnit::maximumFramesToRender();
    debugprint(std::string(kName) + "::maximumFramesToRender (did set): " + std::to_string(stored));
    kernelAdapter->setMaximumFramesToRender(stored);
    wrapped()->setMaximumFramesToRender(stored);
}

void Quolt_Brin_Phaser_Extension_AudioUnit::setShouldBypassEffect(bool bypass) {
    AUAudioUnit::setShouldBypassEffect(bypass);
    debugprint(std::string(kName) + "::shouldBypassEffect (did set)");
    // Reads the flag back from the base class for the same reason as the frame limit above.
    kernelAdapter->setBypass(AUAudioUnit::shouldBypassEffect());
}

AUParameterTreePtr Quolt_Brin_Phaser_Extension_AudioUnit::parameterTree() const {
    // Null until initialisation has made the parameters.
    return parameters ? parameters->parameterTree : nullptr;
}

// The host's tree is ignored; the unit keeps its own.
void Quolt_Brin_Phaser_Extension_AudioUnit::setParameterTree(AUParameterTreePtr) {
    debugprint(std::string(kName) + "::parameterTree (set) !!!");
}

std::optional<std::vector<NSInteger>> Quolt_Brin_Phaser_Extension_AudioUnit::parametersForOverviewWithCount(
    NSInteger) const {
    debugprint(std::string(kName) + "::parametersForOverview()");
    return std::vector<NSInteger>{NSInteger(kQuoltOverviewAddress)};
}

bool Quolt_Brin_Phaser_Extension_AudioUnit::isMusicDeviceOrEffect() const {
    debugprint(std::string(kName) + "::isMusicDeviceOrEffect: true");
    return true;
}

NSInteger Quolt_Brin_Phaser_Extension_AudioUnit::virtualMIDICableCount() const {
    debugprint(std::string(kName) + "::virtualMIDICableCount: 1");
    return 1;
}

std::vector<std::string> Quolt_Brin_Phaser_Extension_AudioUnit::MIDIOutputNames() const {
    debugprint(std::string(kName) + "::midiOutputNames: [\"Quolt Brin Phaser MIDI Out\"]");
    return {"Quolt Brin Phaser MIDI Out"};
}

AUMIDIOutputEventBlock Quolt_Brin_Phaser_Extension_AudioUnit::MIDIOutputEventBlock() const {
    debugprint(std::string(kName) + "::midiOutputEventBlock (get) ");
    return _midiOutputEventBlock;
}

void Quolt_Brin_Phaser_Extension_AudioUnit::setMIDIOutputEventBlock(AUMIDIOutputEventBlock block) {
    debugprint(std::string(kName) + "::midiOutputEventBlock (set) ");
    _midiOutputEventBlock = std::move(block);
    kernelAdapter->setAUMIDIOutputEventBlock(_midiOutputEventBlock);
}

double Quolt_Brin_Phaser_Extension_AudioUnit::latency() const {
    debugprint(std::string(kName) + "::latency: 0.0");
    return 0.0;
}

double Quolt_Brin_Phaser_Extension_AudioUnit::tailTime() const {
    debugprint(std::string(kName) + "::tailTime: 4.0");
    return 4.0;
}

bool Quolt_Brin_Phaser_Extension_AudioUnit::canPerformInput() const {
    debugprint(std::string(kName) + "::canPerformInput: true");
    return true;
}

bool Quolt_Brin_Phaser_Extension_AudioUnit::canPerformOutput() const {
    debugprint(std::string(kName) + "::canPerformOutput: true");
    return true;
}

bool Quolt_Brin_Phaser_Extension_AudioUnit::canProcessInPlace() const {
    debugprint(std::string(kName) + "::canProcessInPlace() true");
    return true;
}

std::optional<std::vector<NSInteger>> Quolt_Brin_Phaser_Extension_AudioUnit::channelCapabilities() const {
    debugprint(std::string(kName) + "::channelCapabilities() [2, 2]");
    return std::vector<NSInteger>{2, 2};
}

void Quolt_Brin_Phaser_Extension_AudioUnit::reset() {
    debugprint(std::string(kName) + "::reset()");
    // Base state first, then the kernel, then the monitor's queued copies.
    AUAudioUnit::reset();
    kernelAdapter->reset();
    clearMonitoring();
}

void Quolt_Brin_Phaser_Extension_AudioUnit::clearMonitoring() { monitor->reset(); }

AUMIDIEventExPtr Quolt_Brin_Phaser_Extension_AudioUnit::getMonitorEvents() { return monitor->popMonitoring(); }

// ---- parameters -----------------------------------------------------------------------

void Quolt_Brin_Phaser_Extension_AudioUnit::setParameter(int32_t address, float value) {
    const auto tree = parameterTree();
    if (!tree) return;
    // A negative address becomes no parameter instead of being converted: -1 as an unsigned
    // address would become a very large one.
    const auto parameter = address < 0 ? nullptr : tree->parameterWithAddress(AUParameterAddress(address));
    if (!parameter) {
        // Presets, hosts and controllers can name any address; none may stop the program.
        debugprint(std::string(kName) + "::setParameter() : WARNING: The parameter address " + std::to_string(address) +
                   " is unknown and was ignored.");
        return;
    }
    if (parameter->value() != value) parameter->setValue(value);
    // Again, even when the tree's observer just wrote it: an unchanged value notifies no one,
    // and `updateParameters()` relies on this write to resend what the tree already holds.
    kernelAdapter->setParameter(*parameter, value);
}

// Reads the kernel, not the tree. When the tree is nil, both error lines are logged, because that
// branch falls through to the second one.
float Quolt_Brin_Phaser_Extension_AudioUnit::getParameter(int32_t address) {
    const auto tree = parameterTree();
    if (!tree) {
        debugprint(std::string(kName) + "::getParameter() : ERROR: The parameter tree is nil.");
    } else if (const auto parameter = address < 0 ? nullptr : tree->parameterWithAddress(AUParameterAddress(address))) {
        return kernelAdapter->valueForParameter(*parameter);
    }
    debugprint(std::string(kName) + "::getParameter() : ERROR: The parameter could not be found.");
    return 0.0f;
}

void Quolt_Brin_Phaser_Extension_AudioUnit::updateParameters() {
    const auto tree = parameterTree();
    if (!tree) {
        debugprint(std::string(kName) + "::updateParameters() : ERROR: The parameter tree is nil.");
        return;
    }
    // Each parameter is sent back through `setParameter`, whose write to the kernel happens even
    // when the tree's value is unchanged.
    for (const auto& parameter : tree->allParameters())
        setParameter(static_cast<int32_t>(parameter->address()), parameter->value());
}

// Goes through the logging `outputBusses` override and looks only at bus 0; it answers 0.0 when
// there is no bus or no format.
double Quolt_Brin_Phaser_Extension_AudioUnit::getSamplerate() {
    const auto busses = outputBusses();
    const auto bus = busses ? (*busses)[0] : nullptr;
    return bus && bus->format() ? bus->format()->sampleRate() : 0.0;
}

// Reads the limiter's unit directly; with no bus or format, the kernel keeps its previous rate.
void Quolt_Brin_Phaser_Extension_AudioUnit::setSamplerate() {
    const auto busses = wrapped()->outputBusses();
    const auto bus = busses ? (*busses)[0] : nullptr;
    if (bus && bus->format()) kernelAdapter->setSamplerate(static_cast<float>(bus->format()->sampleRate()));
}

float Quolt_Brin_Phaser_Extension_AudioUnit::getPeakInput() { return 0.0f; }

float Quolt_Brin_Phaser_Extension_AudioUnit::getPeakOutput() { return 0.0f; }

// The name argument is unused. Each child is indented by `level` spaces, with a negative level
// counted as 0, and groups recurse one level deeper: for a group "Main" holding "Rate" at level 0,
// the lines are "Main" and " Rate".
void Quolt_Brin_Phaser_Extension_AudioUnit::dumpParameters(const std::string&, const AUParameterGroupPtr& tree,
                                                           NSInteger level) {
    if (!tree) return;
    for (const auto& child : tree->children()) {
        debugprint(std::string(std::size_t(std::max<NSInteger>(level, 0)), ' ') + child->displayName());
        if (auto group = std::dynamic_pointer_cast<AUParameterGroup>(child))
            dumpParameters(group->displayName(), group, level + 1);
    }
}
