/*
 * Implements the phaser's byte parameters, presets and block processing. Each setter stores its
 * byte and the derived value, and bytes 0 to 5 go through the shared modulation code. Process runs
 * beginSweep, which steps the LFO once and computes this block's target all-pass gains, then frame
 * for each frame in order, then endSweep, which stores the feedback and the gains that the next
 * block ramps from.
 */
#include "audio/fx/effects/Phaser.h"

#include <cmath>

#include "audio/fx/dsp/BlockLimit.h"
#include "audio/fx/effects/EffectFamily.h"

namespace {

const unsigned char presets[Phaser::kPresetCount][Phaser::kParameterCount] = {
    {64, 64, 36, 0, 0, 64, 110, 64, 1, 0, 0, 20},  {64, 64, 35, 0, 0, 88, 40, 64, 3, 0, 0, 20},
    {64, 64, 31, 0, 0, 66, 68, 107, 2, 0, 0, 20},  {39, 64, 22, 0, 0, 66, 67, 10, 5, 0, 1, 20},
    {64, 64, 20, 0, 1, 110, 67, 78, 10, 0, 0, 20}, {64, 64, 53, 100, 0, 58, 37, 78, 3, 0, 0, 20},
};

// Pulls the middle of the LFO's 0..1 range down: (e^(2x) - 1) / (e^2 - 1).
float shapeControl(float x) {
    // Example: x = 0.5 gives (e - 1)/(e^2 - 1), about 0.27, while 0 and 1 map to themselves.
    const float numerator = expf(2.0f * x) - 1.0f;
    return (float)((double)numerator / ((double)expf(2.0f) - 1.0));
}

float targetGain(float control, float phase, float depth) {
    // With phase 0 the gain is 1 - control × depth, and with phase 1 it is the constant depth. The
    // result is clamped to 0..1.
    double g = 1.0 - (double)phase * (1.0 - (double)depth) - (1.0 - (double)phase) * (double)control * (double)depth;
    float gain = (float)g;
    if (gain < 0.0f) gain = 0.0f;
    if (gain > 1.0f) gain = 1.0f;
    return gain;
}

}  // namespace

Phaser::Phaser(int insertion_, float* outputLeft_, float* outputRight_) : ModulationEffect(insertion_) {
    outputLeft = outputLeft_;
    outputRight = outputRight_;
    filterState = nullptr;
    preset = 0;
    // The preset's stage byte is the first accepted stage count, so this call allocates the
    // history arrays; cleanup then clears all the state.
    setPreset(0);
    cleanup();
}

Phaser::~Phaser() {
    delete[] historyLeft;
    delete[] historyRight;
}

void Phaser::setDepth(unsigned char value) {
    depthByte = value;
    depth = unitFromByte(value);
}

void Phaser::setFeedback(unsigned char value) {
    feedbackByte = value;
    feedback = feedbackFromByte(value);
}

void Phaser::setStages(unsigned char value) {
    // A count of 0 or over 11 is ignored and leaves the byte as it was.
    if (value == 0 || value > kMaxStages) return;
    stages = value;
    // Allocated once and zeroed at 24 entries, which is enough for 2 × 11 sections; later stage
    // counts reuse the same arrays.
    if (historyLeft == nullptr) historyLeft = new float[kHistorySize]();
    if (historyRight == nullptr) historyRight = new float[kHistorySize]();
    cleanup();
}

void Phaser::setCross(unsigned char value) {
    crossByte = value;
    cross = unitFromByte(value);
}

void Phaser::setPhase(unsigned char value) {
    phaseByte = value;
    phase = unitFromByte(value);
}

void Phaser::setParameterChar(int index, unsigned char value) {
    if (setSharedByte(index, value)) return;
    switch (index) {
    case 6: setDepth(value); break;
    case 7: setFeedback(value); break;
    case 8: setStages(value); break;
    case 9: setCross(value); break;
    // Held to 0 or 1.
    case 10: subtract = value > 1 ? 1 : value; break;
    case 11: setPhase(value); break;
    default: break;
    }
}

unsigned char Phaser::getParameter_Char(int index) {
    unsigned char shared = 0;
    if (getSharedByte(index, shared)) return shared;
    switch (index) {
    case 6: return depthByte;
    case 7: return feedbackByte;
    case 8: return stages;
    case 9: return crossByte;
    case 10: return subtract;
    case 11: return phaseByte;
    default: return 0;
    }
}

void Phaser::setPreset(unsigned char number) {
    // A number past the last row loads the last row, and preset records the row actually applied.
    number = applyPresetRow(*this, presets, number);
    preset = number;
}

void Phaser::cleanup() {
    feedbackLeft = feedbackRight = 0.0f;
    lastGainLeft = lastGainRight = 0.0f;
    // Clears only the 2 × stages sections in use; a larger count clears its own when setStages
    // calls cleanup.
    for (int j = 0; j < stages * 2; ++j) {
        if (historyLeft != nullptr) historyLeft[j] = 0.0f;
        if (historyRight != nullptr) historyRight[j] = 0.0f;
    }
}

Phaser::Sweep Phaser::beginSweep(int n) {
    float controlLeft = 0.0f;
    float controlRight = 0.0f;
    // The LFO advances once per block, and its two controls set the targets that the gains ramp to
    // over this block.
    lfo.process(&controlLeft, &controlRight);
    Sweep s;
    s.gainLeft = targetGain(shapeControl(controlLeft), phase, depth);
    s.gainRight = targetGain(shapeControl(controlRight), phase, depth);
    s.lastLeft = lastGainLeft;
    s.lastRight = lastGainRight;
    s.frames = (float)n;
    // Inverting by a factor of -1 gives the negated sample bit for bit.
    s.sign = subtract != 0 ? -1.0f : 1.0f;
    // The cross-mix in double precision, as the loop feeds its result back.
    s.keep = 1.0 - (double)cross;
    s.cross = (double)cross;
    // The stage count may change on another thread; read it once so both chains agree and
    // the loop never leaves the history arrays.
    s.sections = 2 * stages;
    // The feedback is carried in the sweep, so the frame loop keeps it out of memory.
    s.feedbackLeft = feedbackLeft;
    s.feedbackRight = feedbackRight;
    return s;
}

void Phaser::process(float* left, float* right) {
    const int n = blockFrames();
    Sweep s = beginSweep(n);
    // Frames must run in order, because each frame feeds the next through the sweep's feedback and
    // the all-pass histories.
    for (int i = 0; i < n; ++i) frame(s, i, left[i], right[i], outputLeft[i], outputRight[i]);
    // Without this step the next block would ramp from stale gains and restart from the old
    // feedback.
    endSweep(s);
}
