#pragma once
// What the tests of the sound file share: a ramp that is known exactly when read back, the
// checks that a WAV file is whole and holds it, the failure reports a writer sends, and a
// disk that stops answering.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "avfaudio/AVAudioOutput.h"
#include "support/CommandOutput.h"
#include "support/FailureOutcome.h"
#include "support/SlowDisk.h"
#include "support/TempFolder.h"

// Frames of the WAV file at `path` as its header declares them; -1 when unreadable.
inline sf_count_t declaredFrames(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return -1;
    sf_close(file);
    return info.frames;
}

// Whether `condition` came true within a generous bound, which only keeps a broken writer
// from hanging the test.
inline bool waitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 6000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// The failures reported through a handler, what became of each file, and the threads and
// times they came at.
struct FailureReports {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string> outcomes;
    std::vector<std::thread::id> threads;
    std::vector<std::chrono::steady_clock::time_point> times;

    AVAudioOutputDriver::WriteFailureHandler handler() {
        return [this](const std::string& path, const std::string& reason, const std::string& outcome) {
            std::lock_guard lock(mutex);
            lines.push_back(path + ": " + reason);
            outcomes.push_back(outcome);
            threads.push_back(std::this_thread::get_id());
            times.push_back(std::chrono::steady_clock::now());
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return lines.size();
    }
};

// Frame i of the ramp: exact in float, so what is read back must equal it. The left
// channel rises, the right is its negation.
inline float rampAt(sf_count_t frame) { return float(frame) / 1048576.0f; }

// The file is whole (its sizes agree with its length), libsndfile reads it as float with
// exactly the ramp's first `frames` frames, and sox reads it without a word.
inline void expectWholeRamp(const std::filesystem::path& wav, sf_count_t frames) {
    const std::string bytes = readFile(wav);
    ASSERT_GE(bytes.size(), 12u);
    uint32_t riffBytes = 0;
    std::memcpy(&riffBytes, bytes.data() + 4, 4);
    EXPECT_EQ(riffBytes, bytes.size() - 8);

    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_TRUE(file) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(info.frames, frames);
    std::vector<float> samples(std::size_t(frames) * 2 + 2);
    EXPECT_EQ(sf_readf_float(file, samples.data(), frames + 1), frames);
    sf_close(file);
    for (sf_count_t i = 0; i < frames; ++i) {
        ASSERT_EQ(samples[std::size_t(i) * 2], rampAt(i)) << i;
        ASSERT_EQ(samples[std::size_t(i) * 2 + 1], -rampAt(i)) << i;
    }

    if (!haveCommand("sox")) return;
    // sox warns on standard error about any header it has to guess around.
    EXPECT_EQ(commandOutput("sox '" + wav.string() + "' -n 2>&1"), "");
    EXPECT_EQ(commandOutput("soxi -s '" + wav.string() + "' 2>&1"), std::to_string(frames) + "\n");
    EXPECT_EQ(commandOutput("soxi -e '" + wav.string() + "' 2>&1"), "Floating Point PCM\n");
}

// Every write of the process held while in scope, as by a disk that stopped answering.
class HeldDisk {
public:
    HeldDisk() { SlowDisk::hold(); }
    ~HeldDisk() { release(); }
    HeldDisk(const HeldDisk&) = delete;
    HeldDisk& operator=(const HeldDisk&) = delete;
    void release() { SlowDisk::release(); }
};

inline std::chrono::steady_clock::duration took(const std::function<void()>& call) {
    const auto begin = std::chrono::steady_clock::now();
    call();
    return std::chrono::steady_clock::now() - begin;
}
