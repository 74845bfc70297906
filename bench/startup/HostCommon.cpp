// What both hosts share: the noise they render, the heap count and a plain host's WAV
// files. It links neither lilv nor anything of ours.
#include "startup/Hosts.h"

#include <cstdint>
#include <cstdio>
#include <malloc.h>
#include <random>

const std::vector<float>& startupNoise() {
    // The noise is built on the first call and kept for the process. The fixed seed 1 gives every
    // process and both hosts the same samples.
    static const std::vector<float> noise = [] {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        // The vector holds one second plus one block, so a block may start at any position below
        // the sample rate. A start of 47 999 reads up to index 48 511, the last one.
        std::vector<float> samples(std::size_t(kStartupSampleRate) + kStartupBlockFrames);
        for (float& x : samples) x = uniform(rng);
        return samples;
    }();
    return noise;
}

void PhaserHost::renderBlock() {
    const auto& noise = startupNoise();
    // Both input channels read the same noise samples.
    const float* const input[2] = {noise.data() + position_, noise.data() + position_};
    // The scratch vector holds two blocks back to back: left starts at 0 and right at 512.
    float* const output[2] = {scratch_.data(), scratch_.data() + kStartupBlockFrames};
    renderBlock(input, output);
    // Wrapping at the sample rate loops the one second. From 47 616 the next start is 48 128 % 48
    // 000 = 128.
    position_ = (position_ + kStartupBlockFrames) % std::size_t(kStartupSampleRate);
}

double heapBytesInUse() {
    const struct mallinfo2 info = mallinfo2();
    // uordblks counts the bytes handed out from the arenas and hblkhd the bytes in mmap'd blocks,
    // so their sum is the heap in use.
    return double(info.uordblks + info.hblkhd);
}

namespace {

// The canonical 44-byte header of a 32-bit float WAV file with two channels at 48 kHz.
struct WaveHeader {
    char riff[4] = {'R', 'I', 'F', 'F'};
    uint32_t riffSize = 0;
    char wave[4] = {'W', 'A', 'V', 'E'};
    char fmt[4] = {'f', 'm', 't', ' '};
    uint32_t fmtSize = 16;
    uint16_t format = 3;  // IEEE float
    uint16_t channels = 2;
    uint32_t rate = uint32_t(kStartupSampleRate);
    // Each frame is eight bytes, two channels of four-byte floats, so 48 000 frames make 384 000
    // bytes a second.
    uint32_t bytesPerSecond = uint32_t(kStartupSampleRate) * 8;
    uint16_t blockAlign = 8;
    uint16_t bits = 32;
    char data[4] = {'d', 'a', 't', 'a'};
    uint32_t dataSize = 0;
};
// The struct must have no padding, because it is read and written as raw bytes.
static_assert(sizeof(WaveHeader) == 44);

}  // namespace

std::vector<float> readStereoWave(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    WaveHeader header, expected;
    std::vector<float> frames;
    if (std::fread(&header, sizeof header, 1, file) == 1 && header.format == expected.format &&
        header.channels == expected.channels && header.rate == expected.rate && header.bits == expected.bits) {
        // dataSize in bytes becomes a count of interleaved floats: 384 000 bytes give 96 000
        // floats.
        frames.resize(header.dataSize / sizeof(float));
        // The second resize shrinks the vector to the floats actually read, so a short file yields
        // only the samples it holds and no trailing zeros.
        frames.resize(std::fread(frames.data(), sizeof(float), frames.size(), file));
    }
    std::fclose(file);
    return frames;
}

bool writeStereoWave(const std::string& path, const std::vector<float>& frames) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    WaveHeader header;
    header.dataSize = uint32_t(frames.size() * sizeof(float));
    // The RIFF size leaves out its own tag and size field, 8 bytes, so it is the data size plus
    // 36.
    header.riffSize = header.dataSize + sizeof header - 8;
    bool ok = std::fwrite(&header, sizeof header, 1, file) == 1 &&
              std::fwrite(frames.data(), sizeof(float), frames.size(), file) == frames.size();
    // The file is closed even after a failed write, and a failing close also returns false.
    return std::fclose(file) == 0 && ok;
}
