#pragma once
// Reading a sound file back through libsndfile, the reference reader: the tests that
// include this link PkgConfig::SNDFILE themselves.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct SoundFileContents {
    SF_INFO info{};
    std::vector<float> samples;  // interleaved, info.frames × info.channels

    // The samples of one channel.
    std::vector<float> channel(int index) const {
        std::vector<float> out;
        for (std::size_t i = std::size_t(index); i < samples.size(); i += std::size_t(info.channels))
            out.push_back(samples[i]);
        return out;
    }
};

// The whole file at `path`, as its header declares it; empty when libsndfile cannot open it
// or reads fewer frames than the header declares.
inline std::optional<SoundFileContents> readSoundFile(const std::string& path) {
    SoundFileContents contents;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &contents.info);
    if (!file) return std::nullopt;
    contents.samples.resize(std::size_t(contents.info.frames) * std::size_t(contents.info.channels));
    const sf_count_t read = sf_readf_float(file, contents.samples.data(), contents.info.frames);
    sf_close(file);
    if (read != contents.info.frames) return std::nullopt;
    return contents;
}

// The longest stretch of digital silence (every channel below 2^-24, -144 dBFS) between
// the first and the last sound of `contents`, in frames; from frame `from` on, when given,
// where a stretch counts from that frame.
inline std::size_t longestSilenceWithin(const SoundFileContents& contents, std::size_t from = 0) {
    constexpr float kSilent = 1.0f / 16777216.0f;
    const auto channels = std::size_t(contents.info.channels);
    if (channels == 0) return 0;
    std::size_t run = 0, longest = 0;
    bool sounded = from > 0;
    for (std::size_t at = from * channels; at + channels <= contents.samples.size(); at += channels) {
        bool silent = true;
        for (std::size_t c = 0; c < channels; ++c) silent = silent && std::fabs(contents.samples[at + c]) < kSilent;
        if (!silent) {
            if (sounded) longest = std::max(longest, run);
            sounded = true;
            run = 0;
        } else {
            ++run;
        }
    }
    return longest;
}
