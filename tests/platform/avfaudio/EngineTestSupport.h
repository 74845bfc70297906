/*
 * Helpers for engine tests. OfflineEngine attaches a new engine to an offline driver that is paced
 * by hand, so render pulls exactly the frames a test asks for. CompletionCounter counts
 * completion-handler calls from any thread and lets a test block until enough have arrived.
 * toneFile writes a float WAV tone and opens it, and zeroCrossings counts sign changes in rendered
 * samples.
 */
#pragma once
// An engine rendered by hand through the offline driver, files to play, and a counter
// that waits for completions arriving on other threads.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "AudioFixtures.h"
#include "avfaudio/AVAudioEngine.h"
#include "avfaudio/AVAudioOutputDriver.h"
#include "avfaudio/AVAudioPlayerNode.h"
#include "support/TempFolder.h"

struct OfflineEngine {
    explicit OfflineEngine(std::string wavPath = {})
        : engine(AVAudioEngine::make()),
          driver(AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::manual, std::move(wavPath))) {
        engine->setOutputDriver(driver);
    }

    // Renders `frames` in blocks of `block` and returns them channel by channel.
    std::vector<std::vector<float>> render(AVAudioFrameCount frames, AVAudioFrameCount block = 512) {
        std::vector<std::vector<float>> out(driver->format()->channelCount());
        auto buffer = AVAudioPCMBuffer::make(driver->format(), block);
        for (AVAudioFrameCount done = 0; done < frames; done += block) {
            // The last block may be short: 1200 frames in blocks of 512 renders 512, 512 and then
            // 176.
            const AVAudioFrameCount n = std::min(block, frames - done);
            EXPECT_TRUE(driver->render(*buffer, n));
            for (std::size_t c = 0; c < out.size(); ++c)
                out[c].insert(out[c].end(), buffer->floatChannelData()[c], buffer->floatChannelData()[c] + n);
        }
        return out;
    }

    AVAudioEnginePtr engine;
    std::shared_ptr<AVAudioOfflineDriver> driver;
};

class CompletionCounter {
public:
    AVAudioNodeCompletionHandler handler() {
        // The handler captures this, so the counter must outlive every call to it.
        return [this] {
            std::lock_guard lock(mutex_);
            ++count_;
            if (std::this_thread::get_id() == testThread_) ++onTestThread_;
            changed_.notify_all();
        };
    }
    // The count once it reaches `n`, or what it is after a generous wait.
    int waitFor(int n) {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wakeups, and the ten-second bound turns a missing
        // completion into a failed count rather than a hang.
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= n; });
        return count_;
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    int onTestThread() {
        std::lock_guard lock(mutex_);
        return onTestThread_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
    int onTestThread_ = 0;
    // Captured at construction, so onTestThread_ counts only the handlers that ran on the thread
    // that created the counter.
    std::thread::id testThread_ = std::this_thread::get_id();
};

// A tone file opened for reading.
inline AVAudioFilePtr toneFile(const TempFolder& folder, const std::string& name, int rate, int channels,
                               double seconds, double hertz = 1000) {
    const auto path = folder.path() / name;
    if (!writeTone(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, channels, seconds, hertz)) return nullptr;
    return AVAudioFile::forReading(URL::fileURLWithPath(path.string()), nullptr);
}

inline int zeroCrossings(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    int count = 0;
    // Compares each sample with the one before it, treating zero as non-negative, and stops at the
    // end of the samples even when to goes past it.
    for (std::size_t i = from + 1; i < to && i < samples.size(); ++i) count += (samples[i - 1] < 0) != (samples[i] < 0);
    return count;
}
