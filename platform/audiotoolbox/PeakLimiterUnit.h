#pragma once
// The system peak limiter ('aufx' 'lmtr' 'appl').
//
// Linked limiting: one gain for all channels, from the largest sample of each frame
// after the pre-gain. The gain falls towards the level that keeps that frame at full
// scale with the attack time and rises back with the decay time; it never exceeds 1 and
// is never above what keeps the frame within ±1, so the output never passes full scale
// and no look-ahead (no latency) is needed. Samples within ±1 after the pre-gain pass
// unchanged while the gain rests at 1.
//
// Parameters (global scope, element 0): 0 attack time 0.001–0.03 s (0.012), 1 decay
// time 0.001–0.06 s (0.024), 2 pre-gain −40..40 dB (0). Values outside a range are
// clamped to it when set.
//
// Render thread: the render block never allocates, locks or does I/O; it limits the
// output buffers in place (buffers without memory are first filled through the pull
// block into buffers sized in allocateRenderResources).

#include <atomic>
#include <memory>
#include <vector>

#include "audiotoolbox/AUAudioUnit.h"

enum : AudioUnitParameterID {
    kLimiterParam_AttackTime = 0,
    kLimiterParam_DecayTime = 1,
    kLimiterParam_PreGain = 2,
};

// The limiter's signal path on its own.
class PeakLimiterDSP {
public:
    void setSampleRate(double sampleRate);
    // Seconds, seconds, decibels; taken as given (the unit clamps them).
    void setParameters(float attackSeconds, float decaySeconds, float preGainDecibels);
    void reset() { envelope_ = 1.0; }
    // Limits `channelCount` deinterleaved channels of `frameCount` frames in place.
    void process(float* const* channels, int channelCount, int frameCount);
    float currentGain() const { return float(envelope_); }

private:
    void updateCoefficients();

    double sampleRate_ = 44100;
    float attackSeconds_ = 0.012f;
    float decaySeconds_ = 0.024f;
    float preGain_ = 1.0f;
    double attackCoefficient_ = 0;
    double decayCoefficient_ = 0;
    double envelope_ = 1.0;
};

class SystemPeakLimiterUnit : public AUAudioUnit {
public:
    static constexpr AudioComponentDescription componentDescription{
        kAudioUnitType_Effect, kAudioUnitSubType_PeakLimiter, kAudioUnitManufacturer_Apple, 0, 0};

    bool initWithComponentDescription(const AudioComponentDescription& description,
                                      AudioComponentInstantiationOptions options, NSErrorPtr* outError) override;
    bool allocateRenderResources(NSErrorPtr* outError) override;
    void deallocateRenderResources() override;
    void reset() override;
    AUInternalRenderBlock internalRenderBlock() override;
    bool canProcessInPlace() const override { return true; }
    std::optional<std::vector<NSInteger>> channelCapabilities() const override {
        return std::vector<NSInteger>{-1, -1};
    }

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};
