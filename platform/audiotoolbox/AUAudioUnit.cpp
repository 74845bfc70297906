/*
 * Implements the base audio unit: its identity from the component description and the registry,
 * its bus arrays, a render-resources flag, parameter access through the parameter tree, and a
 * saved state dictionary. A shared RenderState holds what render calls need, namely the frame
 * limit and the store of scheduled MIDI, so a block taken from renderBlock works from what it
 * captured. The MIDI schedule block builds the store once and publishes it through an atomic
 * pointer. Render calls and reset read that pointer and find null until a schedule block exists.
 * Losses and resets raise a signal whose handler logs them.
 */
#include "audiotoolbox/AUAudioUnit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "audiotoolbox/SystemUnits.h"
#include "dispatch/Dispatch.h"
#include "foundation/Print.h"
#include "foundation/RunLoop.h"

namespace {

// Formats the address with %p for description strings; 32 bytes holds the text of any 64-bit
// pointer.
std::string addressText(const void* object) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", object);
    return buf;
}

// Per-thread flag that AURenderThreadScope saves and restores, so nested scopes leave it true
// until the outermost one ends.
thread_local bool tRendering = false;

// The shortest time between two reports of lost scheduled MIDI.
constexpr Clock::Duration kLossReportInterval = std::chrono::seconds(1);

// For example, count 5 and "of host threads" give "AUAudioUnit: WARNING: 5 scheduled MIDI events
// of host threads were lost"; callers append the reason.
std::string lostLine(uint64_t count, const std::string& what) {
    return "AUAudioUnit: WARNING: " + std::to_string(count) + " scheduled MIDI events " + what + " were lost";
}

}  // namespace

// What a render block shares with its unit. The store of scheduled MIDI is made with the
// first schedule block and published once; the render side never waits for it. Its
// losses raise `lossSignal`, whose handler reports them on the main queue, at most once
// per kLossReportInterval: what comes sooner waits for the end of the interval.
struct AUAudioUnit::RenderState : std::enable_shared_from_this<RenderState> {
    // Atomic because the render block reads it on the render thread while host threads may set it.
    std::atomic<AUAudioFrameCount> maximumFrames{4096};
    std::once_flag storeMade;
    std::unique_ptr<ScheduledMIDIEvents> store;
    // The release store in scheduleMIDIEventBlock pairs with the acquire loads in reset and render
    // calls, so a reader that sees the pointer also sees a built store and signal.
    std::atomic<ScheduledMIDIEvents*> publishedStore{nullptr};
    std::unique_ptr<DispatchSignal> lossSignal;
    Throttle lossReport{kLossReportInterval};  // [main]

    // [main]
    void reportLosses() {
        // When the throttle refuses, it takes a callback that re-enters through a weak pointer, so
        // a deferred report neither keeps the state alive nor runs after it is gone.
        if (!lossReport.allows([weak = weak_from_this()] {
                if (auto state = weak.lock()) state->reportLosses();
            }))
            return;
        // Losses are taken only after the throttle allows, so those that arrive during the wait
        // stay in the store until this call.
        const ScheduledMIDIEvents::Losses losses = store->takeLosses();
        // acted() is skipped for an empty take, so a signal with nothing to report does not start
        // a new interval.
        if (!losses.any()) return;
        lossReport.acted();
        const std::string full =
            ": " + std::to_string(kScheduledMIDIEventsWaiting) + " were already waiting for a render call.";
        const std::string fullOfLong = ": " + std::to_string(kScheduledLongMIDIEventsWaiting) +
                                       " longer than three bytes were already waiting for a render call.";
        // Each lane has its own room of waiting events, so each lane's losses are reported on
        // their own lines.
        for (const auto lane : {ScheduledMIDIEvents::hostLane, ScheduledMIDIEvents::renderLane}) {
            const std::string whose =
                lane == ScheduledMIDIEvents::hostLane ? "of host threads" : "of the render thread";
            if (const uint64_t n = losses.lost[lane]) print(lostLine(n, whose) + full);
            if (const uint64_t n = losses.longLost[lane]) print(lostLine(n, whose) + fullOfLong);
        }
        // Messages over the byte limit are counted without a lane.
        if (losses.tooLong)
            print(lostLine(losses.tooLong, "longer than " + std::to_string(kScheduledMIDIEventMaxBytes) + " bytes") +
                  ".");
        if (losses.cleared)
            print("AUAudioUnit: " + std::to_string(losses.cleared) +
                  " scheduled MIDI events waiting for a render call were dropped by reset().");
    }
};

// Saves the enclosing value so the destructor restores it rather than clearing the flag inside an
// outer scope.
AURenderThreadScope::AURenderThreadScope() : outer_(tRendering) { tRendering = true; }

AURenderThreadScope::~AURenderThreadScope() { tRendering = outer_; }

bool AURenderThreadScope::active() { return tRendering; }

std::string AUAudioUnitPreset::description() const {
    return "<AUAudioUnitPreset: " + addressText(this) + "> " + std::to_string(number) + " " + name;
}

// The state is shared: render blocks hold it strongly, schedule blocks and the loss handler only
// weakly.
AUAudioUnit::AUAudioUnit() : renderState_(std::make_shared<RenderState>()) {}

AUAudioUnit::~AUAudioUnit() = default;

bool AUAudioUnit::initWithComponentDescription(const AudioComponentDescription& description,
                                               AudioComponentInstantiationOptions /*options*/, NSErrorPtr* outError) {
    // A zero type counts as no type.
    if (description.componentType == 0) {
        setError(outError, NSError::osStatus(kAudioComponentErr_UnsupportedType));
        return false;
    }
    componentDescription_ = description;
    // Each of these is filled only when empty, so busses a subclass set before calling the base
    // are kept and a repeated call rebuilds nothing.
    if (!component_) component_ = lookUpRegisteredComponent(description);
    if (!inputBusses_) inputBusses_ = AUAudioUnitBusArray::initWithAudioUnit(this, AUAudioUnitBusTypeInput);
    if (!outputBusses_) outputBusses_ = AUAudioUnitBusArray::initWithAudioUnit(this, AUAudioUnitBusTypeOutput);
    return true;
}

std::optional<std::string> AUAudioUnit::componentName() const {
    if (!component_ || component_->name.empty()) return std::nullopt;
    return component_->name;
}

// Splits the registry's "Manufacturer: Unit" name; with no component or an empty name both parts
// are absent.
std::optional<std::string> AUAudioUnit::audioUnitName() const {
    auto name = componentName();
    if (!name) return std::nullopt;
    return AudioComponentNameUnitPart(*name);
}

std::optional<std::string> AUAudioUnit::manufacturerName() const {
    auto name = componentName();
    if (!name) return std::nullopt;
    return AudioComponentNameManufacturerPart(*name);
}

UInt32 AUAudioUnit::componentVersion() const { return component_ ? component_->version : 0; }

std::optional<std::string> AUAudioUnit::contextName() const { return contextName_; }

void AUAudioUnit::setContextName(std::optional<std::string> name) { contextName_ = std::move(name); }

std::string AUAudioUnit::description() const {
    // Falls back to the description's own text when the registry gave no name.
    return "<AUAudioUnit: " + addressText(this) + "> " + componentName().value_or(componentDescription_.description());
}

AUAudioFrameCount AUAudioUnit::maximumFramesToRender() const { return renderState_->maximumFrames.load(); }

void AUAudioUnit::setMaximumFramesToRender(AUAudioFrameCount frames) { renderState_->maximumFrames.store(frames); }

bool AUAudioUnit::shouldChangeToFormat(const AVAudioFormatPtr& /*format*/, const AUAudioUnitBus& /*bus*/) const {
    // Refuses every change while resources are allocated, whatever the format or bus.
    return !renderResourcesAllocated_;
}

bool AUAudioUnit::allocateRenderResources(NSErrorPtr* outError) {
    // Only checks formats; null arrays and disabled busses are skipped, so a unit with no busses
    // always succeeds.
    for (const auto& array : {inputBusses(), outputBusses()}) {
        if (!array) continue;
        for (const auto& bus : *array)
            if (bus->isEnabled() && !bus->format()) {
                setError(outError, NSError::osStatus(kAudioUnitErr_FormatNotSupported));
                return false;
            }
    }
    renderResourcesAllocated_ = true;
    return true;
}

void AUAudioUnit::deallocateRenderResources() { renderResourcesAllocated_ = false; }

void AUAudioUnit::reset() {
    // Null when no schedule block was ever made, and then there is nothing to drop.
    ScheduledMIDIEvents* store = renderState_->publishedStore.load(std::memory_order_acquire);
    // When clear() reports dropped events, the signal lets the main queue log how many.
    if (store && store->clear()) renderState_->lossSignal->raise();
}

AUInternalRenderBlock AUAudioUnit::internalRenderBlock() { return {}; }

// Captures the state and the internal block as they are now: a later change of
// maximumFramesToRender still applies because the limit is read on each call.
AURenderBlock AUAudioUnit::renderBlock() {
    auto state = renderState_;
    auto internal = internalRenderBlock();
    return [state, internal](AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                             AUAudioFrameCount frameCount, NSInteger outputBusNumber, AudioBufferList* outputData,
                             const AURenderPullInputBlock& pullInputBlock) -> AUAudioUnitStatus {
        // The base class's empty internal block makes every call answer
        // kAudioUnitErr_Uninitialized.
        if (!internal) return kAudioUnitErr_Uninitialized;
        // With the default limit of 4096, a call for 4097 frames is refused before any MIDI is
        // taken, so waiting events stay for a later call.
        if (frameCount > state->maximumFrames.load(std::memory_order_relaxed))
            return kAudioUnitErr_TooManyFramesToProcess;
        // Opened before the internal block runs, so MIDI that it schedules from this thread goes
        // into the render lane.
        const AURenderThreadScope rendering;
        // A null timestamp counts as sample time 0.
        const ScheduledMIDIEvents::Call scheduled(state->publishedStore.load(std::memory_order_acquire),
                                                  AUEventSampleTime(timestamp ? timestamp->mSampleTime : 0.0),
                                                  frameCount);
        // A reset made during an earlier render call takes effect here; raising the signal gets
        // the dropped count logged.
        if (scheduled.cleared()) state->lossSignal->raise();
        return internal(actionFlags, timestamp, frameCount, outputBusNumber, outputData, scheduled.events(),
                        pullInputBlock);
    };
}

bool AUAudioUnit::isMusicDeviceOrEffect() const {
    return componentDescription_.componentType == kAudioUnitType_MusicDevice ||
           componentDescription_.componentType == kAudioUnitType_MusicEffect;
}

AUScheduleMIDIEventBlock AUAudioUnit::scheduleMIDIEventBlock() {
    OSType type = componentDescription_.componentType;
    // Unlike isMusicDeviceOrEffect, this also accepts MIDI processors; every other type gets an
    // empty block.
    if (type != kAudioUnitType_MusicDevice && type != kAudioUnitType_MusicEffect &&
        type != kAudioUnitType_MIDIProcessor)
        return {};
    // Weak so that a block a host keeps does not hold the render state alive; once the unit's
    // state is gone the block does nothing.
    std::weak_ptr<RenderState> weakState = renderState_;
    // Units that take MIDI get their store and their loss report with the first block.
    std::call_once(renderState_->storeMade, [&] {
        renderState_->store = std::make_unique<ScheduledMIDIEvents>();
        // The handler also holds the state weakly, so the signal, owned by the state, does not
        // keep its own owner alive.
        renderState_->lossSignal = std::make_unique<DispatchSignal>([weakState] {
            if (auto state = weakState.lock()) state->reportLosses();
        });
        // Published last, after both the store and the signal exist.
        renderState_->publishedStore.store(renderState_->store.get(), std::memory_order_release);
    });
    return [weakState](AUEventSampleTime eventSampleTime, uint8_t cable, NSInteger length, const uint8_t* midiBytes) {
        auto state = weakState.lock();
        // Non-positive lengths are dropped without being counted as losses.
        if (!state || length <= 0) return;
        // The lane follows the calling thread's scope, so render-thread events never compete with
        // host threads for room.
        const auto lane =
            AURenderThreadScope::active() ? ScheduledMIDIEvents::renderLane : ScheduledMIDIEvents::hostLane;
        // A true result raises the signal, and the main queue then reports the loss.
        if (state->store->schedule(lane, eventSampleTime, cable, std::size_t(length), midiBytes))
            state->lossSignal->raise();
    };
}

OSStatus AUAudioUnit::setParameterValue(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                        AudioUnitParameterValue value) {
    // Only global scope and element 0 are addressable; ids are tree addresses.
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (element != 0) return kAudioUnitErr_InvalidElement;
    auto tree = parameterTree();
    // A unit without a tree answers kAudioUnitErr_InvalidParameter for every id.
    auto parameter = tree ? tree->parameterWithAddress(id) : nullptr;
    if (!parameter) return kAudioUnitErr_InvalidParameter;
    parameter->setValue(value);
    return noErr;
}

OSStatus AUAudioUnit::getParameterValue(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                        AudioUnitParameterValue* outValue) const {
    // The missing slot is checked before scope and element.
    if (!outValue) return kAudio_ParamError;
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (element != 0) return kAudioUnitErr_InvalidElement;
    auto tree = parameterTree();
    auto parameter = tree ? tree->parameterWithAddress(id) : nullptr;
    if (!parameter) return kAudioUnitErr_InvalidParameter;
    *outValue = parameter->value();
    return noErr;
}

std::optional<PlistDictionary> AUAudioUnit::fullState() {
    // The name falls back to "Untitled" when no preset is current.
    PlistDictionary state{
        {"manufacturer", PlistValue(componentDescription_.componentManufacturer)},
        {"subtype", PlistValue(componentDescription_.componentSubType)},
        {"type", PlistValue(componentDescription_.componentType)},
        {"version", PlistValue(componentVersion())},
        {"name", PlistValue(currentPreset_ ? currentPreset_->name : std::string("Untitled"))},
    };
    // Saved keys are added only where no base key exists, so a saved "name" or "version" never
    // overrides the current values.
    if (fullState_)
        for (const auto& [key, value] : *fullState_)
            if (!state.contains(key)) state.set(key, value);
    return state;
}

void AUAudioUnit::setFullState(std::optional<PlistDictionary> state) { fullState_ = std::move(state); }

std::optional<PlistDictionary> AUAudioUnit::presetStateFor(const AUAudioUnitPresetPtr& /*preset*/,
                                                           NSErrorPtr* outError) {
    // The base class always fails here.
    setError(outError, NSError::osStatus(kAudioUnitErr_InvalidPropertyValue));
    return std::nullopt;
}

std::set<NSUInteger> AUAudioUnit::supportedViewConfigurations(
    const std::vector<AUAudioUnitViewConfigurationPtr>& configurations) {
    std::set<NSUInteger> all;
    // Accepts every position, 0 through count-1; an empty list gives an empty set.
    for (NSUInteger i = 0; i < configurations.size(); ++i) all.insert(i);
    return all;
}

OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                               AudioUnitParameterValue value, UInt32) {
    // A null unit gives kAudio_ParamError; the buffer offset is ignored.
    if (!unit) return kAudio_ParamError;
    return unit->setParameterValue(id, scope, element, value);
}

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                               AudioUnitParameterValue* outValue) {
    if (!unit) return kAudio_ParamError;
    return unit->getParameterValue(id, scope, element, outValue);
}
