/*
 * Runs the effect slot. The constructor names the slot after its place and sizes the wet rows, and
 * changeEffect replaces the effect and points it at those rows. Process adds the denormal offset,
 * lets the effect fill the rows and then mixes them back according to the slot kind. Parameter,
 * preset and volume calls are forwarded to the current effect; without one they do nothing or
 * return a fixed default. add2XML and getFromXML store the type, the preset, 128 byte slots and
 * the effect's filter set.
 */
#include "audio/fx/effects/EffectManager.h"

#include <algorithm>
#include <string>

#include "audio/fx/dsp/BlockLimit.h"
#include "audio/fx/dsp/FilterState.h"
#include "audio/fx/effects/Alienwah.h"
#include "audio/fx/effects/Chorus.h"
#include "audio/fx/effects/Distorsion.h"
#include "audio/fx/effects/DynamicFilter.h"
#include "audio/fx/effects/EQ.h"
#include "audio/fx/effects/Echo.h"
#include "audio/fx/effects/Phaser.h"
#include "audio/fx/effects/Reverb.h"
#include "audio/fx/misc/XMLwrapper.h"

namespace {

constexpr int kPhaser = 4;
constexpr int kEqualiser = 7;
constexpr int kParameterSlots = 128;

}  // namespace

EffectManager::EffectManager(int part, int insertion_) {
    std::string name;
    std::string path;
    // A part below -2 leaves the slot without a name or path.
    if (part >= 0) {
        name = "INSTRUMENT_EFFECTS";
        path = "MASTER/PART " + std::to_string(part) + "/INSTRUMENT/INSTRUMENT_EFFECTS/";
    } else if (part == -1) {
        name = "INSERTION_EFFECTS";
        path = "MASTER/INSERTION_EFFECTS/";
    } else if (part == -2) {
        name = "SYSTEM_EFFECTS";
        path = "MASTER/SYSTEM_EFFECTS/";
    }
    if (!name.empty()) {
        setName(name.c_str());
        setPath(path.c_str());
    }
    registerObject(this);
    setpresettype("Peffect");

    effect = nullptr;
    effectNumber = 0;
    insertion = insertion_;
    // Sized to the block limit rather than the SOUND_BUFFER_SIZE of this moment.
    setMaximumFrames(kMaxBlockFrames);
    filterState = nullptr;
    dryOnly = false;
    // effectNumber is already 0, so the changeEffect(0) inside returns early and the slot starts
    // empty.
    defaults();
}

EffectManager::~EffectManager() {
    unregisterObject(this);
    delete effect;
}

void EffectManager::setMaximumFrames(int frames) {
    // Example: 0 becomes 1, and anything past kMaxBlockFrames becomes kMaxBlockFrames.
    frames = frames < 1 ? 1 : (frames > kMaxBlockFrames ? kMaxBlockFrames : frames);
    if (frames == rowFrames) {
        // Rows of that length are there already: cleared, they serve as new ones.
        std::fill_n(outputLeft.get(), frames, 0.0f);
        std::fill_n(outputRight.get(), frames, 0.0f);
        return;
    }
    // The old rows are freed here, which is why a loaded effect is re-aimed at the new ones just
    // below.
    outputLeft = std::make_unique<float[]>(frames);
    outputRight = std::make_unique<float[]>(frames);
    rowFrames = frames;
    if (effect != nullptr) {
        effect->outputLeft = outputLeft.get();
        effect->outputRight = outputRight.get();
    }
}

void EffectManager::defaults() {
    changeEffect(0);
    setDryOnly(false);
}

void EffectManager::changeEffect(int number) {
    // Cleanup runs even when the number is unchanged, so choosing the same number again only
    // clears the effect's state and keeps the effect and its bytes.
    cleanup();
    if (number == effectNumber) return;
    effectNumber = number;
    std::fill_n(outputLeft.get(), rowFrames, 0.0f);
    std::fill_n(outputRight.get(), rowFrames, 0.0f);
    delete effect;
    effect = nullptr;

    switch (number) {
    case 1: effect = new Reverb(insertion, outputLeft.get(), outputRight.get()); break;
    case 2: effect = new Echo(insertion, outputLeft.get(), outputRight.get()); break;
    case 3: effect = new Chorus(insertion, outputLeft.get(), outputRight.get()); break;
    case 4: effect = new Phaser(insertion, outputLeft.get(), outputRight.get()); break;
    case 5: effect = new Alienwah(insertion, outputLeft.get(), outputRight.get()); break;
    case 6: effect = new Distorsion(insertion, outputLeft.get(), outputRight.get()); break;
    case 7: effect = new EQ(insertion, outputLeft.get(), outputRight.get()); break;
    case 8: effect = new DynamicFilter(insertion, outputLeft.get(), outputRight.get()); break;
    // A number outside 1..8 leaves the slot empty, with effectNumber still set to that number.
    default: break;
    }
    // The filter parameter set belongs to the effect; the slot only reads it for documents.
    filterState = effect != nullptr ? effect->filterState : nullptr;
}

int EffectManager::getEffect() { return effectNumber; }

unsigned char EffectManager::getPreset() { return effect != nullptr ? effect->preset : 0; }

void EffectManager::changePreset(unsigned char value) {
    if (effect != nullptr) effect->setPreset(value);
}

void EffectManager::changePreset_nolock(unsigned char value) { changePreset(value); }

void EffectManager::setParameterChar(int index, unsigned char value) {
    if (effect != nullptr) effect->setParameterChar(index, value);
}

void EffectManager::setParameter_nolock(int index, unsigned char value) { setParameterChar(index, value); }

unsigned char EffectManager::getParameter_Char(int index) {
    return effect != nullptr ? effect->getParameter_Char(index) : 0;
}

void EffectManager::cleanup() {
    if (effect != nullptr) effect->cleanup();
}

void EffectManager::setDryOnly(bool value) { dryOnly = value; }

void EffectManager::process(float* left, float* right) {
    const int n = blockFrames();
    if (n <= rowFrames) {
        processPiece(left, right, n);
        return;
    }
    // A block longer than the wet buffers: the effect runs over pieces that fit them.
    const int rate = SAMPLE_RATE;
    // Example: n = 300 with 128-frame rows runs pieces of 128, 128 and 44 frames, each inside an
    // EngineScope given the current rate and that piece's length.
    for (int done = 0; done < n; done += rowFrames) {
        const int piece = n - done < rowFrames ? n - done : rowFrames;
        EngineScope scope(rate, piece);
        processPiece(left + done, right + done, piece);
    }
}

void EffectManager::processPiece(float* left, float* right, int n) {
    if (effect == nullptr) {
        // Without an effect, a system slot outputs silence and clears its rows, while an insertion
        // slot passes its input through unchanged.
        if (insertion == 0) {
            for (int i = 0; i < n; ++i) left[i] = right[i] = outputLeft[i] = outputRight[i] = 0.0f;
        }
        return;
    }

    // The kernel owns the denormal buffer; a slot used without a kernel has none to add.
    const float* denormals = denormalkillbuf;
    // The denormal offset goes into the input the effect reads. The rows are zeroed because the
    // effect writes only the wet signal into them.
    for (int i = 0; i < n; ++i) {
        if (denormals != nullptr) {
            left[i] += denormals[i];
            right[i] += denormals[i];
        }
        outputLeft[i] = outputRight[i] = 0.0f;
    }
    effect->process(left, right);
    const float v = effect->volume;

    // The equaliser's output replaces the input in either slot kind, with no dry/wet blend and no
    // volume gain.
    if (effectNumber == kEqualiser) {
        for (int i = 0; i < n; ++i) {
            left[i] = outputLeft[i];
            right[i] = outputRight[i];
        }
        return;
    }

    if (insertion != 0) {
        float dry;
        float wet;
        insertionWeights(dry, wet);
        // In dry-only mode the caller's buffers keep the weighted dry signal and the rows keep the
        // weighted wet signal, for the caller to mix.
        if (dryOnly) {
            for (int i = 0; i < n; ++i) {
                left[i] *= dry;
                right[i] *= dry;
                outputLeft[i] *= wet;
                outputRight[i] *= wet;
            }
        } else {
            for (int i = 0; i < n; ++i) {
                left[i] = left[i] * dry + outputLeft[i] * wet;
                right[i] = right[i] * dry + outputRight[i] * wet;
            }
        }
        return;
    }

    // A system slot replaces the input with the wet signal at twice the effect's mix volume; under
    // the EffectFamily volume laws a system effect mixes at 1.0, which gives a gain of 2.
    const float gain = (float)(2.0 * v);
    for (int i = 0; i < n; ++i) {
        outputLeft[i] *= gain;
        outputRight[i] *= gain;
        left[i] = outputLeft[i];
        right[i] = outputRight[i];
    }
}

void EffectManager::insertionWeights(float& dry, float& wet) const {
    const float v = effect != nullptr ? effect->volume : 0.0f;
    // Example: volume 0.25 gives dry 1 and wet 0.5, volume 0.75 gives dry 0.5 and wet 1, and both
    // weights are 1 at 0.5.
    if (v < 0.5f) {
        dry = 1.0f;
        wet = (float)(2.0 * v);
    } else {
        dry = (float)(2.0 * (1.0 - v));
        wet = 1.0f;
    }
    // Reverb and echo square the wet weight, so 0.5 becomes 0.25.
    if (effectNumber == 1 || effectNumber == 2) wet = wet * wet;
}

Phaser* EffectManager::blendingPhaser() {
    // Only an insertion slot that holds the phaser and blends dry with wet qualifies; a dry-only
    // slot keeps the split in its rows instead.
    if (effect == nullptr || effectNumber != kPhaser || insertion == 0 || dryOnly) return nullptr;
    return static_cast<Phaser*>(effect);
}

float EffectManager::getVolume() { return effect != nullptr ? effect->outputVolume : 1.0f; }

float EffectManager::getFrequencyResponse(float frequency) {
    // Only the equaliser reports a response; every other case answers 0.
    if (effectNumber == kEqualiser && effect != nullptr) return effect->getFrequencyResponse(frequency);
    return 0.0f;
}

void EffectManager::add2XML(XMLwrapper* xml) {
    xml->addParameter_Int("type", effectNumber);
    // An empty slot writes only its type and an empty efx branch.
    if (effect == nullptr || effectNumber == 0) {
        xml->beginBranch("efx", effectNumber);
        xml->endBranch();
        return;
    }
    xml->addParameter_Int("preset", effect->preset);
    xml->beginBranch("EFFECT_PARAMETERS");
    for (int n = 0; n < kParameterSlots; ++n) {
        xml->beginBranch("par_no", n);
        const unsigned char value = getParameter_Char(n);
        // Zero bytes are left out, so reading back depends on the slot being reset to 0 first.
        if (value != 0) xml->addParameter_Int("par", value);
        xml->endBranch();
    }
    xml->beginBranch("FILTER");
    if (filterState != nullptr) filterState->add2XML(xml);
    xml->endBranch();
    xml->endBranch();
}

void EffectManager::getFromXML(XMLwrapper* xml) {
    // The type is read first, and a missing type keeps the current effect number.
    changeEffect(xml->getParameter_Int("type", effectNumber));
    if (effect == nullptr || effectNumber == 0) return;
    effect->preset = (unsigned char)xml->getParameter_Int("preset", effect->preset);
    if (xml->enterBranch("EFFECT_PARAMETERS")) {
        for (int n = 0; n < kParameterSlots; ++n) {
            // Each slot is reset to 0 and then read with its value after the reset as the default,
            // so an absent par leaves 0. A setter that refuses 0, such as the phaser's stage
            // count, keeps its earlier byte, and that byte becomes the default.
            setParameter_nolock(n, 0);
            if (xml->enterBranch("par_no", n)) {
                setParameter_nolock(n, (unsigned char)xml->getParameter_Int("par", getParameter_Char(n)));
                xml->exitBranch();
            }
        }
        // The filter branch is read only when the effect owns a filter set.
        if (filterState != nullptr && xml->enterBranch("FILTER")) {
            filterState->getFromXML(xml);
            xml->exitBranch();
        }
        xml->exitBranch();
    }
    // Clears the effect's running state once all the bytes are in.
    cleanup();
}
