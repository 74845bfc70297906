#include "audiotoolbox/PeakLimiterUnit.h"

#include <algorithm>
#include <cmath>

#include "audiotoolbox/SystemUnits.h"

namespace {

struct ParameterRange {
    float minimum, maximum, initial;
};
constexpr ParameterRange kRanges[] = {
    {0.001f, 0.03f, 0.012f},  // attack time, s
    {0.001f, 0.06f, 0.024f},  // decay time, s
    {-40.0f, 40.0f, 0.0f},    // pre-gain, dB
};

float clampToRange(AudioUnitParameterID id, float value) {
    const auto& r = kRanges[id];
    if (std::isnan(value)) return r.initial;
    return std::clamp(value, r.minimum, r.maximum);
}

// One-pole coefficient that covers ~63% of a step in `seconds`.
double smoothingCoefficient(double seconds, double sampleRate) { return std::exp(-1.0 / (seconds * sampleRate)); }

}  // namespace

// ---- DSP -------------------------------------------------------------------------------

void PeakLimiterDSP::setSampleRate(double sampleRate) {
    sampleRate_ = sampleRate > 0 ? sampleRate : 44100;
    updateCoefficients();
}

void PeakLimiterDSP::setParameters(float attackSeconds, float decaySeconds, float preGainDecibels) {
    attackSeconds_ = attackSeconds;
    decaySeconds_ = decaySeconds;
    preGain_ = preGainDecibels == 0.0f ? 1.0f : float(std::pow(10.0, double(preGainDecibels) / 20.0));
    updateCoefficients();
}

void PeakLimiterDSP::updateCoefficients() {
    attackCoefficient_ = smoothingCoefficient(attackSeconds_, sampleRate_);
    decayCoefficient_ = smoothingCoefficient(decaySeconds_, sampleRate_);
}

// True when some sample times the pre-gain is above full scale or not a number. Counting
// the samples within full scale (a NaN never is) keeps the loop free of branches and
// flags, so that it runs on vectors.
static bool anyOverFullScale(const float* samples, int frameCount, float preGain) {
    int within = 0;
    for (int frame = 0; frame < frameCount; ++frame) within += std::fabs(samples[frame] * preGain) <= 1.0f;
    return within != frameCount;
}

void PeakLimiterDSP::process(float* const* channels, int channelCount, int frameCount) {
    // At rest with no frame reaching full scale the gain stays at 1 throughout: the block
    // only takes the pre-gain, exactly as the frame-by-frame path would give it.
    if (envelope_ == 1.0) {
        bool over = false;
        for (int c = 0; c < channelCount && !over; ++c) over = anyOverFullScale(channels[c], frameCount, preGain_);
        if (!over) {
            if (preGain_ != 1.0f)
                for (int c = 0; c < channelCount; ++c)
                    for (int frame = 0; frame < frameCount; ++frame) channels[c][frame] *= preGain_;
            return;
        }
    }
    // The envelope runs in double: in float, a decay of a thousand samples or more stalls
    // tens of millionths short of its target, and the gain would never return to 1.
    double envelope = envelope_;
    for (int frame = 0; frame < frameCount; ++frame) {
        float peak = 0;
        for (int c = 0; c < channelCount; ++c) {
            float level = std::fabs(channels[c][frame] * preGain_);
            if (!(level <= peak)) peak = level;  // a NaN takes the peak too
        }
        // The gain that keeps this frame at full scale; NaN and infinity count as loud.
        double ceiling = peak > 1.0f ? 1.0 / double(peak) : (peak <= 1.0f ? 1.0 : 0.0);
        double coefficient = ceiling < envelope ? attackCoefficient_ : decayCoefficient_;
        envelope = ceiling + coefficient * (envelope - ceiling);
        if (std::fabs(envelope - ceiling) < 1e-9) envelope = ceiling;
        float gain = float(std::min(envelope, ceiling));
        if (gain == 1.0f && preGain_ == 1.0f) continue;  // leave the samples bit for bit
        for (int c = 0; c < channelCount; ++c) {
            float limited = channels[c][frame] * preGain_ * gain;
            // Rounding of the product may land a hair above full scale; what is not a
            // number at all becomes silence.
            channels[c][frame] = std::isfinite(limited) ? std::clamp(limited, -1.0f, 1.0f) : 0.0f;
        }
    }
    envelope_ = envelope;
}

// ---- the unit ------------------------------------------------------------------------------

// Parameter slots written by the tree on host threads and read by the render block.
struct SystemPeakLimiterUnit::Shared {
    std::atomic<float> values[3] = {kRanges[0].initial, kRanges[1].initial, kRanges[2].initial};
    std::atomic<uint32_t> changes{1};
    PeakLimiterDSP dsp;
    uint32_t appliedChanges = 0;
    double sampleRate = 44100;
    AUAudioFrameCount maximumFrames = 0;
    std::vector<std::vector<float>> pullBuffers;  // sized in allocateRenderResources
    bool allocated = false;
};

bool SystemPeakLimiterUnit::initWithComponentDescription(const AudioComponentDescription& description,
                                                         AudioComponentInstantiationOptions options,
                                                         NSErrorPtr* outError) {
    shared_ = std::make_shared<Shared>();
    auto stereo = AVAudioFormat::standardFormat(44100, 2);
    setInputBusses(AUAudioUnitBusArray::initWithAudioUnit(this, AUAudioUnitBusTypeInput,
                                                          {AUAudioUnitBus::initWithFormat(stereo, nullptr)}));
    setOutputBusses(AUAudioUnitBusArray::initWithAudioUnit(this, AUAudioUnitBusTypeOutput,
                                                           {AUAudioUnitBus::initWithFormat(stereo, nullptr)}));

    const AudioUnitParameterOptions flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    auto parameter = [&](const char* id, const char* name, AudioUnitParameterID address,
                         AudioUnitParameterUnit unit) -> AUParameterNodePtr {
        return AUParameterTree::createParameter(id, name, address, kRanges[address].minimum, kRanges[address].maximum,
                                                unit, std::nullopt, flags, std::nullopt, std::nullopt);
    };
    auto tree = AUParameterTree::createTree({
        parameter("attack", "Attack Time", kLimiterParam_AttackTime, kAudioUnitParameterUnit_Seconds),
        parameter("decay", "Decay Time", kLimiterParam_DecayTime, kAudioUnitParameterUnit_Seconds),
        parameter("pregain", "Pre Gain", kLimiterParam_PreGain, kAudioUnitParameterUnit_Decibels),
    });
    std::weak_ptr<Shared> weak = shared_;
    tree->setImplementorValueObserver([weak](AUParameter* p, AUValue value) {
        auto shared = weak.lock();
        if (!shared || p->address() > kLimiterParam_PreGain) return;
        shared->values[p->address()].store(clampToRange(AudioUnitParameterID(p->address()), value));
        shared->changes.fetch_add(1);
    });
    tree->setImplementorValueProvider([weak](AUParameter* p) -> AUValue {
        auto shared = weak.lock();
        if (!shared || p->address() > kLimiterParam_PreGain) return 0;
        return shared->values[p->address()].load();
    });
    setParameterTree(tree);
    return AUAudioUnit::initWithComponentDescription(description, options, outError);
}

bool SystemPeakLimiterUnit::allocateRenderResources(NSErrorPtr* outError) {
    if (!AUAudioUnit::allocateRenderResources(outError)) return false;
    auto output = (*outputBusses())[0];
    shared_->sampleRate = output->format()->sampleRate();
    shared_->maximumFrames = maximumFramesToRender();
    shared_->pullBuffers.assign(output->format()->channelCount(), std::vector<float>(shared_->maximumFrames));
    shared_->dsp.setSampleRate(shared_->sampleRate);
    shared_->dsp.reset();
    shared_->appliedChanges = 0;
    shared_->allocated = true;
    return true;
}

void SystemPeakLimiterUnit::deallocateRenderResources() {
    shared_->allocated = false;
    shared_->pullBuffers.clear();
    AUAudioUnit::deallocateRenderResources();
}

void SystemPeakLimiterUnit::reset() { shared_->dsp.reset(); }

AUInternalRenderBlock SystemPeakLimiterUnit::internalRenderBlock() {
    auto shared = shared_;
    return [shared](AudioUnitRenderActionFlags* /*actionFlags*/, const AudioTimeStamp* timestamp,
                    AUAudioFrameCount frameCount, NSInteger outputBusNumber, AudioBufferList* outputData,
                    const AURenderEvent*, const AURenderPullInputBlock& pullInputBlock) -> AUAudioUnitStatus {
        if (!shared->allocated) return kAudioUnitErr_Uninitialized;
        if (outputBusNumber != 0) return kAudioUnitErr_InvalidElement;
        if (frameCount > shared->maximumFrames) return kAudioUnitErr_TooManyFramesToProcess;
        if (!outputData) return kAudio_ParamError;
        const UInt32 bufferCount = outputData->mNumberBuffers;
        if (bufferCount > 0 && !outputData->mBuffers[0].mData) {
            // No memory from the host: render into our own, filled from the input.
            if (!pullInputBlock) return kAudioUnitErr_NoConnection;
            if (bufferCount > shared->pullBuffers.size()) return kAudioUnitErr_FormatNotSupported;
            for (UInt32 c = 0; c < bufferCount; ++c) {
                outputData->mBuffers[c].mData = shared->pullBuffers[c].data();
                outputData->mBuffers[c].mDataByteSize = frameCount * sizeof(float);
            }
            AudioUnitRenderActionFlags pullFlags = 0;
            AUAudioUnitStatus status = pullInputBlock(&pullFlags, timestamp, frameCount, 0, outputData);
            if (status != noErr) return status;
        }
        uint32_t changes = shared->changes.load();
        if (changes != shared->appliedChanges) {
            shared->appliedChanges = changes;
            shared->dsp.setParameters(shared->values[0].load(), shared->values[1].load(), shared->values[2].load());
        }
        // At most 64 channels are linked; a stereo stream is the case that matters.
        float* channels[64];
        int channelCount = 0;
        AUAudioFrameCount frames = frameCount;
        for (UInt32 c = 0; c < bufferCount && channelCount < 64; ++c) {
            auto& buffer = outputData->mBuffers[c];
            if (!buffer.mData) continue;
            frames = std::min<AUAudioFrameCount>(frames, buffer.mDataByteSize / sizeof(float));
            channels[channelCount++] = static_cast<float*>(buffer.mData);
        }
        shared->dsp.process(channels, channelCount, int(frames));
        return noErr;
    };
}

std::vector<std::unique_ptr<OpaqueAudioComponent>> systemAudioComponents() {
    std::vector<std::unique_ptr<OpaqueAudioComponent>> components;
    auto limiter = std::make_unique<OpaqueAudioComponent>();
    limiter->description = SystemPeakLimiterUnit::componentDescription;
    limiter->name = "Apple: AUPeakLimiter";
    limiter->version = 0x10000;
    limiter->factory = [](const AudioComponentDescription& description, AudioComponentInstantiationOptions options,
                          NSErrorPtr* outError) -> AUAudioUnitPtr {
        return AUAudioUnit::make<SystemPeakLimiterUnit>(description, options, outError);
    };
    components.push_back(std::move(limiter));
    return components;
}
