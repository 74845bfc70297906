#pragma once
// The output drivers, in the media library (the interface is AVAudioOutput.h).
//
// - `AVAudioPortAudioDriver`: the default output device through PortAudio (ALSA or
//   JACK; PulseAudio and PipeWire through their ALSA plug-ins).
// - `AVAudioOfflineDriver`: no device. Rendered by hand (`render`, for tests and
//   benchmarks) or by a thread of its own paced in real time, so that loops and timers
//   behave as with a device; either way optionally written to a 32-bit float WAV file
//   through a `WaveFileRecorder` (WaveFileRecorder.h: the ring, the writer thread, the
//   failure and its report). Paced, time the render thread did not run (the process
//   stopped and continued) is not made up: the sound goes on from the moment it runs
//   again, as a device's does. Paced, the driver never waits for the disk: a start waits at
//   most a second for the file to be made (never for a write), a stop only asks for the
//   file to be paused, and a block that finds the ring full is lost to the file, which
//   is reported at once. By hand, the caller keeps step with the disk: a start waits until
//   the file is made, a block waits for room, a stop until the file is paused. The file
//   lasts as long as the driver: a stop pauses it, whole as it stands, and the next start
//   continues it, so it holds everything rendered, in order; it is finished when the
//   driver ends. One file has one writer at a time: a second driver of the process
//   cannot open it meanwhile.
//
// The media library's default maker follows the process's output choice
// (AVAudioOutputChoice.h), falling back to the paced offline driver with a log line when
// the machine has no sound device.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audiotoolbox/AudioTypes.h"
#include "avfaudio/AVAudioFormat.h"
#include "avfaudio/AVAudioOutput.h"
#include "avfaudio/AVAudioPCMBuffer.h"
#include "avfaudio/RunningGap.h"
#include "foundation/NSError.h"

class WaveFileRecorder;

class AVAudioOfflineDriver : public AVAudioOutputDriver {
public:
    enum class Pacing { manual, realTime };

    // 48 kHz stereo unless told otherwise. `wavPath` empty: nothing is written.
    static std::shared_ptr<AVAudioOfflineDriver> make(Pacing pacing = Pacing::manual, std::string wavPath = {},
                                                      AVAudioFormatPtr format = nullptr,
                                                      AUAudioFrameCount blockFrames = 512);
    ~AVAudioOfflineDriver() override;

    AVAudioFormatPtr format() const override { return format_; }
    // Opens the WAV file, once (see above); false when another driver of the process is
    // writing it (EBUSY). A file that cannot be made is reported as a write failure.
    bool prepare(NSErrorPtr* outError) override;
    // Fails with the injected error once after `failNextStart`, and as `prepare` does. A
    // start after a stop continues the file.
    bool start(RenderFunction render, NSErrorPtr* outError) override;
    // Stops rendering and has the WAV file paused (also one prepared but never started),
    // its header saying what it holds, so that it is whole as it stands: paced, the
    // writer is asked and the stop returns at once; by hand, it waits until it is done.
    void stop() override;
    std::string name() const override { return "offline"; }

    // Why the WAV file could not be written whole, as soon as that is found; empty while
    // all went well.                                                               [any]
    std::string writeFailure() const override;
    void setWriteFailureHandler(WriteFailureHandler handler) override;  // [any]
    bool waitUntilWritten(std::chrono::milliseconds stall, std::chrono::milliseconds bound,
                          const WaitWatch& watch = {}) override;

    // Manual pacing: renders `frames` frames into `buffer` (of the driver's format and
    // large enough) at once; false while stopped, when paced, or for an unfit buffer.
    //                                                                      [not render]
    bool render(AVAudioPCMBuffer& buffer, AVAudioFrameCount frames);
    // The next start fails with `error`.
    void failNextStart(NSErrorPtr error) { startError_ = std::move(error); }
    bool isStarted() const { return started_.load(); }
    // Lowers the most bytes of sound the WAV file takes below the format's limit (for
    // tests of a file that reaches it). Before `prepare` or `start`.
    void setWavDataLimit(uint64_t bytes);

    AVAudioOfflineDriver(Pacing pacing, std::string wavPath, AVAudioFormatPtr format, AUAudioFrameCount blockFrames);

private:
    void pace();  // the paced render thread                                   [render]

    const Pacing pacing_;
    const AVAudioFormatPtr format_;
    const AUAudioFrameCount blockFrames_;
    NSErrorPtr startError_;
    RenderFunction render_;
    std::atomic<bool> started_{false};
    std::mutex manualRender_;  // a render by hand against a stop; never taken paced
    std::thread thread_;
    // The WAV file's side; null when nothing is written.
    const std::unique_ptr<WaveFileRecorder> wav_;

    static constexpr uint64_t kRingSeconds = 4;
    // A paced start waits this long at most for the file to be made.
    static constexpr std::chrono::milliseconds kOpenWait{1000};
    // Paced, a block is due every few milliseconds; a thread that runs comes late by a
    // little, which is made up. Later than this, it did not run, and the pace goes on from
    // now. Shorter than the gap of the end's wait for the disk (WaveFileRecorder.cpp): what
    // is made up is rendered at once, ahead of the sound's own clock, and leaves what
    // schedules sound ahead of the render (a player's read-ahead) that much less time.
    static constexpr RunningGap kPaceRunningGap{std::chrono::milliseconds{250}};
};

class AVAudioPortAudioDriver : public AVAudioOutputDriver {
public:
    // The default output device; null with the reason when there is none. Probing
    // keeps PortAudio's back ends quiet and never starts a JACK server.
    static std::shared_ptr<AVAudioPortAudioDriver> openDefault(NSErrorPtr* outError);
    ~AVAudioPortAudioDriver() override;

    AVAudioFormatPtr format() const override { return format_; }
    bool start(RenderFunction render, NSErrorPtr* outError) override;
    void stop() override;
    std::string name() const override { return "PortAudio: " + deviceName_; }

    AVAudioPortAudioDriver(int device, std::string deviceName, AVAudioFormatPtr format, double latency);
    // PortAudio's callback lands here.                                    [render]
    void renderFromDevice(unsigned long frames, float* const* out) { render_(AUAudioFrameCount(frames), out); }

private:
    int device_;
    std::string deviceName_;
    AVAudioFormatPtr format_;
    double latency_;
    RenderFunction render_;
    void* stream_ = nullptr;
};
