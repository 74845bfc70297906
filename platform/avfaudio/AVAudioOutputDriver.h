#pragma once
// Where an engine's output goes, chosen at run time.
//
// - `AVAudioPortAudioDriver`: the default output device through PortAudio (ALSA or
//   JACK; PulseAudio and PipeWire through their ALSA plug-ins).
// - `AVAudioOfflineDriver`: no device. Rendered by hand (`render`, for tests and
//   benchmarks) or by a thread paced in real time, so that loops and timers behave as
//   with a device; either way optionally written to a 32-bit float WAV file
//   (`WaveFileWriter`). One file has one writer at a time: a second driver of the process
//   cannot open it meanwhile. At the format's size limit (4 GiB of sound) the file is
//   finished there, once, with a log line; the sound goes on unwritten.
//
// `makeDefault` follows the process's output choice (`AVAudioOutputChoice`): the paced
// offline driver, the same writing a WAV file, a device the program opened itself, or
// PortAudio's default device, falling back to the paced offline driver with a log line
// when the machine has no sound device. The drivers are in the media library, which
// `makeDefault` loads when needed (AVAudioMedia.h).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audiotoolbox/AudioTypes.h"
#include "avfaudio/AVAudioFormat.h"
#include "avfaudio/AVAudioPCMBuffer.h"
#include "foundation/NSError.h"

class WaveFileWriter;

class AVAudioOutputDriver {
public:
    // Fills `frames` frames, one pointer per channel of the driver's format.  [render]
    using RenderFunction = std::function<void(AUAudioFrameCount frames, float* const* out)>;

    virtual ~AVAudioOutputDriver() = default;
    // Deinterleaved float32 at the device's rate and channel count.
    virtual AVAudioFormatPtr format() const = 0;
    // Opens what the driver writes to, so that a start soon after is quick; a start
    // without it opens it itself. False, with the reason, when it cannot. [any]
    virtual bool prepare(NSErrorPtr* /*outError*/) { return true; }
    // Starts calling `render` on the driver's thread.                   [any]
    virtual bool start(RenderFunction render, NSErrorPtr* outError) = 0;
    // Returns once `render` is no longer called.                        [any]
    virtual void stop() = 0;
    virtual std::string name() const = 0;

    static std::shared_ptr<AVAudioOutputDriver> makeDefault();
};

// Where `makeDefault` sends the sound. A program sets it once (`AVAudioOutputChoose`);
// until then QBP_AUDIO_OUTPUT is read once, for scripts: "offline", "wav:<path>", anything
// else (or nothing) for the default device.
struct AVAudioOutputChoice {
    enum class Kind {
        defaultDevice,  // PortAudio's default device, opened when an engine starts
        openedDevice,   // `device`, opened by the program; the next `makeDefault` takes it
        offline,        // the offline driver, paced in real time
        wavFile,        // the same, writing `wavPath`
    };
    Kind kind = Kind::defaultDevice;
    std::string wavPath;
    std::shared_ptr<AVAudioOutputDriver> device;

    static AVAudioOutputChoice defaultDevice() { return {}; }
    static AVAudioOutputChoice openedDevice(std::shared_ptr<AVAudioOutputDriver> driver) {
        return {Kind::openedDevice, {}, std::move(driver)};
    }
    static AVAudioOutputChoice offline() { return {Kind::offline, {}, nullptr}; }
    static AVAudioOutputChoice wavFile(std::string path) { return {Kind::wavFile, std::move(path), nullptr}; }
    // The choice QBP_AUDIO_OUTPUT's text names.
    static AVAudioOutputChoice fromText(const std::string& text);
};

void AVAudioOutputChoose(AVAudioOutputChoice choice);  // [any]
// The choice in force; an opened device stays in it until `makeDefault` takes it. [any]
AVAudioOutputChoice AVAudioOutputChosen();

class AVAudioOfflineDriver : public AVAudioOutputDriver {
public:
    enum class Pacing { manual, realTime };

    // 48 kHz stereo unless told otherwise. `wavPath` empty: nothing is written.
    static std::shared_ptr<AVAudioOfflineDriver> make(Pacing pacing = Pacing::manual, std::string wavPath = {},
                                                      AVAudioFormatPtr format = nullptr,
                                                      AUAudioFrameCount blockFrames = 512);
    ~AVAudioOfflineDriver() override;

    AVAudioFormatPtr format() const override { return format_; }
    // Creates the WAV file; false when it cannot be created or another driver of the
    // process is writing it (EBUSY).
    bool prepare(NSErrorPtr* outError) override;
    // Fails with the injected error once after `failNextStart`, and when the WAV file
    // cannot be created.
    bool start(RenderFunction render, NSErrorPtr* outError) override;
    // Finishes the WAV file, also one prepared but never started.
    void stop() override;
    std::string name() const override { return "offline"; }

    // Manual pacing: renders `frames` frames into `buffer` (of the driver's format and
    // large enough) at once; false while stopped or for an unfit buffer.
    bool render(AVAudioPCMBuffer& buffer, AVAudioFrameCount frames);
    // The next start fails with `error`.
    void failNextStart(NSErrorPtr error) { startError_ = std::move(error); }
    bool isStarted() const { return started_.load(); }
    // Why the WAV file could not be written whole, once stopped: the file is then
    // removed and the reason printed. Empty while all went well.
    std::string writeFailure() const;
    // Lowers the most bytes of sound the WAV file takes below the format's limit (for
    // tests of a file that reaches it). Before `prepare` or `start`.
    void setWavDataLimit(uint64_t bytes) { wavDataLimit_ = bytes; }

    AVAudioOfflineDriver(Pacing pacing, std::string wavPath, AVAudioFormatPtr format, AUAudioFrameCount blockFrames);

private:
    void renderBlock(float* const* out, AUAudioFrameCount frames);
    void pace();
    void finishFullWav();

    const Pacing pacing_;
    const std::string wavPath_;
    const AVAudioFormatPtr format_;
    const AUAudioFrameCount blockFrames_;
    NSErrorPtr startError_;
    RenderFunction render_;
    std::atomic<bool> started_{false};
    mutable std::mutex renderMutex_;  // manual renders against stop
    std::thread thread_;
    std::unique_ptr<WaveFileWriter> wav_;
    uint64_t wavDataLimit_ = UINT64_MAX;
    std::string wavKey_;  // the path of the open file, as the other drivers see it
    std::vector<float> interleaved_;
    std::string writeFailure_;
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
