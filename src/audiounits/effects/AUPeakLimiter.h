#pragma once
// The operating system's peak limiter as an effect node whose audio unit the plug-in
// renders directly over its own output.
//
// Construction makes the node and pushes the three settings into it; `run(bus:)`
// attaches the node once to a private engine, dumps its diagnostics and detaches it.
// The wrapper itself never sets formats, allocates or renders: its owner does that on
// `auAudioUnit()`. Every write of a setting is clamped and sent to the unit at once.
//
// [main] Made and run on the thread that creates the audio unit; the settings are written
// on the thread that allocates render resources. The render thread never touches it.

#include <string>

#include "audiotoolbox/AUAudioUnit.h"
#include "avfaudio/AVAudioEngine.h"
#include "avfaudio/AVAudioUnit.h"

class AUPeakLimiter {
public:
    AUPeakLimiter();
    AUPeakLimiter(const AUPeakLimiter&) = delete;
    AUPeakLimiter& operator=(const AUPeakLimiter&) = delete;

    // The limiter's unit; present from the end of construction on.
    AUAudioUnitPtr auAudioUnit() const { return internalEffect ? internalEffect->auAudioUnit() : nullptr; }

    // Seconds, seconds, decibels; stored clamped to 0.001–0.03, 0.001–0.06 and −40–40.
    double attackTime() const { return attackTime_; }
    void setAttackTime(double seconds);
    double decayTime() const { return decayTime_; }
    void setDecayTime(double seconds);
    double preGain() const { return preGain_; }
    void setPreGain(double decibels);

    // Attaches the node to a new private engine, dumps it, detaches it. `bus` is not used.
    void run(const AUAudioUnitBusPtr& bus);

    // The wrapper's log road: queued on the main queue.
    void safeprint(const std::string& text) const;
    void nodeDiagnostics() const;
    void unitDiagnostics(const AUAudioUnitPtr& unit) const;
    void busDiagnostics(const AUAudioUnitBusPtr& bus, NSInteger index) const;

    AVAudioUnitEffectPtr internalEffect;

private:
    void create();
    void initialize();
    AudioUnit internalAU() const { return internalEffect ? internalEffect->audioUnit() : nullptr; }
    void send(AudioUnitParameterID id, double value) const;

    const AudioComponentDescription cd{kAudioUnitType_Effect, kAudioUnitSubType_PeakLimiter,
                                       kAudioUnitManufacturer_Apple, 0, 0};
    AVAudioEnginePtr engine;
    double attackTime_ = 0.012;
    double decayTime_ = 0.024;
    double preGain_ = 0.0;
};
