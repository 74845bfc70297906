/*
 * Runs a stereo reverb: `process` mixes the input to mono, sends it through the optional initial
 * delay and filters into `work`, and `processmono` runs eight combs and four all-passes per
 * channel over it. After that, room and pan gains scale each side. Each setter stores its raw byte
 * and derives a working value. `setRoomSize` feeds `setType`, which rebuilds every line, calls
 * `setTime` for the feedbacks that depend on the new lengths, and ends with `cleanup` to zero the
 * fresh lines. The constructor starts from random lengths, applies preset 0 and clears all state.
 */
#include "audio/fx/effects/Reverb.h"

#include <cmath>
#include <cstdlib>

#include "audio/fx/dsp/BlockLimit.h"
#include "audio/fx/effects/EffectFamily.h"

namespace {

// Indexed [preset][parameter]; `setPreset` reads entry 0 of the chosen row a second time to halve
// the volume for insertion use.
const unsigned char presets[Reverb::kPresetCount][Reverb::kParameterCount] = {
    {80, 64, 63, 24, 0, 0, 0, 85, 5, 83, 1, 64},    {80, 64, 69, 35, 0, 0, 0, 127, 0, 71, 0, 64},
    {80, 64, 69, 24, 0, 0, 0, 127, 75, 78, 1, 85},  {90, 64, 51, 10, 0, 0, 0, 127, 21, 78, 1, 64},
    {90, 64, 53, 20, 0, 0, 0, 127, 75, 71, 1, 64},  {100, 64, 33, 0, 0, 0, 0, 127, 0, 106, 0, 30},
    {100, 64, 21, 26, 0, 0, 0, 62, 0, 77, 1, 45},   {110, 64, 14, 0, 0, 0, 0, 127, 5, 71, 0, 25},
    {85, 80, 84, 20, 42, 0, 0, 51, 0, 78, 1, 105},  {95, 64, 26, 60, 71, 0, 0, 114, 0, 64, 1, 64},
    {90, 64, 40, 88, 71, 0, 0, 114, 0, 88, 1, 64},  {90, 64, 93, 15, 0, 0, 0, 114, 0, 77, 0, 95},
    {90, 64, 111, 30, 0, 0, 0, 114, 90, 74, 1, 80},
};

// Type-1 lengths in samples at 44100 Hz before room scaling; `setType` takes them with i % 8 and i
// % 4, so combs 8-15 and all-passes 4-7 reuse the same set.
const int combTuning[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
const int allPassTuning[4] = {225, 341, 441, 556};

// A line's length from its tuning x (samples at 44100 Hz): scaled by the room, 23 longer when
// `offset`, taken to the sample rate `fs`, never below 10 samples.
int tunedLength(float x, float roomScale, bool offset, double fs) {
    x *= roomScale;
    if (offset) x += 23.0f;
    // For example, 1116 at scale 1 without offset and fs 48000 gives 1116 * 48000 / 44100 =
    // 1214.7, which is cut to 1214.
    x = (float)(x * fs / 44100.0);
    if (x < 10.0f) x = 10.0f;
    return (int)x;
}

// Retunes an optional filter, or makes it (Q 1, one section) when there is none yet.
void tuneOrMake(AnalogFilter*& filter, unsigned char type, float frequency) {
    if (filter == nullptr) filter = new AnalogFilter(type, frequency, 1.0f, 0);
    else filter->setFrequency(frequency);
}

}  // namespace

Reverb::Reverb(int insertion_, float* outputLeft_, float* outputRight_) {
    outputLeft = outputLeft_;
    outputRight = outputRight_;
    // Zeroed block scratch that holds the mono input after the delay and filters; every comb of
    // both channels reads from it.
    work = new float[kMaxBlockFrames]();
    filterState = nullptr;
    insertion = insertion_;
    preset = 0;

    volumeByte = 48;
    panningByte = 64;
    timeByte = 64;
    initialDelayByte = 40;
    initialDelayFeedbackByte = 0;
    inertByte5 = 0;
    inertByte6 = 64;
    lowPassByte = 127;
    highPassByte = 0;
    dampingByte = 80;
    typeByte = 1;
    roomSizeByte = 64;
    roomScale = 1.0f;
    roomGain = 1.0f;

    // Placeholder lengths with no lines yet; lines are only ever allocated in `setType`.
    for (int i = 0; i < kCombs; ++i) {
        combLengths[i] = 800 + (int)(randomUnit() * 1400);
        combPositions[i] = 0;
        combLowPass[i] = 0.0f;
        combFeedbacks[i] = -0.97f;
        combLines[i] = nullptr;
    }
    for (int i = 0; i < kAllPasses; ++i) {
        allPassLengths[i] = 500 + (int)(randomUnit() * 500);
        allPassPositions[i] = 0;
        allPassLines[i] = nullptr;
    }
    setPreset(0);
    // Zeroes every line and filter state made while the preset was applied.
    cleanup();
}

Reverb::~Reverb() {
    delete[] initialDelayLine;
    delete highPass;
    delete lowPass;
    for (int i = 0; i < kAllPasses; ++i) delete[] allPassLines[i];
    for (int i = 0; i < kCombs; ++i) delete[] combLines[i];
    delete[] work;
}

// Clears only signal state; lengths, positions and feedbacks stay as they are. Skipping null lines
// lets this run before any line exists.
void Reverb::cleanup() {
    for (int i = 0; i < kCombs; ++i) {
        combLowPass[i] = 0.0f;
        if (combLines[i] != nullptr)
            for (int k = 0; k < combLengths[i]; ++k) combLines[i][k] = 0.0f;
    }
    for (int i = 0; i < kAllPasses; ++i)
        if (allPassLines[i] != nullptr)
            for (int k = 0; k < allPassLengths[i]; ++k) allPassLines[i][k] = 0.0f;
    if (initialDelayLine != nullptr)
        for (int k = 0; k < initialDelayLengthSamples; ++k) initialDelayLine[k] = 0.0f;
    if (highPass != nullptr) highPass->cleanup();
    if (lowPass != nullptr) lowPass->cleanup();
}

// The combs add into `output` rather than overwrite it, and the all-passes then rewrite it in
// place, so whatever the buffer already held is mixed into the all-pass input.
void Reverb::processmono(int channel, float* output) {
    const int n = blockFrames();
    // Channel 0 takes combs 0-7 and channel 1 takes combs 8-15. Each comb keeps its own position
    // and low-pass state across blocks.
    for (int j = kCombs / 2 * channel; j < kCombs / 2 * (channel + 1); ++j) {
        int k = combPositions[j];
        float z = combLowPass[j];
        const int length = combLengths[j];
        float* line = combLines[j];
        const float fb = combFeedbacks[j];
        for (int i = 0; i < n; ++i) {
            // A one-pole low-pass sits inside the loop: it blends the delayed sample, scaled by
            // the negative feedback, with the previous output. Damping 0 leaves plain feedback.
            const float y = line[k] * fb * (1.0f - damping) + z * damping;
            z = y;
            line[k] = work[i] + y;
            output[i] += y;
            if (++k >= length) k = 0;
        }
        combPositions[j] = k;
        combLowPass[j] = z;
    }
    // Channel 0 takes all-passes 0-3 and channel 1 takes 4-7, run in series over the comb sum.
    for (int j = kAllPasses / 2 * channel; j < kAllPasses / 2 * (channel + 1); ++j) {
        int a = allPassPositions[j];
        const int length = allPassLengths[j];
        float* line = allPassLines[j];
        for (int i = 0; i < n; ++i) {
            const float t = line[a];
            // With t as the delayed value, the line stores 0.7 t plus the input, and the output is
            // t minus 0.7 times what was stored.
            line[a] = 0.7f * t + output[i];
            output[i] = t - 0.7f * line[a];
            if (++a >= length) a = 0;
        }
        allPassPositions[j] = a;
    }
}

void Reverb::process(float* left, float* right) {
    // For insertion use at volume 0 the block is skipped and the output buffers are left
    // untouched. `setVolume` clears state on that change so an old tail does not return later.
    if (volumeByte == 0 && insertion != 0) return;
    const int n = blockFrames();
    for (int i = 0; i < n; ++i) {
        work[i] = (left[i] + right[i]) / 2.0f;
        // The initial delay is a feedback delay line: it reads the sample from one length ago,
        // writes the input plus feedback times that sample, and passes only the delayed sample on.
        if (initialDelayLine != nullptr) {
            const float y = initialDelayLine[initialDelayPosition];
            initialDelayLine[initialDelayPosition] = work[i] + y * initialDelayFeedback;
            work[i] = y;
            if (++initialDelayPosition >= initialDelayLengthSamples) initialDelayPosition = 0;
        }
    }
    if (lowPass != nullptr) lowPass->process(work);
    if (highPass != nullptr) highPass->process(work);

    processmono(0, outputLeft);
    processmono(1, outputRight);

    // Each channel sums eight combs, so both sides are scaled by 1/8. Pan sets the left share and
    // 1 - pan the right share; insertion use doubles both.
    float lvol = roomGain / 8.0f * pan;
    float rvol = roomGain / 8.0f * (1.0f - pan);
    if (insertion != 0) {
        lvol *= 2.0f;
        rvol *= 2.0f;
    }
    for (int i = 0; i < n; ++i) {
        outputLeft[i] *= lvol;
        outputRight[i] *= rvol;
    }
}

void Reverb::setVolume(unsigned char value) {
    volumeByte = value;
    applyFamilyVolume(*this, value, insertion != 0);
    // Clears the tail here, because `process` stops updating the lines while the volume is 0.
    if (insertion != 0 && value == 0) cleanup();
}

void Reverb::setPan(unsigned char value) {
    panningByte = value;
    pan = unitFromByte(value);
}

void Reverb::setTime(unsigned char value) {
    timeByte = value;
    // Decay time in seconds, for example 60^(64/127) - 0.97 ≈ 6.9 at value 64. Each comb gets
    // -exp(L/fs * ln(0.001) / t), the loop gain that falls 60 dB in t seconds. L = 1116 at fs
    // 44100 with t = 6.9 gives about -0.975. Because it reads the current lengths, `setType` calls
    // it again after every rebuild.
    const double t = std::pow(60.0, value / 127.0) - 0.97;
    for (int i = 0; i < kCombs; ++i)
        combFeedbacks[i] = (float)-std::exp((double)((float)combLengths[i] / (float)SAMPLE_RATE) * std::log(0.001) / t);
}

void Reverb::setiDelay(unsigned char value) {
    initialDelayByte = value;
    // The delay in ms is (50 v / 127)² - 1: value 40 gives about 247 ms, and value 0 gives -1 ms.
    const double ms = std::pow(50.0 * value / 127.0, 2.0) - 1.0;
    delete[] initialDelayLine;
    initialDelayLine = nullptr;
    initialDelayLengthSamples = (int)((float)SAMPLE_RATE * (float)ms / 1000.0f);
    // Lengths of 0 or 1 samples, and the negative lengths from small values, leave no line at all,
    // so `process` bypasses the delay.
    if (initialDelayLengthSamples > 1) {
        initialDelayPosition = 0;
        initialDelayLine = new float[initialDelayLengthSamples]();
    } else {
        initialDelayLengthSamples = 0;
    }
}

void Reverb::setiDelayFeedback(unsigned char value) {
    initialDelayFeedbackByte = value;
    // Feedback runs from 0 to 127/128, so even 127 still decays.
    initialDelayFeedback = (float)(value / 128.0);
}

void Reverb::setLPF(unsigned char value) {
    lowPassByte = value;
    // Value 127 removes the low-pass entirely instead of tuning it to a top frequency.
    if (value == 127) {
        delete lowPass;
        lowPass = nullptr;
        return;
    }
    tuneOrMake(lowPass, 2, lowPassFrequencyFromByte(value));
}

void Reverb::setHPF(unsigned char value) {
    highPassByte = value;
    if (value == 0) {
        delete highPass;
        highPass = nullptr;
        return;
    }
    // Frequency is 10000^sqrt(v/127) + 20 Hz: 127 gives 10020 Hz and 32 gives about 122 Hz. Value
    // 0 removed the filter above.
    tuneOrMake(highPass, 3, (float)(std::exp(std::sqrt(value / 127.0) * std::log(10000.0)) + 20.0));
}

void Reverb::setDamp(unsigned char value) {
    // Values under 64 act as 64, both in the stored byte and in the applied value.
    if (value < 64) value = 64;
    dampingByte = value;
    const float x = (float)((value - 64) / 64.1);
    // Damping is ((v - 64) / 64.1)²: 96 gives about 0.249 and 127 about 0.966, so damping stays
    // below 1.
    damping = value == 64 ? 0.0f : x * x;
}

void Reverb::setType(unsigned char value) {
    // Only 0 (random lengths) and 1 (fixed tuning) exist; larger values become 1.
    typeByte = value > 1 ? 1 : value;
    const double fs = SAMPLE_RATE;
    for (int i = 0; i < kCombs; ++i) {
        const float x = typeByte == 0 ? (float)(800 + (int)(randomUnit() * 1400)) : (float)combTuning[i % 8];
        // `i > 8` adds the 23-sample offset to combs 9-15, and `i > 4` adds it to all-passes 5-7.
        combLengths[i] = tunedLength(x, roomScale, i > 8, fs);
        combPositions[i] = 0;
        combLowPass[i] = 0.0f;
        delete[] combLines[i];
        // New lines are left uninitialised here and zeroed by `cleanup` at the end. Positions
        // restart at 0 so none points past a shorter line.
        combLines[i] = new float[combLengths[i]];
    }
    for (int i = 0; i < kAllPasses; ++i) {
        const float x = typeByte == 0 ? (float)(500 + (int)(randomUnit() * 500)) : (float)allPassTuning[i % 4];
        allPassLengths[i] = tunedLength(x, roomScale, i > 4, fs);
        allPassPositions[i] = 0;
        delete[] allPassLines[i];
        allPassLines[i] = new float[allPassLengths[i]];
    }
    setTime(timeByte);
    cleanup();
}

void Reverb::setRoomSize(unsigned char value) {
    // Value 0 is treated as 64, the neutral size.
    if (value == 0) value = 64;
    roomSizeByte = value;
    float s = (value - 64.0f) / 64.0f;
    // Sizes above 64 grow twice as fast: 96 gives s = 1, scale 10 and gain about 3.16, while 32
    // gives scale about 0.316 and gain 0.56.
    if (s > 0.0f) s *= 2.0f;
    roomScale = std::pow(10.0f, s);
    roomGain = std::sqrt(roomScale);
    // Rebuilds every line at the new scale, keeping the current type.
    setType(typeByte);
}

void Reverb::setParameterChar(int index, unsigned char value) {
    switch (index) {
    case 0: setVolume(value); break;
    case 1: setPan(value); break;
    case 2: setTime(value); break;
    case 3: setiDelay(value); break;
    case 4: setiDelayFeedback(value); break;
    case 7: setLPF(value); break;
    case 8: setHPF(value); break;
    case 9: setDamp(value); break;
    case 10: setType(value); break;
    case 11: setRoomSize(value); break;
    default: break;
    }
}

unsigned char Reverb::getParameter_Char(int index) {
    switch (index) {
    case 0: return volumeByte;
    case 1: return panningByte;
    case 2: return timeByte;
    case 3: return initialDelayByte;
    case 4: return initialDelayFeedbackByte;
    case 7: return lowPassByte;
    case 8: return highPassByte;
    case 9: return dampingByte;
    case 10: return typeByte;
    case 11: return roomSizeByte;
    // Indices 5 and 6 read as 0 even though their bytes are stored.
    default: return 0;
    }
}

void Reverb::setPreset(unsigned char number) {
    // `applyPresetRow` applies the row; the number it returns is used for the volume lookup below
    // and for `preset`.
    number = applyPresetRow(*this, presets, number);
    // For insertion use, the row's volume byte is halved after the row itself was applied.
    if (insertion != 0) setParameterChar(0, presets[number][0] / 2);
    preset = number;
}
