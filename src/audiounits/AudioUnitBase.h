#pragma once
// A base class for hosting one audio unit as a node of an engine its owner provides.
//
// It attaches the hosted node under a context name, walks and prints the hosted unit's
// parameter tree and observes its changes, reads and writes single parameters, saves the
// hosted unit's full state to an XML property list and restores it, forwards the MIDI the
// hosted unit sends to a delegate, and dumps the node's diagnostics. Connecting the node,
// starting the engine and rendering stay with the owner.
//
// Make objects with `AudioUnitBase::make<T>(engine)`; the newest becomes
// `externalAudioUnit`, which `midi_static` forwards to.
//
// Threads: `midi` runs on the hosted unit's render thread and calls the delegate there;
// parameter notifications reach the delegate on the main queue; everything else runs on
// the caller's thread. No locks: set the delegate before `create`. Log lines are queued
// on the main queue.

#include <memory>
#include <string>
#include <vector>

#include "audiotoolbox/AUAudioUnit.h"
#include "avfaudio/AVAudioEngine.h"
#include "avfaudio/AVAudioUnit.h"
#include "foundation/URL.h"

class AudioUnitBase;

class AudioUnitBaseDelegate {
public:
    virtual ~AudioUnitBaseDelegate() = default;
    virtual void onAudioUnitCreated(AudioUnitBase& unit) = 0;
    virtual void onAudioUnitMIDI(AudioUnitBase& unit, AUEventSampleTime sampleTime, uint8_t cable, NSInteger length,
                                 const uint8_t* data) = 0;
    virtual void onAudioUnitParameter(AudioUnitBase& unit, AUParameterAddress address, AUValue value) = 0;
};

class AudioUnitBase : public std::enable_shared_from_this<AudioUnitBase> {
public:
    // `init(engine:)`.
    template <class T = AudioUnitBase>
    static std::shared_ptr<T> make(AVAudioEnginePtr engine) {
        auto object = std::make_shared<T>(std::move(engine));
        registerAsExternal(object);
        return object;
    }

    explicit AudioUnitBase(AVAudioEnginePtr engine) : engine(std::move(engine)) {}
    virtual ~AudioUnitBase() = default;
    AudioUnitBase(const AudioUnitBase&) = delete;
    AudioUnitBase& operator=(const AudioUnitBase&) = delete;

    // The hosted unit, or null; writing it changes nothing.
    virtual AUAudioUnitPtr audioUnit() const { return avAudioUnit ? avAudioUnit->auAudioUnit() : nullptr; }
    virtual void setAudioUnit(const AUAudioUnitPtr&) {}
    virtual AVAudioNodePtr audioNode() const { return avAudioUnit; }
    // Keeps the node only when it is an audio-unit node.
    virtual void setAudioNode(const AVAudioNodePtr& node) {
        avAudioUnit = std::dynamic_pointer_cast<AVAudioUnit>(node);
    }

    // Makes the node, names it, wires its MIDI output, attaches it, takes its parameters,
    // dumps it and tells the delegate.
    virtual void create(const std::string& name);
    virtual void reassignMIDIOut() {}
    // Detaches the hosted node from the engine and forgets it.
    virtual void destroy();
    virtual void makeParameters();

    virtual void setParameter(NSInteger address, float value);
    virtual float getParameter(NSInteger address);

    virtual void saveFullState(const URL& url);
    virtual void loadFullState(const URL& url);

    // Forwards one MIDI message of the hosted unit to the delegate; always 0.   [render]
    virtual OSStatus midi(AUEventSampleTime sampleTime, uint8_t cable, NSInteger length, const uint8_t* data);
    virtual bool isMIDIGenerator();
    virtual bool isMIDIReceiver();

    void nodeDiagnostics();
    void unitDiagnostics(const AUAudioUnitPtr& unit);
    void busDiagnostics(const AUAudioUnitBusPtr& bus, NSInteger index);

    int64_t index = 0;
    AVAudioEnginePtr engine;
    // The one delegate held strongly, unlike every other (WeakDelegate): `midi` calls it on
    // the render thread, where locking a weak reference could leave that thread holding the
    // last one and destroying the delegate. Owned, it lives as long as this object; set it
    // before `create`.
    std::shared_ptr<AudioUnitBaseDelegate> delegate;
    AVAudioUnitPtr avAudioUnit;
    std::string contextName;

private:
    static void registerAsExternal(std::shared_ptr<AudioUnitBase> object);
    void extractParameters(const std::string& name, const AUParameterGroupPtr& tree, int level);
    void printParameter(const AUParameterPtr& parameter, int level);
    AUParameterPtr findParameter(int64_t address) const;

    AUParameterObserverToken parameterObserverToken = nullptr;
    AUParameterTreePtr parameterTree;
    std::vector<AUParameterPtr> parameters;
};

// The most recently made base object; null before the first.
extern std::shared_ptr<AudioUnitBase> externalAudioUnit;

// Has the shape of a MIDI output block: forwards to `externalAudioUnit`.
OSStatus midi_static(AUEventSampleTime sampleTime, uint8_t cable, NSInteger length, const uint8_t* data);
