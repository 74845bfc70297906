// Writes and reads 60 s of stereo 24-bit audio at 48 kHz through QAIFF and through
// libsndfile, in blocks of 4096 frames, and reports the multiple of real time
// ("x_realtime": seconds of audio handled per second of wall-clock time).

#include <benchmark/benchmark.h>

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "aiff/QAiff.h"

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 60;
constexpr int kChannels = 2;
constexpr int kBlockFrames = 4096;
// 2,880,000 frames per run; at 4096 frames per block that is 703 full blocks plus one of 512.
constexpr int64_t kFrames = int64_t(kRate) * kSeconds;

std::string benchPath(const char* name) { return (std::filesystem::temp_directory_path() / name).string(); }

// One 4096-frame stereo block of pseudo-random samples, built on the first call and then shared by
// every write, so each file repeats it, the last time only in part.
const std::vector<int32_t>& block() {
    static std::vector<int32_t> samples = [] {
        std::vector<int32_t> s(size_t(kBlockFrames * kChannels));
        uint32_t seed = 1;
        for (auto& v : s) {
            // A linear congruential step; the fixed seed of 1 makes every run produce the same
            // samples.
            seed = seed * 1664525u + 1013904223u;
            // Clearing the low 8 bits leaves only the 24 bits a 24-bit sample can hold,
            // left-justified in the 32-bit int.
            v = int32_t(seed & 0xFFFFFF00u);
        }
        return s;
    }();
    return samples;
}

void reportRealtime(benchmark::State& state) {
    // The iteration-invariant rate multiplies the 60 s of audio per run by the iteration count and
    // divides by the measured time, giving seconds of audio per second.
    state.counters["x_realtime"] = benchmark::Counter(double(kSeconds), benchmark::Counter::kIsIterationInvariantRate);
}

void writeQaiff(const std::string& path) {
    AIFF_Handle* h = AIFF_OpenFile(path.c_str(), AIFF_FLAG_WRITE);
    AIFF_SetAudioFormat(h, kChannels, 24, kRate);
    AIFF_StartWritingSamples(h);
    for (int64_t done = 0; done < kFrames; done += kBlockFrames) {
        // The last pass is clamped: 2,880,000 − 703 × 4096 = 512 frames.
        int frames = int(std::min<int64_t>(kBlockFrames, kFrames - done));
        // QAIFF counts interleaved samples, not frames, hence frames × 2.
        AIFF_WriteSamples32Bit(h, block().data(), frames * kChannels);
    }
    AIFF_EndWritingSamples(h);
    AIFF_CloseFile(h);
}

void writeSndfile(const std::string& path) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = kChannels;
    // AIFF container with 24-bit PCM, the same sample width the QAIFF path writes.
    info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_24;
    SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
    for (int64_t done = 0; done < kFrames; done += kBlockFrames) {
        sf_count_t frames = std::min<int64_t>(kBlockFrames, kFrames - done);
        // libsndfile's writef call counts frames, unlike QAIFF's sample count.
        sf_writef_int(sf, block().data(), frames);
    }
    sf_close(sf);
}

void BM_QaiffWrite(benchmark::State& state) {
    const std::string path = benchPath("qbp-bench-qaiff.aif");
    // The same path is rewritten each iteration; the file is removed once, after timing.
    for (auto _ : state) writeQaiff(path);
    reportRealtime(state);
    std::filesystem::remove(path);
}

void BM_SndfileWrite(benchmark::State& state) {
    const std::string path = benchPath("qbp-bench-sndfile.aif");
    for (auto _ : state) writeSndfile(path);
    reportRealtime(state);
    std::filesystem::remove(path);
}

// Reads the file as left-justified 32-bit integers (arg 0) or floats (arg 1).
void BM_QaiffRead(benchmark::State& state) {
    const std::string path = benchPath("qbp-bench-qaiff-read.aif");
    // The file is written once before timing, so only opening and reading are measured.
    writeQaiff(path);
    std::vector<int32_t> wide(size_t(kBlockFrames * kChannels));
    std::vector<float> floats(wide.size());
    for (auto _ : state) {
        AIFF_Handle* h = AIFF_OpenFile(path.c_str(), AIFF_FLAG_READ);
        int64_t total = 0;
        int got;
        // Each QAIFF read returns a count of interleaved samples; a result of 0 or less ends the
        // loop.
        if (state.range(0) == 0)
            while ((got = AIFF_ReadSamples32Bit(h, wide.data(), int(wide.size()))) > 0) total += got;
        else
            while ((got = AIFF_ReadSamplesFloat(h, floats.data(), int(floats.size()))) > 0) total += got;
        // A full read is 5,760,000 samples (2,880,000 frames × 2); anything less marks the
        // benchmark as failed instead of reporting a faster time.
        if (total != kFrames * kChannels) state.SkipWithError("short read");
        // Both buffers are marked as used so neither read loop's output can be optimised away.
        benchmark::DoNotOptimize(wide.data());
        benchmark::DoNotOptimize(floats.data());
        AIFF_CloseFile(h);
    }
    reportRealtime(state);
    std::filesystem::remove(path);
}

void BM_SndfileRead(benchmark::State& state) {
    const std::string path = benchPath("qbp-bench-sndfile-read.aif");
    writeSndfile(path);
    std::vector<int32_t> wide(size_t(kBlockFrames * kChannels));
    std::vector<float> floats(wide.size());
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
        int64_t total = 0;
        sf_count_t got;
        // libsndfile counts frames here, so each call asks for 4096 frames and the total is
        // checked against 2,880,000.
        if (state.range(0) == 0)
            while ((got = sf_readf_int(sf, wide.data(), kBlockFrames)) > 0) total += got;
        else
            while ((got = sf_readf_float(sf, floats.data(), kBlockFrames)) > 0) total += got;
        if (total != kFrames) state.SkipWithError("short read");
        benchmark::DoNotOptimize(wide.data());
        benchmark::DoNotOptimize(floats.data());
        sf_close(sf);
    }
    reportRealtime(state);
    std::filesystem::remove(path);
}

}  // namespace

// UseRealTime makes wall-clock time the measured time, so waits on file I/O count.
BENCHMARK(BM_QaiffWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SndfileWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
// Arg 0 reads ints, arg 1 floats.
BENCHMARK(BM_QaiffRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SndfileRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
