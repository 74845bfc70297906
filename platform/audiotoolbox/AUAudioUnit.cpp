#include "audiotoolbox/AUAudioUnit.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "audiotoolbox/SystemUnits.h"

namespace {

std::string addressText(const void* object) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", object);
    return buf;
}

// Scheduled MIDI events waiting for the next render call; more than this are dropped.
constexpr std::size_t kScheduledEventCapacity = 256;

// A time scheduled as AUEventSampleTimeImmediate plus an offset below this is that many
// frames into the next render call.
constexpr AUEventSampleTime kImmediateOffsetLimit = AUEventSampleTime(1) << 24;

// Turns times relative to the next call into the call's own sample times, then puts the
// events in time order, keeping the order of events at one time (in place, no allocation).
void placeInCall(std::vector<AURenderEvent>& events, const AudioTimeStamp* timestamp) {
    const auto start = AUEventSampleTime(timestamp ? timestamp->mSampleTime : 0.0);
    for (auto& event : events) {
        AUEventSampleTime& time = event.head.eventSampleTime;
        if (time >= AUEventSampleTimeImmediate && time < AUEventSampleTimeImmediate + kImmediateOffsetLimit)
            time = start + (time - AUEventSampleTimeImmediate);
    }
    for (std::size_t i = 1; i < events.size(); ++i)
        for (std::size_t j = i; j > 0 && events[j].head.eventSampleTime < events[j - 1].head.eventSampleTime; --j)
            std::swap(events[j], events[j - 1]);
}

}  // namespace

// What a render block shares with its unit. The host thread writes `pending` under the
// mutex; the render thread only try-locks it, so a render call never waits: when the
// lock is busy, the events go with the next call.
struct AUAudioUnit::RenderState {
    std::atomic<AUAudioFrameCount> maximumFrames{4096};
    std::mutex pendingMutex;
    std::vector<AURenderEvent> pending;
};

std::string AUAudioUnitPreset::description() const {
    return "<AUAudioUnitPreset: " + addressText(this) + "> " + std::to_string(number) + " " + name;
}

AUAudioUnit::AUAudioUnit() : renderState_(std::make_shared<RenderState>()) {
    renderState_->pending.reserve(kScheduledEventCapacity);
}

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
    auto events = std::make_shared<std::vector<AURenderEvent>>();
    events->reserve(kScheduledEventCapacity);
    return [state, internal, events](AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                                     AUAudioFrameCount frameCount, NSInteger outputBusNumber,
                                     AudioBufferList* outputData,
                                     const AURenderPullInputBlock& pullInputBlock) -> AUAudioUnitStatus {
        if (!internal) return kAudioUnitErr_Uninitialized;
        if (frameCount > state->maximumFrames.load(std::memory_order_relaxed))
            return kAudioUnitErr_TooManyFramesToProcess;
        events->clear();
        if (state->pendingMutex.try_lock()) {
            events->swap(state->pending);
            state->pendingMutex.unlock();
        }
        placeInCall(*events, timestamp);
        for (std::size_t i = 0; i < events->size(); ++i)
            (*events)[i].head.next = i + 1 < events->size() ? &(*events)[i + 1] : nullptr;
        const AURenderEvent* head = events->empty() ? nullptr : &(*events)[0];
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
    return [weakState](AUEventSampleTime eventSampleTime, uint8_t cable, NSInteger length, const uint8_t* midiBytes) {
        auto state = weakState.lock();
        // Only short messages fit a render event; longer ones have no place here.
        if (!state || !midiBytes || length <= 0 || length > 3) return;
        AURenderEvent event{};
        event.MIDI.eventSampleTime = eventSampleTime;
        event.MIDI.eventType = AURenderEventMIDI;
        event.MIDI.length = uint16_t(length);
        event.MIDI.cable = cable;
        std::memcpy(event.MIDI.data, midiBytes, std::size_t(length));
        std::lock_guard lock(state->pendingMutex);
        if (state->pending.size() < kScheduledEventCapacity) state->pending.push_back(event);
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
