#pragma once
// Two hosts that load one phaser each and render stereo noise at 48 kHz in blocks of
// 512 frames: ours through the component registry from the plug-in bundle, and the
// peer (Calf's Phaser LV2) through lilv, where it is installed.

#include <memory>
#include <string>
#include <vector>

constexpr double kStartupSampleRate = 48000;
constexpr unsigned kStartupBlockFrames = 512;

class PhaserHost {
public:
    virtual ~PhaserHost() = default;
    // Renders one block of noise.
    virtual void renderBlock() = 0;
};

// Our plug-in, found through AU_COMPONENT_PATH; `mostStages` sets the phaser's largest
// stage count, otherwise every parameter keeps its default. Null with the reason when it
// cannot be loaded.
std::unique_ptr<PhaserHost> makeQuoltHost(bool mostStages, std::string* whyNot);

// The peer; null with the reason when lilv or the plug-in is missing.
std::unique_ptr<PhaserHost> makePeerHost(bool mostStages, std::string* whyNot);

// A looping second of stereo noise, the same for both hosts.
const std::vector<float>& startupNoise();
