#include "audiotoolbox/AUAudioUnit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "audiotoolbox/SystemUnits.h"
#include "dispatch/Dispatch.h"
#include "foundation/Print.h"

namespace {

std::string addressText(const void* object) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", object);
    return buf;
}

// Scheduled MIDI events that can wait for render calls at once; more are lost, counted
// and logged. A call takes at most kScheduledMIDIEventsPerRenderCall of them.
constexpr std::size_t kScheduledEventCapacity = 512;

// A time scheduled as AUEventSampleTimeImmediate plus an offset below this is that many
// frames into the next render call.
constexpr AUEventSampleTime kImmediateOffsetLimit = AUEventSampleTime(1) << 24;

// A short MIDI message as the schedule block takes it. `order` counts the schedule calls,
// so that events of one time keep the order they were scheduled in.
struct ScheduledMIDIEvent {
    AUEventSampleTime time;
    uint64_t order;
    uint8_t cable;
    uint8_t length;
    uint8_t data[3];
};

bool scheduledEarlier(const ScheduledMIDIEvent& a, const ScheduledMIDIEvent& b) {
    return a.time != b.time ? a.time < b.time : a.order < b.order;
}

// Turns times relative to the next call into the call's own sample times, then moves the
// earliest events, as many as `out` holds, into `out` in time order and links them; the
// rest stay for later calls. An event whose time has passed goes out at the call's start.
// In place: sorting and selecting allocate nothing.                          [render]
std::size_t takeEventsOfCall(std::vector<ScheduledMIDIEvent>& pending, const AudioTimeStamp* timestamp,
                             std::vector<AURenderEvent>& out) {
    const auto start = AUEventSampleTime(timestamp ? timestamp->mSampleTime : 0.0);
    for (auto& event : pending)
        if (event.time >= AUEventSampleTimeImmediate && event.time < AUEventSampleTimeImmediate + kImmediateOffsetLimit)
            event.time = start + (event.time - AUEventSampleTimeImmediate);
    const std::size_t count = std::min(pending.size(), out.size());
    const auto taken = pending.begin() + std::ptrdiff_t(count);
    if (count < pending.size()) std::nth_element(pending.begin(), taken, pending.end(), scheduledEarlier);
    std::sort(pending.begin(), taken, scheduledEarlier);
    for (std::size_t i = 0; i < count; ++i) {
        const ScheduledMIDIEvent& from = pending[i];
        AUMIDIEvent& to = out[i].MIDI;
        to = AUMIDIEvent{};
        to.next = i + 1 < count ? &out[i + 1] : nullptr;
        to.eventSampleTime = std::max(from.time, start);
        to.eventType = AURenderEventMIDI;
        to.length = from.length;
        to.cable = from.cable;
        std::memcpy(to.data, from.data, sizeof to.data);
    }
    pending.erase(pending.begin(), taken);
    return count;
}

}  // namespace

// What a render block shares with its unit. Host threads write `pending` under the mutex;
// the render thread only try-locks it, so a render call never waits: when the lock is
// busy, the events go with a later call. Events that find `pending` full are counted in
// `lost`; the first of an overflow raises `lossSignal`, whose handler logs the count on
// the main queue.
struct AUAudioUnit::RenderState {
    std::atomic<AUAudioFrameCount> maximumFrames{4096};
    std::mutex pendingMutex;
    std::vector<ScheduledMIDIEvent> pending;
    uint64_t scheduledCount = 0;  // under the mutex
    std::atomic<uint64_t> lost{0};
    std::once_flag lossSignalMade;
    std::unique_ptr<DispatchSignal> lossSignal;

    // [main]
    void reportLoss() {
        if (const uint64_t count = lost.exchange(0, std::memory_order_relaxed))
            print("AUAudioUnit: WARNING: " + std::to_string(count) + " scheduled MIDI events were lost: " +
                  std::to_string(kScheduledEventCapacity) + " were already waiting for a render call.");
    }
};

std::string AUAudioUnitPreset::description() const {
    return "<AUAudioUnitPreset: " + addressText(this) + "> " + std::to_string(number) + " " + name;
}

AUAudioUnit::AUAudioUnit() : renderState_(std::make_shared<RenderState>()) {}

AUAudioUnit::~AUAudioUnit() = default;

bool AUAudioUnit::initWithComponentDescription(const AudioComponentDescription& description,
                                               AudioComponentInstantiationOptions /*options*/, NSErrorPtr* outError) {
    if (description.componentType == 0) {
        setError(outError, NSError::osStatus(kAudioComponentErr_UnsupportedType));
        return false;
    }
    componentDescription_ = description;
    if (!component_) component_ = lookUpRegisteredComponent(description);
    if (!inputBusses_) inputBusses_ = AUAudioUnitBusArray::initWithAudioUnit(this, AUAudioUnitBusTypeInput);
    if (!outputBusses_) outputBusses_ = AUAudioUnitBusArray::initWithAudioUnit(this, AUAudioUnitBusTypeOutput);
    return true;
}

std::optional<std::string> AUAudioUnit::componentName() const {
    if (!component_ || component_->name.empty()) return std::nullopt;
    return component_->name;
}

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
    return "<AUAudioUnit: " + addressText(this) + "> " + componentName().value_or(componentDescription_.description());
}

AUAudioFrameCount AUAudioUnit::maximumFramesToRender() const { return renderState_->maximumFrames.load(); }

void AUAudioUnit::setMaximumFramesToRender(AUAudioFrameCount frames) { renderState_->maximumFrames.store(frames); }

bool AUAudioUnit::shouldChangeToFormat(const AVAudioFormatPtr& /*format*/, const AUAudioUnitBus& /*bus*/) const {
    return !renderResourcesAllocated_;
}

bool AUAudioUnit::allocateRenderResources(NSErrorPtr* outError) {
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

AUInternalRenderBlock AUAudioUnit::internalRenderBlock() { return {}; }

AURenderBlock AUAudioUnit::renderBlock() {
    auto state = renderState_;
    auto internal = internalRenderBlock();
    // Events of one call, linked in place; sized once here, outside the render thread.
    auto events = std::make_shared<std::vector<AURenderEvent>>(kScheduledMIDIEventsPerRenderCall);
    return [state, internal, events](AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                                     AUAudioFrameCount frameCount, NSInteger outputBusNumber,
                                     AudioBufferList* outputData,
                                     const AURenderPullInputBlock& pullInputBlock) -> AUAudioUnitStatus {
        if (!internal) return kAudioUnitErr_Uninitialized;
        if (frameCount > state->maximumFrames.load(std::memory_order_relaxed))
            return kAudioUnitErr_TooManyFramesToProcess;
        std::size_t count = 0;
        if (state->pendingMutex.try_lock()) {
            count = takeEventsOfCall(state->pending, timestamp, *events);
            state->pendingMutex.unlock();
        }
        const AURenderEvent* head = count ? &(*events)[0] : nullptr;
        return internal(actionFlags, timestamp, frameCount, outputBusNumber, outputData, head, pullInputBlock);
    };
}

bool AUAudioUnit::isMusicDeviceOrEffect() const {
    return componentDescription_.componentType == kAudioUnitType_MusicDevice ||
           componentDescription_.componentType == kAudioUnitType_MusicEffect;
}

AUScheduleMIDIEventBlock AUAudioUnit::scheduleMIDIEventBlock() {
    OSType type = componentDescription_.componentType;
    if (type != kAudioUnitType_MusicDevice && type != kAudioUnitType_MusicEffect &&
        type != kAudioUnitType_MIDIProcessor)
        return {};
    std::weak_ptr<RenderState> weakState = renderState_;
    // Units that take MIDI get their store and their loss report with the first block.
    std::call_once(renderState_->lossSignalMade, [&] {
        {
            std::lock_guard lock(renderState_->pendingMutex);
            renderState_->pending.reserve(kScheduledEventCapacity);
        }
        renderState_->lossSignal = std::make_unique<DispatchSignal>([weakState] {
            if (auto state = weakState.lock()) state->reportLoss();
        });
    });
    return [weakState](AUEventSampleTime eventSampleTime, uint8_t cable, NSInteger length, const uint8_t* midiBytes) {
        auto state = weakState.lock();
        // Only short messages fit a render event; longer ones have no place here.
        if (!state || !midiBytes || length <= 0 || length > 3) return;
        ScheduledMIDIEvent event{eventSampleTime, 0, cable, uint8_t(length), {}};
        std::memcpy(event.data, midiBytes, std::size_t(length));
        {
            std::lock_guard lock(state->pendingMutex);
            if (state->pending.size() < kScheduledEventCapacity) {
                event.order = state->scheduledCount++;
                state->pending.push_back(event);
                return;
            }
        }
        if (state->lost.fetch_add(1, std::memory_order_relaxed) == 0) state->lossSignal->raise();
    };
}

OSStatus AUAudioUnit::setParameterValue(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                        AudioUnitParameterValue value) {
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (element != 0) return kAudioUnitErr_InvalidElement;
    auto tree = parameterTree();
    auto parameter = tree ? tree->parameterWithAddress(id) : nullptr;
    if (!parameter) return kAudioUnitErr_InvalidParameter;
    parameter->setValue(value);
    return noErr;
}

OSStatus AUAudioUnit::getParameterValue(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                        AudioUnitParameterValue* outValue) const {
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
    PlistDictionary state{
        {"manufacturer", PlistValue(componentDescription_.componentManufacturer)},
        {"subtype", PlistValue(componentDescription_.componentSubType)},
        {"type", PlistValue(componentDescription_.componentType)},
        {"version", PlistValue(componentVersion())},
        {"name", PlistValue(currentPreset_ ? currentPreset_->name : std::string("Untitled"))},
    };
    if (fullState_)
        for (const auto& [key, value] : *fullState_)
            if (!state.contains(key)) state.set(key, value);
    return state;
}

void AUAudioUnit::setFullState(std::optional<PlistDictionary> state) { fullState_ = std::move(state); }

std::optional<PlistDictionary> AUAudioUnit::presetStateFor(const AUAudioUnitPresetPtr& /*preset*/, NSErrorPtr* outError) {
    setError(outError, NSError::osStatus(kAudioUnitErr_InvalidPropertyValue));
    return std::nullopt;
}

std::set<NSUInteger> AUAudioUnit::supportedViewConfigurations(
    const std::vector<AUAudioUnitViewConfigurationPtr>& configurations) {
    std::set<NSUInteger> all;
    for (NSUInteger i = 0; i < configurations.size(); ++i) all.insert(i);
    return all;
}

OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value, UInt32) {
    if (!unit) return kAudio_ParamError;
    return unit->setParameterValue(id, scope, element, value);
}

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue) {
    if (!unit) return kAudio_ParamError;
    return unit->getParameterValue(id, scope, element, outValue);
}
