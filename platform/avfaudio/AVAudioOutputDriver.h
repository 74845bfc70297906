#pragma once
// The output drivers, in the media library (the interface is AVAudioOutput.h).
//
// - `AVAudioPortAudioDriver`: the default output device through PortAudio (ALSA or
//   JACK; PulseAudio and PipeWire through their ALSA plug-ins).
// - `AVAudioOfflineDriver`: no device. Rendered by hand (`render`, for tests and
//   benchmarks) or by a thread paced in real time, so that loops and timers behave as
//   with a device; either way optionally written to a 32-bit float WAV file
//   (`WaveFileWriter`). The rendering thread only copies each block into a preallocated
//   ring of four seconds; a writer thread of the driver, running while it is started,
//   takes the sound from there to the file and brings the header up to date after each
//   write (ten times a second while sound comes), so the file is whole as far as it is
//   written at any moment, also for a reader during a take or after the process is
//   killed. The file lasts as long as the driver: a stop writes what the ring holds and
//   pauses the file, whole as it stands, and the next start continues it, so it holds
//   everything rendered, in order; it is closed when the driver ends. One file has one
//   writer at a time: a second driver of the process cannot open it meanwhile. At the
//   format's size limit (4 GiB of sound) the file is finished there, once, with a log
//   line; the sound goes on unwritten. A file that cannot be written whole (a failed
//   write; sound that finds the ring full, paced) is removed at once by the thread that
//   finds it, with a line on standard output and standard error, and the write failure
//   handler is told; the sound goes on unwritten. Rendered by hand, a block that finds
//   the ring full waits for room.
//
// The media library's default maker follows the process's output choice
// (AVAudioOutputChoice.h), falling back to the paced offline driver with a log line when
// the machine has no sound device.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audiotoolbox/AudioTypes.h"
#include "avfaudio/AVAudioFormat.h"
#include "avfaudio/AVAudioOutput.h"
#include "avfaudio/AVAudioPCMBuffer.h"
#include "foundation/NSError.h"

class WaveFileWriter;

class AVAudioOfflineDriver : public AVAudioOutputDriver {
public:
    enum class Pacing { manual, realTime };

    // 48 kHz stereo unless told otherwise. `wavPath` empty: nothing is written.
    static std::shared_ptr<AVAudioOfflineDriver> make(Pacing pacing = Pacing::manual, std::string wavPath = {},
                                                      AVAudioFormatPtr format = nullptr,
                                                      AUAudioFrameCount blockFrames = 512);
    ~AVAudioOfflineDriver() override;

    AVAudioFormatPtr format() const override { return format_; }
    // Creates the WAV file, once; false when it cannot be created or another driver of
    // the process is writing it (EBUSY).
    bool prepare(NSErrorPtr* outError) override;
    // Fails with the injected error once after `failNextStart`, and when the WAV file
    // cannot be created. A start after a stop continues the file.
    bool start(RenderFunction render, NSErrorPtr* outError) override;
    // Writes what waits for the WAV file and pauses it (also one prepared but never
    // started) with its header saying what it holds, so that it is whole as it stands.
    void stop() override;
    std::string name() const override { return "offline"; }

    // Manual pacing: renders `frames` frames into `buffer` (of the driver's format and
    // large enough) at once; false while stopped or for an unfit buffer.
    bool render(AVAudioPCMBuffer& buffer, AVAudioFrameCount frames);
    // The next start fails with `error`.
    void failNextStart(NSErrorPtr error) { startError_ = std::move(error); }
    bool isStarted() const { return started_.load(); }
    // Why the WAV file could not be written whole, as soon as it is found: the file is
    // then removed, the reason printed and nothing more written. Empty while all went
    // well.                                                                   [any]
    std::string writeFailure() const;
    // Told once, with the file's path and the reason, when the WAV file fails, after it
    // is removed and the line printed; on the thread that found it (the writer thread,
    // or one that stops or ends the driver).
    using WriteFailureHandler = std::function<void(const std::string& path, const std::string& reason)>;
    void setWriteFailureHandler(WriteFailureHandler handler);  // [any]
    // Lowers the most bytes of sound the WAV file takes below the format's limit (for
    // tests of a file that reaches it). Before `prepare` or `start`.
    void setWavDataLimit(uint64_t bytes) { wavDataLimit_ = bytes; }

    AVAudioOfflineDriver(Pacing pacing, std::string wavPath, AVAudioFormatPtr format, AUAudioFrameCount blockFrames);

private:
    void renderBlock(float* const* out, AUAudioFrameCount frames);
    void pace();
    // The WAV file's side.
    void pushToRing(const float* const* out, AUAudioFrameCount frames);  // [render]
    void startWriter();
    void stopWriter();
    void writeLoop();
    bool drainRing();
    void finishFullWav();
    void failWav(const std::string& reason);

    const Pacing pacing_;
    const std::string wavPath_;
    const AVAudioFormatPtr format_;
    const AUAudioFrameCount blockFrames_;
    NSErrorPtr startError_;
    RenderFunction render_;
    std::atomic<bool> started_{false};
    mutable std::mutex renderMutex_;  // manual renders against stop
    std::thread thread_;
    // Used by the writer thread while it runs, else by the controlling thread.
    std::unique_ptr<WaveFileWriter> wav_;
    uint64_t wavDataLimit_ = UINT64_MAX;
    std::string wavKey_;  // the path of the open file, as the other drivers see it

    static constexpr uint64_t kRingSeconds = 4;
    static constexpr std::chrono::milliseconds kWriterPeriod{100};
    // The ring between the rendering thread and the writer: interleaved frames; the
    // renderer counts the frames it put in (`ringIn_`), the writer those it took out.
    std::vector<float> ring_;
    uint64_t ringFrames_ = 0;
    std::atomic<uint64_t> ringIn_{0};
    std::atomic<uint64_t> ringOut_{0};
    // Whether rendered blocks go to the ring: while the file is open, whole and short of
    // its limit. The renderer clears it when the ring is full (paced), the writer when
    // the file ends.
    std::atomic<bool> wavTaking_{false};
    std::atomic<bool> ringOverflowed_{false};
    std::thread writer_;
    std::mutex writerMutex_;
    std::condition_variable writerWake_;  // the writer: stop, or the ring wants room
    std::condition_variable ringRoom_;    // a block rendered by hand: the writer made room
    bool writerStop_ = false;
    bool roomWanted_ = false;

    mutable std::mutex failureMutex_;
    std::string writeFailure_;
    WriteFailureHandler failureHandler_;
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
