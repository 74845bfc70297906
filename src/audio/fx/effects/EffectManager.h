#pragma once
// EffectManager: the effect slot. Owns at most one effect at a time (chosen by number 0..8)
// and the two buffers the effect writes its wet signal into; after each block it blends the
// wet signal into the caller's buffers (insertion slot) or replaces them with it (system slot).
//
// Effect numbers: 0 none, 1 Reverb, 2 Echo, 3 Chorus, 4 Phaser, 5 Alienwah, 6 Distorsion,
// 7 EQ, 8 DynamicFilter; any other number means no effect.
//
// The wet buffers hold kMaxBlockFrames frames until `setMaximumFrames` sizes them to what the
// owner renders at most; a longer block is then processed in pieces that fit.
//
// Threads: `process` runs on the render thread and never allocates or locks. Byte parameters
// may be set from another thread. `changeEffect`, `setMaximumFrames` and destruction must not
// overlap `process` or a forwarding call.

#include <memory>

#include "audio/fx/misc/BaseClass.h"
#include "audio/fx/misc/Effect.h"
#include "audio/fx/misc/Presets.h"

class FilterState;
class Phaser;
class XMLwrapper;

class EffectManager : public BaseClass, public Presets {
public:
    EffectManager(int part, int insertion);
    ~EffectManager() override;

    void setParameter(int /*index*/, float /*value*/) override {}
    float getParameter(int /*index*/) override { return 0.0f; }

    void defaults() override;
    // The slot's document form: writes into / reads from the current branch.
    void add2XML(XMLwrapper* xml) override;
    void getFromXML(XMLwrapper* xml) override;
    using Presets::defaults;

    void changeEffect(int number);
    int getEffect();
    unsigned char getPreset();
    void changePreset(unsigned char value);
    void changePreset_nolock(unsigned char value);
    void setParameterChar(int index, unsigned char value);
    void setParameter_nolock(int index, unsigned char value);
    unsigned char getParameter_Char(int index);
    void cleanup();
    void setDryOnly(bool value);
    void process(float* left, float* right);  // [render]
    // Sizes the wet buffers to `frames` (held to 1..kMaxBlockFrames), zeroed.
    void setMaximumFrames(int frames);
    int maximumFrames() const { return rowFrames; }
    float getVolume();
    float getFrequencyResponse(float frequency);

    // The slot's wet buffers (the dry/wet split of `setDryOnly` leaves the wet share here).
    float* wetLeft() { return outputLeft.get(); }
    float* wetRight() { return outputRight.get(); }
    // The loaded effect (null without one).
    Effect* loadedEffect() { return effect; }
    // The phaser of an insertion slot that blends dry and wet, for a caller that runs the
    // slot's work inside its own frame loop: per frame, the input plus the denormal value,
    // the phaser's frame into the wet rows, then input × dry + wet × wet. Null for any
    // other effect or slot.
    Phaser* blendingPhaser();
    // The dry and wet weights of an insertion slot at the effect's volume.
    void insertionWeights(float& dry, float& wet) const;

private:
    void processPiece(float* left, float* right, int n);  // [render]

    int insertion;
    int rowFrames = 0;
    std::unique_ptr<float[]> outputLeft;
    std::unique_ptr<float[]> outputRight;
    FilterState* filterState = nullptr;
    int effectNumber = 0;
    Effect* effect = nullptr;
    bool dryOnly = false;
};
