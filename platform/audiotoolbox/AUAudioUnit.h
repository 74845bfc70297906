#pragma once
// AUAudioUnit: the base class of every audio unit, the system's own and plug-ins'.
//
// A unit is made in two steps, because its initialiser calls overridable members:
// `std::make_shared<Unit>()`, then `initWithComponentDescription(...)`, which a subclass
// overrides to build its busses and parameters before calling the base (or use `make`).
// Hosts then read its busses and properties, allocate render resources, take
// `renderBlock` once and call it on their render thread.
//
// Threads: everything but the render blocks is called on host threads (usually the
// main thread). The render block runs on the render thread and touches only what it
// captured: no locks are waited for and nothing is allocated there by this class.
// Virtual getters may have side effects in subclasses (many log on every read).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audiotoolbox/AUAudioUnitBus.h"
#include "audiotoolbox/AUParameters.h"
#include "audiotoolbox/AudioComponentDescription.h"
#include "audiotoolbox/AudioTypes.h"
#include "audiotoolbox/ScheduledMIDIEvents.h"
#include "foundation/NSError.h"
#include "foundation/PropertyList.h"

class AUAudioUnit;
using AUAudioUnitPtr = std::shared_ptr<AUAudioUnit>;

// A component of the registry (audiotoolbox/AudioComponent.h); lives for the process.
struct OpaqueAudioComponent;
using AudioComponent = OpaqueAudioComponent*;

// The platform's handle on a unit instance for the C parameter calls below.
using AudioUnit = AUAudioUnit*;

using AudioComponentInstantiationOptions = UInt32;
enum : AudioComponentInstantiationOptions {
    kAudioComponentInstantiation_LoadOutOfProcess = 1,
    kAudioComponentInstantiation_LoadInProcess = 2,
    kAudioComponentInstantiation_LoadedRemotely = 1u << 31,
};

enum : AudioUnitScope {
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
};

// Status codes of the component calls.
enum : OSStatus {
    kAudio_ParamError = -50,
    kAudioComponentErr_DuplicateDescription = -66752,
    kAudioComponentErr_UnsupportedType = -66751,
    kAudioComponentErr_NotPermitted = -66748,
    kAudioComponentErr_InvalidFormat = -66746,
};

// ---- presets and view configurations ----------------------------------------------

class AUAudioUnitPreset;
using AUAudioUnitPresetPtr = std::shared_ptr<AUAudioUnitPreset>;

// Factory presets have numbers of 0 and up, user presets negative numbers.
class AUAudioUnitPreset {
public:
    static AUAudioUnitPresetPtr make(NSInteger number, std::string name) {
        auto preset = std::make_shared<AUAudioUnitPreset>();
        preset->number = number;
        preset->name = std::move(name);
        return preset;
    }
    NSInteger number = 0;
    std::string name;

    // "<AUAudioUnitPreset: 0x…> 3 Warm"
    std::string description() const;
};

class AUAudioUnitViewConfiguration;
using AUAudioUnitViewConfigurationPtr = std::shared_ptr<AUAudioUnitViewConfiguration>;

class AUAudioUnitViewConfiguration {
public:
    // `initWithWidth:height:hostHasController:`
    AUAudioUnitViewConfiguration(double width, double height, bool hostHasController)
        : width_(width), height_(height), hostHasController_(hostHasController) {}
    double width() const { return width_; }
    double height() const { return height_; }
    bool hostHasController() const { return hostHasController_; }

private:
    double width_;
    double height_;
    bool hostHasController_;
};

// ---- the unit ------------------------------------------------------------------------

// Marks the calling thread as rendering while the scope lives (scopes nest): MIDI that
// the thread schedules into a unit then takes the unit's room for its render thread,
// which host threads cannot fill. A render block opens one around its call, and the
// engine around its render cycle.                                              [render]
class AURenderThreadScope {
public:
    AURenderThreadScope();
    ~AURenderThreadScope();
    AURenderThreadScope(const AURenderThreadScope&) = delete;
    AURenderThreadScope& operator=(const AURenderThreadScope&) = delete;
    // True inside a scope on the calling thread.
    static bool active();

private:
    bool outer_;
};

class AUAudioUnit : public std::enable_shared_from_this<AUAudioUnit> {
public:
    AUAudioUnit();
    virtual ~AUAudioUnit();
    AUAudioUnit(const AUAudioUnit&) = delete;
    AUAudioUnit& operator=(const AUAudioUnit&) = delete;

    // Both steps of creation; null with the error when the initialiser fails.
    template <class Unit, class... Args>
    static std::shared_ptr<Unit> make(const AudioComponentDescription& description,
                                      AudioComponentInstantiationOptions options, NSErrorPtr* outError,
                                      Args&&... args) {
        auto unit = std::make_shared<Unit>(std::forward<Args>(args)...);
        if (!unit->initWithComponentDescription(description, options, outError)) return nullptr;
        return unit;
    }

    // `initWithComponentDescription:options:error:`. Takes the description and, when the
    // registry knows it, the component's names. Fails for a description without a type
    // (kAudioComponentErr_UnsupportedType).
    virtual bool initWithComponentDescription(const AudioComponentDescription& description,
                                              AudioComponentInstantiationOptions options, NSErrorPtr* outError);

    // `instantiateWithComponentDescription:options:completionHandler:`: finds the first
    // component of the registry that matches and makes a unit of it on a global-queue
    // thread, where `completion` then runs with the unit or the error. Exit waits for the
    // load and its completion, unless the completion exits itself or, as the main thread
    // exits, waits for it in `DispatchQueue::main().sync`; a completion that waits for the
    // main thread any other way (posting with `async` and waiting for the answer) holds exit
    // until the wait's bound has passed (foundation/ExitGuard.h). Once the process has begun
    // to exit it starts nothing: `completion` runs at once, on the calling thread, with
    // kAudioUnitErr_FailedInitialization.                                           [any]
    static void instantiateWithComponentDescription(
        const AudioComponentDescription& description, AudioComponentInstantiationOptions options,
        std::function<void(AUAudioUnitPtr unit, NSErrorPtr error)> completion);

    // `registerSubclass:asComponentDescription:name:version:`: a unit class of this
    // process becomes a component; `name` reads "Manufacturer: Unit".
    static void registerSubclass(
        std::function<AUAudioUnitPtr(const AudioComponentDescription&, AudioComponentInstantiationOptions, NSErrorPtr*)>
            factory,
        const AudioComponentDescription& description, const std::string& name, UInt32 version);

    // --- identity ---
    const AudioComponentDescription& componentDescription() const { return componentDescription_; }
    AudioComponent component() const { return component_; }
    std::optional<std::string> componentName() const;
    std::optional<std::string> audioUnitName() const;
    std::optional<std::string> manufacturerName() const;
    virtual std::optional<std::string> audioUnitShortName() const { return std::nullopt; }
    UInt32 componentVersion() const;
    virtual std::optional<std::string> contextName() const;
    virtual void setContextName(std::optional<std::string> name);
    // "<AUAudioUnit: 0x…> Apple: AUPeakLimiter"
    virtual std::string description() const;

    // --- busses ---
    virtual AUAudioUnitBusArrayPtr inputBusses() const { return inputBusses_; }
    virtual AUAudioUnitBusArrayPtr outputBusses() const { return outputBusses_; }
    // Asked by a bus of this unit before it takes a new format; refuses while render
    // resources are allocated.
    virtual bool shouldChangeToFormat(const AVAudioFormatPtr& format, const AUAudioUnitBus& bus) const;

    // --- rendering ---
    virtual AUAudioFrameCount maximumFramesToRender() const;
    virtual void setMaximumFramesToRender(AUAudioFrameCount frames);
    virtual bool shouldBypassEffect() const { return shouldBypassEffect_; }
    virtual void setShouldBypassEffect(bool bypass) { shouldBypassEffect_ = bypass; }
    // Fails when an enabled bus has no format (kAudioUnitErr_FormatNotSupported).
    virtual bool allocateRenderResources(NSErrorPtr* outError);
    virtual void deallocateRenderResources();
    bool renderResourcesAllocated() const { return renderResourcesAllocated_; }
    // Drops the scheduled MIDI events that still wait (see scheduleMIDIEventBlock); the
    // override of a unit that takes MIDI calls it. Never waits.                     [any]
    virtual void reset();
    // The unit's own render; absent in the base class.
    virtual AUInternalRenderBlock internalRenderBlock();
    // What hosts call: refuses more frames than maximumFramesToRender
    // (kAudioUnitErr_TooManyFramesToProcess), hands the internal block the MIDI events
    // scheduled for it, and answers kAudioUnitErr_Uninitialized when the unit has no
    // internal block. Each read takes internalRenderBlock once. A scheduled event goes to
    // the call whose time range holds it: times of AUEventSampleTimeImmediate plus an
    // offset count from the sample time of the first call that sees them. The events come
    // in time order, at most kScheduledMIDIEventsPerRenderCall per call, the render
    // thread's own first, then the earliest; the rest wait for the next call, where those
    // already past go out at its start. Never waits for a lock.
    AURenderBlock renderBlock();
    bool isRenderingOffline() const { return renderingOffline_; }
    void setRenderingOffline(bool offline) { renderingOffline_ = offline; }
    NSInteger renderQuality() const { return renderQuality_; }
    void setRenderQuality(NSInteger quality) { renderQuality_ = quality; }

    // Seconds.
    virtual double latency() const { return 0; }
    virtual double tailTime() const { return 0; }
    // Pairs of input and output channel counts; -1 means any.
    virtual std::optional<std::vector<NSInteger>> channelCapabilities() const { return std::nullopt; }
    std::optional<std::vector<NSInteger>> channelMap() const { return channelMap_; }
    void setChannelMap(std::optional<std::vector<NSInteger>> map) { channelMap_ = std::move(map); }
    virtual bool canProcessInPlace() const { return false; }
    virtual bool canPerformInput() const { return false; }
    virtual bool canPerformOutput() const { return false; }
    // True for music devices and music effects.
    virtual bool isMusicDeviceOrEffect() const;

    // --- MIDI and host blocks ---
    // Present for units that take MIDI (music devices, music effects, MIDI processors):
    // the events reach the internal block in the render call that holds their time (see
    // renderBlock); AUEventSampleTimeImmediate plus n is n frames into the next call. A
    // message of more than three bytes arrives as a system-exclusive render event. Never
    // waits or allocates. Host threads and render threads (AURenderThreadScope) each have
    // room for kScheduledMIDIEventsWaiting waiting events, kScheduledLongMIDIEventsWaiting
    // of them longer than three bytes; events beyond that, and messages longer than
    // kScheduledMIDIEventMaxBytes, are lost, counted and logged from the main queue, at
    // most once a second. `reset()` drops what waits, at once or, when a render call is
    // under way, at the start of the next, and the main queue logs how many.        [any]
    virtual AUScheduleMIDIEventBlock scheduleMIDIEventBlock();
    virtual std::vector<std::string> MIDIOutputNames() const { return {}; }
    virtual NSInteger virtualMIDICableCount() const { return 0; }
    virtual AUMIDIOutputEventBlock MIDIOutputEventBlock() const { return midiOutputEventBlock_; }
    virtual void setMIDIOutputEventBlock(AUMIDIOutputEventBlock block) { midiOutputEventBlock_ = std::move(block); }
    NSInteger MIDIOutputBufferSizeHint() const { return midiOutputBufferSizeHint_; }
    void setMIDIOutputBufferSizeHint(NSInteger hint) { midiOutputBufferSizeHint_ = hint; }
    virtual bool supportsMPE() const { return false; }
    virtual AUHostMusicalContextBlock musicalContextBlock() const { return musicalContextBlock_; }
    virtual void setMusicalContextBlock(AUHostMusicalContextBlock block) { musicalContextBlock_ = std::move(block); }
    virtual AUHostTransportStateBlock transportStateBlock() const { return transportStateBlock_; }
    virtual void setTransportStateBlock(AUHostTransportStateBlock block) { transportStateBlock_ = std::move(block); }

    // --- parameters ---
    virtual AUParameterTreePtr parameterTree() const { return parameterTree_; }
    virtual void setParameterTree(AUParameterTreePtr tree) { parameterTree_ = std::move(tree); }
    virtual std::optional<std::vector<NSInteger>> parametersForOverviewWithCount(NSInteger /*count*/) const {
        return std::nullopt;
    }
    bool allParameterValues() const { return false; }
    // The calls behind AudioUnitSetParameter / AudioUnitGetParameter: global scope and
    // element 0 only, ids are tree addresses.
    virtual OSStatus setParameterValue(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                       AudioUnitParameterValue value);
    virtual OSStatus getParameterValue(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                       AudioUnitParameterValue* outValue) const;

    // --- state and presets ---
    // The base state: "type", "subtype", "manufacturer", "version" and "name", then
    // whatever keys the last state set carried.
    virtual std::optional<PlistDictionary> fullState();
    virtual void setFullState(std::optional<PlistDictionary> state);
    virtual std::optional<std::vector<AUAudioUnitPresetPtr>> factoryPresets() { return std::nullopt; }
    virtual std::vector<AUAudioUnitPresetPtr> userPresets() { return {}; }
    virtual bool supportsUserPresets() const { return false; }
    virtual AUAudioUnitPresetPtr currentPreset() const { return currentPreset_; }
    virtual void setCurrentPreset(AUAudioUnitPresetPtr preset) { currentPreset_ = std::move(preset); }
    // `presetStateFor:error:`; the base class has no preset states
    // (kAudioUnitErr_InvalidPropertyValue).
    virtual std::optional<PlistDictionary> presetStateFor(const AUAudioUnitPresetPtr& preset, NSErrorPtr* outError);

    // --- views ---
    virtual bool providesUserInterface() const { return false; }
    // Positions of the configurations the unit's view can take; the base takes all.
    virtual std::set<NSUInteger> supportedViewConfigurations(
        const std::vector<AUAudioUnitViewConfigurationPtr>& configurations);

protected:
    // Busses of subclasses; call after the unit is held by a shared pointer (in
    // initWithComponentDescription) so that the busses know their owner.
    void setInputBusses(AUAudioUnitBusArrayPtr busses) { inputBusses_ = std::move(busses); }
    void setOutputBusses(AUAudioUnitBusArrayPtr busses) { outputBusses_ = std::move(busses); }

private:
    friend struct AudioComponentRegistry;
    struct RenderState;

    AudioComponentDescription componentDescription_;
    AudioComponent component_ = nullptr;
    std::optional<std::string> contextName_;
    AUAudioUnitBusArrayPtr inputBusses_;
    AUAudioUnitBusArrayPtr outputBusses_;
    std::shared_ptr<RenderState> renderState_;
    bool shouldBypassEffect_ = false;
    bool renderResourcesAllocated_ = false;
    bool renderingOffline_ = false;
    NSInteger renderQuality_ = 127;
    std::optional<std::vector<NSInteger>> channelMap_;
    AUMIDIOutputEventBlock midiOutputEventBlock_;
    NSInteger midiOutputBufferSizeHint_ = 0;
    AUHostMusicalContextBlock musicalContextBlock_;
    AUHostTransportStateBlock transportStateBlock_;
    AUParameterTreePtr parameterTree_;
    std::optional<PlistDictionary> fullState_;
    AUAudioUnitPresetPtr currentPreset_;
};

// Sets or reads one parameter of a unit at once (`inBufferOffsetInFrames` is not used:
// the value applies from the next render call). Errors: kAudio_ParamError for no unit
// or no value slot, kAudioUnitErr_InvalidScope, kAudioUnitErr_InvalidElement,
// kAudioUnitErr_InvalidParameter for an id the unit does not have.              [any]
OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                               AudioUnitParameterValue value, UInt32 bufferOffsetInFrames);
OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                               AudioUnitParameterValue* outValue);
