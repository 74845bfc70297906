#pragma once
// Short audio files written for the engine tests: tones through libsndfile, compressed
// forms through the ffmpeg command.

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Writes `seconds` of a sine of `hertz` (each further channel a fifth higher) at half
// scale; false when libsndfile cannot write the file.
inline bool writeTone(const std::filesystem::path& path, int format, int rate, int channels, double seconds,
                      double hertz = 1000) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    const auto frames = sf_count_t(seconds * rate);
    std::vector<float> samples(std::size_t(frames) * std::size_t(channels));
    for (sf_count_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[std::size_t(i) * std::size_t(channels) + std::size_t(c)] =
                0.5f * float(std::sin(2 * M_PI * hertz * (c ? 1.5 : 1.0) * double(i) / rate));
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return true;
}

// Encodes `wav` into `out` (format by extension); false when ffmpeg fails.
inline bool encodeWithFFmpeg(const std::filesystem::path& wav, const std::filesystem::path& out) {
    const std::string command = "ffmpeg -nostdin -v error -y -i '" + wav.string() + "' '" + out.string() + "'";
    return std::system(command.c_str()) == 0;
}
