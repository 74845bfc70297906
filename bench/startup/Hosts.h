#pragma once
// Hosts that load one phaser each and render stereo at 48 kHz in blocks of 512 frames:
// ours through the component registry from the plug-in bundle (QuoltHost.cpp), and a peer
// through lilv, where it is installed (PeerHost.cpp, which links nothing of ours): Calf's
// Phaser, or GxPhaser (mono: it takes the left channel and its output goes to both).

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

constexpr double kStartupSampleRate = 48000;
constexpr unsigned kStartupBlockFrames = 512;
// Where a probe writes its peak resident size in kB when its runner opened it.
constexpr int kStartupReportDescriptor = 3;

class PhaserHost {
public:
    virtual ~PhaserHost() = default;
    // Renders one block of noise (`startupNoise()`, looping).
    void renderBlock();
    // Renders one block of the two input channels into the two output channels.
    virtual void renderBlock(const float* const input[2], float* const output[2]) = 0;

private:
    std::size_t position_ = 0;
    std::vector<float> scratch_ = std::vector<float>(2 * kStartupBlockFrames);
};

enum class Peer { calf, gx };

// Our plug-in, found through AU_COMPONENT_PATH; `mostStages` sets the phaser's largest
// stage count, otherwise every parameter keeps its default. Null with the reason when it
// cannot be loaded.
std::unique_ptr<PhaserHost> makeQuoltHost(bool mostStages, std::string* whyNot);

// The peer; null with the reason when lilv or the plug-in is missing.
std::unique_ptr<PhaserHost> makePeerHost(bool mostStages, std::string* whyNot, Peer peer = Peer::calf);

// Heap bytes each of `count` peer instances holds once made, activated and run for one
// block; the lilv world and a first instance, made once per process, are not counted.
// Negative with the reason when the peer is missing.
double peerHeapPerInstance(unsigned count, std::string* whyNot);

// The heap in use now: glibc's allocated bytes, those it serves with mmap included.
double heapBytesInUse();

// A looping second of stereo noise, the same for both hosts.
const std::vector<float>& startupNoise();

// A plain host's files: 32-bit float WAV, two channels at 48 kHz. Empty when `path` cannot
// be read or holds another format.
std::vector<float> readStereoWave(const std::string& path);
// Writes interleaved stereo frames; false when the file cannot be written.
bool writeStereoWave(const std::string& path, const std::vector<float>& frames);
