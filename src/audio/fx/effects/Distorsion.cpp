/*
 * Turns each block into distortion. process scales the input by a drive gain, inverted when negate
 * is set, and keeps it per channel or mixes it to mono by the panning. It then passes it through
 * waveshapesmps and the low/high-pass pair in the order pre-filtering chooses, and finally
 * cross-feeds it and scales it by the level into the output buffers. The setters store each byte
 * and convert panning, cross and the two filter frequencies. Drive, level, shape, negate, stereo
 * and pre-filtering are read straight from their bytes every block. cleanup clears only the four
 * filters' state.
 */
#include "audio/fx/effects/Distorsion.h"

#include <cmath>

#include "audio/fx/dsp/BlockLimit.h"
#include "audio/fx/effects/EffectFamily.h"

namespace {

// Eleven bytes per row, one for each of the kParameterCount indices, with the volume byte first.
const unsigned char presets[Distorsion::kPresetCount][Distorsion::kParameterCount] = {
    {127, 64, 35, 56, 70, 0, 0, 96, 0, 0, 0},   {127, 64, 35, 29, 75, 1, 0, 127, 0, 0, 0},
    {64, 64, 35, 75, 80, 5, 0, 127, 105, 1, 0}, {64, 64, 35, 85, 62, 1, 0, 127, 118, 1, 0},
    {127, 64, 35, 63, 75, 2, 0, 55, 0, 0, 0},   {127, 64, 35, 88, 75, 4, 0, 127, 0, 1, 0},
};

// shapeByte is kept in 0..13, and process adds one to reach waveshapesmps's types 1..14.
constexpr int kShapeCount = 14;

}  // namespace

void waveshapesmps(int n, float* smps, unsigned char type, unsigned char drive) {
    // ws starts as the drive scaled to 0..1, and each case reshapes it into its own intensity,
    // step or threshold.
    float ws = drive / 127.0f;
    float tmpv = 0.0f;
    switch (type) {
    case 1:  // arctangent
        // Drive 127 gives ws = 999.001. Dividing by atan(ws) maps an input of 1 to exactly 1 at
        // any drive.
        ws = (float)(std::pow(10.0, ws * ws * 3.0) - 1.0 + 0.001);
        for (int i = 0; i < n; ++i) smps[i] = (float)(std::atan(smps[i] * ws) / std::atan(ws));
        break;
    case 2:  // asymmetric sine
        ws = ws * ws * 32.0f + 0.0001f;
        tmpv = ws < 1.0f ? (float)(std::sin(ws) + 0.1) : 1.1f;
        // The argument's scale 0.1 + ws - ws*x shrinks as x grows, so positive and negative halves
        // bend differently. While ws < 1 the result is divided by sin(ws) + 0.1.
        for (int i = 0; i < n; ++i) smps[i] = (float)(std::sin(smps[i] * (0.1 + ws - ws * smps[i])) / tmpv);
        break;
    case 3:  // cubic
        ws = ws * ws * ws * 20.0f + 0.0001f;
        for (int i = 0; i < n; ++i) {
            smps[i] *= ws;
            // x - x^3 is zero at |x| = 1, so zeroing everything beyond keeps the curve continuous.
            // The division by ws undoes the gain only for small drives.
            if (std::fabs(smps[i]) < 1.0f) {
                smps[i] = (smps[i] - smps[i] * smps[i] * smps[i]) * 3.0f;
                if (ws < 1.0f) smps[i] /= ws;
            } else {
                smps[i] = 0.0f;
            }
        }
        break;
    case 4:  // sine
        ws = ws * ws * ws * 32.0f + 0.0001f;
        tmpv = ws < 1.57f ? (float)std::sin(ws) : 1.0f;
        for (int i = 0; i < n; ++i) smps[i] = (float)(std::sin(smps[i] * ws) / tmpv);
        break;
    case 5:  // quantiser
        ws = ws * ws + 0.000001f;
        // ws is the rounding step. Drive 127 rounds to whole numbers and drive 0 to steps of
        // 0.000001.
        for (int i = 0; i < n; ++i) smps[i] = (float)(std::floor(smps[i] / ws + 0.5) * ws);
        break;
    case 6:  // zigzag
        ws = ws * ws * ws * 32.0f + 0.0001f;
        tmpv = ws < 1.0f ? (float)std::sin(ws) : 1.0f;
        for (int i = 0; i < n; ++i) smps[i] = (float)(std::asin(std::sin(smps[i] * ws)) / tmpv);
        break;
    case 7:  // limiter
        // The threshold falls from 1 at drive 0 to 2^-8, about 0.0039, at drive 127. Below it
        // samples are scaled by 1/ws, so they reach ±1 exactly at the threshold.
        ws = (float)std::pow(2.0, -ws * ws * 8.0);
        for (int i = 0; i < n; ++i) {
            const float x = smps[i];
            if (std::fabs(x) > ws) smps[i] = x >= 0.0f ? 1.0f : -1.0f;
            else smps[i] = x / ws;
        }
        break;
    case 8:  // upper limiter
        ws = (float)std::pow(2.0, -ws * ws * 8.0);
        for (int i = 0; i < n; ++i) {
            // Only positive peaks are cut at ws; the doubling applies to every sample.
            if (smps[i] > ws) smps[i] = ws;
            smps[i] *= 2.0f;
        }
        break;
    case 9:  // lower limiter
        ws = (float)std::pow(2.0, -ws * ws * 8.0);
        for (int i = 0; i < n; ++i) {
            if (smps[i] < -ws) smps[i] = -ws;
            smps[i] *= 2.0f;
        }
        break;
    case 10:  // inverse limiter
        // ws grows from 0 at drive 0 to 63/64 at drive 127. Samples inside ±ws become silent and
        // the rest are pulled toward zero by ws, which keeps the curve continuous.
        ws = (float)((std::pow(2.0, ws * 6.0) - 1.0) / std::pow(2.0, 6.0));
        for (int i = 0; i < n; ++i) {
            const float x = smps[i];
            if (std::fabs(x) > ws) smps[i] = x >= 0.0f ? x - ws : x + ws;
            else smps[i] = 0.0f;
        }
        break;
    case 11:  // sawtooth clip
        ws = (float)(std::pow(5.0, ws * ws * 1.0) - 1.0);
        for (int i = 0; i < n; ++i) {
            const float y = smps[i] * (ws + 0.5f) * 0.9999f;
            // Subtracting floor(0.5 + y) wraps y into [-0.5, 0.5), e.g. y = 0.7 becomes -0.3.
            smps[i] = (float)(y - std::floor(0.5 + y));
        }
        break;
    case 12:  // asymmetric cubic
        ws = ws * ws * ws * 30.0f + 0.001f;
        tmpv = ws < 0.3f ? ws : 1.0f;
        for (int i = 0; i < n; ++i) {
            const float y = smps[i] * ws;
            // y(1 - y)(y + 2) is zero at y = 1 and y = -2, the ends of the range, so zeroing
            // outside joins the curve.
            if (y > -2.0f && y < 1.0f) smps[i] = y * (1.0f - y) * (y + 2.0f) / tmpv;
            else smps[i] = 0.0f;
        }
        break;
    case 13:  // quadratic
        ws = ws * ws * ws * 32.0f + 0.0001f;
        tmpv = ws < 1.0f ? ws * (1.0f + ws) / 2.0f : 1.0f;
        for (int i = 0; i < n; ++i) {
            const float y = smps[i] * ws;
            // y(1 - y) equals -1 at y = 1.618034 and -2 at y = -1. Outside that range those
            // constants are used, not divided by tmpv.
            if (y > -1.0f && y < 1.618034f) smps[i] = y * (1.0f - y) / tmpv;
            else if (y > 0.0f) smps[i] = -1.0f;
            else smps[i] = -2.0f;
        }
        break;
    case 14:  // sigmoid
        ws = (float)(std::pow(ws, 5.0) * 80.0 + 0.0001);
        tmpv = ws > 10.0f ? 0.5f : (float)(0.5 - 1.0 / (std::exp(ws) + 1.0));
        for (int i = 0; i < n; ++i) {
            float y = smps[i] * ws;
            // Clamping y to ±10 bounds the exp argument. tmpv is the curve's value at y = ws, so
            // an input of 1 maps to 1 while ws is at most 10.
            if (y < -10.0f) y = -10.0f;
            else if (y > 10.0f) y = 10.0f;
            smps[i] = (float)((0.5 - 1.0 / (std::exp(y) + 1.0)) / tmpv);
        }
        break;
    default: break;
    }
}

Distorsion::Distorsion(int insertion_, float* outputLeft_, float* outputRight_) {
    outputLeft = outputLeft_;
    outputRight = outputRight_;
    // The low-pass starts at 22000 Hz and the high-pass at 20 Hz until setLPF and setHPF retune
    // them.
    lowPassLeft = new AnalogFilter(2, 22000.0f, 1.0f, 0);
    lowPassRight = new AnalogFilter(2, 22000.0f, 1.0f, 0);
    highPassLeft = new AnalogFilter(3, 20.0f, 1.0f, 0);
    highPassRight = new AnalogFilter(3, 20.0f, 1.0f, 0);
    filterState = nullptr;
    insertion = insertion_;
    preset = 0;
    volumeByte = 50;
    crossByte = 40;
    driveByte = 90;
    levelByte = 64;
    shapeByte = 0;
    negateByte = 0;
    lowPassByte = 127;
    highPassByte = 0;
    stereoByte = 0;
    preFilteringByte = 0;
    setPreset(0);
    cleanup();
}

Distorsion::~Distorsion() {
    delete lowPassLeft;
    delete lowPassRight;
    delete highPassLeft;
    delete highPassRight;
}

void Distorsion::cleanup() {
    lowPassLeft->cleanup();
    highPassLeft->cleanup();
    lowPassRight->cleanup();
    highPassRight->cleanup();
}

void Distorsion::applyfilters(float* left, float* right) {
    lowPassLeft->process(left);
    highPassLeft->process(left);
    // The right filters run only in stereo, because in mono outputRight is copied from the left
    // afterwards.
    if (stereoByte != 0) {
        lowPassRight->process(right);
        highPassRight->process(right);
    }
}

void Distorsion::process(float* left, float* right) {
    const int n = blockFrames();
    // The drive gain is 5^((drive - 32)/127): drive 32 gives 1, drive 127 about 3.33 and drive 0
    // about 0.67.
    float inputDrive = (float)std::pow(5.0, (driveByte - 32.0) / 127.0);
    if (negateByte != 0) inputDrive *= -1.0f;

    if (stereoByte != 0) {
        for (int i = 0; i < n; ++i) {
            outputLeft[i] = left[i] * inputDrive * panning;
            outputRight[i] = right[i] * inputDrive * (1.0f - panning);
        }
    } else {
        // Mono mode blends both inputs by panning into outputLeft only.
        for (int i = 0; i < n; ++i) outputLeft[i] = (left[i] * panning + right[i] * (1.0f - panning)) * inputDrive;
    }

    // Exactly one of this call and the one after the shaper runs, putting the filters before or
    // after the wave shape.
    if (preFilteringByte != 0) applyfilters(outputLeft, outputRight);

    // The same drive byte also sets the shaper's intensity, on top of the gain applied above.
    waveshapesmps(n, outputLeft, shapeByte + 1, driveByte);
    if (stereoByte != 0) waveshapesmps(n, outputRight, shapeByte + 1, driveByte);

    if (preFilteringByte == 0) applyfilters(outputLeft, outputRight);

    if (stereoByte == 0)
        for (int i = 0; i < n; ++i) outputRight[i] = outputLeft[i];

    // The level maps 0..127 to -40..+20 dB; byte 64 gives about -9.8 dB.
    const float level = (float)dBToLinear(60.0 * levelByte / 127.0 - 40.0);
    for (int i = 0; i < n; ++i) {
        const float l = outputLeft[i];
        const float r = outputRight[i];
        // l and r are saved first, so each output mixes in the other channel's value from before
        // the mix, and the result is then doubled.
        outputLeft[i] = (l * (1.0f - cross) + r * cross) * 2.0f * level;
        outputRight[i] = (r * (1.0f - cross) + l * cross) * 2.0f * level;
    }
}

void Distorsion::setVolume(unsigned char value) {
    volumeByte = value;
    applyFamilyVolume(*this, value, insertion != 0);
    // Volume 0 also clears the filter state.
    if (value == 0) cleanup();
}

void Distorsion::setPanning(unsigned char value) {
    panningByte = value;
    // Value 0 gives about 0.004 and 64 about 0.508. Stereo mode scales the left channel by this
    // and the right by its complement.
    panning = (float)((value + 0.5) / 127.0);
}

void Distorsion::setCross(unsigned char value) {
    crossByte = value;
    cross = unitFromByte(value);
}

void Distorsion::setLPF(unsigned char value) {
    lowPassByte = value;
    const float fr = lowPassFrequencyFromByte(value);
    lowPassLeft->setFrequency(fr);
    lowPassRight->setFrequency(fr);
}

void Distorsion::setHPF(unsigned char value) {
    highPassByte = value;
    // The frequency is 25000^sqrt(value/127) + 20: 0 gives 21 Hz, 32 about 181 Hz and 127 about
    // 25020 Hz.
    const float fr = (float)(std::exp(std::sqrt(value / 127.0) * std::log(25000.0)) + 20.0);
    highPassLeft->setFrequency(fr);
    highPassRight->setFrequency(fr);
}

void Distorsion::setParameterChar(int index, unsigned char value) {
    switch (index) {
    case 0: setVolume(value); break;
    case 1: setPanning(value); break;
    case 2: setCross(value); break;
    case 3: driveByte = value; break;
    case 4: levelByte = value; break;
    // Shape is clamped to 13, and negate and stereo to 1. Pre-filtering is stored as given, and
    // any nonzero value enables it.
    case 5: shapeByte = value > kShapeCount - 1 ? kShapeCount - 1 : value; break;
    case 6: negateByte = value > 1 ? 1 : value; break;
    case 7: setLPF(value); break;
    case 8: setHPF(value); break;
    case 9: stereoByte = value > 1 ? 1 : value; break;
    case 10: preFilteringByte = value; break;
    default: break;
    }
}

unsigned char Distorsion::getParameter_Char(int index) {
    switch (index) {
    case 0: return volumeByte;
    case 1: return panningByte;
    case 2: return crossByte;
    case 3: return driveByte;
    case 4: return levelByte;
    case 5: return shapeByte;
    case 6: return negateByte;
    case 7: return lowPassByte;
    case 8: return highPassByte;
    case 9: return stereoByte;
    case 10: return preFilteringByte;
    default: return 0;
    }
}

void Distorsion::setPreset(unsigned char number) {
    // The presets row is indexed with the number applyPresetRow returns. As a non-insertion effect
    // the volume is then replaced by the preset's value divided by 1.5, e.g. 127 becomes 84.
    number = applyPresetRow(*this, presets, number);
    if (insertion == 0) setParameterChar(0, (unsigned char)(presets[number][0] / 1.5));
    preset = number;
    cleanup();
}
