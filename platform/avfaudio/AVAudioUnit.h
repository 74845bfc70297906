#pragma once
// Audio units as engine nodes.
//
// `AVAudioUnit::instantiate` finds a component in the registry and makes its unit
// asynchronously: the completion runs on a global-queue thread, never on the main
// thread. `AVAudioUnitEffect::make` makes a unit synchronously, the way the system's
// own effects (such as the peak limiter) are made; when no component answers the
// description, the node exists without a unit.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audiotoolbox/AUAudioUnit.h"
#include "avfaudio/AVAudioNode.h"

class AVAudioUnit;
class AVAudioUnitEffect;
using AVAudioUnitPtr = std::shared_ptr<AVAudioUnit>;
using AVAudioUnitEffectPtr = std::shared_ptr<AVAudioUnitEffect>;

class AVAudioUnit : public AVAudioNode {
public:
    explicit AVAudioUnit(AUAudioUnitPtr unit) : unit_(std::move(unit)) {}

    // `instantiateWithComponentDescription:options:completionHandler:`: an effect node
    // for effects and music effects, a plain unit node otherwise.                 [any]
    static void instantiate(const AudioComponentDescription& description, AudioComponentInstantiationOptions options,
                            std::function<void(AVAudioUnitPtr unit, NSErrorPtr error)> completion);

    // The unit behind the node, null when there is none.
    const AUAudioUnitPtr& auAudioUnit() const { return unit_; }
    // The handle for AudioUnitSetParameter and its kin; null without a unit.
    AudioUnit audioUnit() const { return unit_.get(); }
    AudioComponentDescription audioComponentDescription() const;
    std::string name() const;
    std::string manufacturerName() const;
    UInt32 version() const;

    NSUInteger numberOfInputs() const override;
    NSUInteger numberOfOutputs() const override;
    AVAudioFormatPtr inputFormatForBus(AVAudioNodeBus bus) const override;
    AVAudioFormatPtr outputFormatForBus(AVAudioNodeBus bus) const override;
    std::optional<std::string> nameForInputBus(AVAudioNodeBus bus) const override;
    std::optional<std::string> nameForOutputBus(AVAudioNodeBus bus) const override;
    double latency() const override;

    // The unit's render resources are released first, since its busses refuse a new
    // format while they are allocated; an effect (one input, one output) keeps both
    // busses in the same format.
    bool setInputFormat(AVAudioNodeBus bus, const AVAudioFormatPtr& format, NSErrorPtr* outError) override;
    bool setOutputFormat(AVAudioNodeBus bus, const AVAudioFormatPtr& format, NSErrorPtr* outError) override;
    // Allocates the unit's render resources when they are not (again after a format
    // change), with the graph's maximum frame count, and renders through its render
    // block: rising sample times, a pull-input block fed from upstream, and every other
    // call an output list without buffers, so that the unit renders in place.
    // The engine cuts its pieces to what the unit takes at the moment (its maximum frames
    // to render, lowered while rendering), so that a lowered maximum is not silence. A
    // unit whose render fails all the same is reported in a log line when the failures
    // begin.
    std::unique_ptr<AVAudioNodeRenderer> makeRenderer(const AVAudioRenderSetup& setup, NSErrorPtr* outError) override;
    // Logs a render failure noted since the last call; called on the engine's notification
    // thread.
    void deliverCompletions() override;
    void noteRenderFailure(AUAudioUnitStatus status);  // [render]

private:
    bool setBusFormat(const AUAudioUnitBusArrayPtr& busses, const AUAudioUnitBusArrayPtr& others, AVAudioNodeBus bus,
                      const AVAudioFormatPtr& format, NSErrorPtr* outError);

    AUAudioUnitPtr unit_;
    std::atomic<AUAudioUnitStatus> renderFailure_{noErr};
};

class AVAudioUnitEffect : public AVAudioUnit {
public:
    using AVAudioUnit::AVAudioUnit;
    // `initWithAudioComponentDescription:`: the first component that matches.
    static AVAudioUnitEffectPtr make(const AudioComponentDescription& description);

    bool bypass() const { return auAudioUnit() && auAudioUnit()->shouldBypassEffect(); }
    void setBypass(bool bypass) {
        if (auAudioUnit()) auAudioUnit()->setShouldBypassEffect(bypass);
    }
};
