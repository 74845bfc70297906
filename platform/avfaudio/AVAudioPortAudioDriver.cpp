/*
 * Plays the engine's output on PortAudio's default output device through a non-interleaved float32
 * stream. openDefault initializes PortAudio and chooses the device, channel count and rate. start
 * opens a stream whose callback hands each device buffer to renderFromDevice. stop closes the
 * stream, and the destructor also balances Pa_Initialize with Pa_Terminate. One process-wide mutex
 * serializes PortAudio's initialize, terminate, probe and open calls.
 */
#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "avfaudio/AVAudioOutputDriver.h"

namespace {

// As a function-local static, one mutex is shared by every driver and created on first use.
std::mutex& portAudioMutex() {
    static std::mutex mutex;
    return mutex;
}

// PortAudio's ALSA and JACK back ends report every device they probe on standard error;
// their lines carry nothing a user of the engine could act on, so probing runs with
// standard error pointed at /dev/null.
class QuietStandardError {
public:
    QuietStandardError() {
        // If dup fails, saved_ stays negative: standard error is not redirected, and the
        // destructor restores nothing.
        saved_ = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStandardError() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

// An empty text falls back to PortAudio's own message for the code.
NSErrorPtr portAudioError(PaError code, const std::string& text = {}) {
    return NSError::errorWithDomain("PortAudio", code,
                                    {{NSLocalizedDescriptionKey, text.empty() ? Pa_GetErrorText(code) : text}});
}

int streamCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* driver) {
    // With paNonInterleaved, PortAudio passes output as an array of per-channel buffers, which
    // matches float* const*.
    static_cast<AVAudioPortAudioDriver*>(driver)->renderFromDevice(frames, static_cast<float* const*>(output));
    // Always returning paContinue keeps the stream running until stop.
    return paContinue;
}

}  // namespace

std::shared_ptr<AVAudioPortAudioDriver> AVAudioPortAudioDriver::openDefault(NSErrorPtr* outError) {
    std::lock_guard lock(portAudioMutex());
    // Never start a JACK server just to look for a device.
    setenv("JACK_NO_START_SERVER", "1", 0);
    QuietStandardError quiet;
    PaError rc = Pa_Initialize();
    if (rc != paNoError) {
        setError(outError, portAudioError(rc));
        return nullptr;
    }
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (!info || info->maxOutputChannels < 1) {
        // This failure terminates here; for a returned driver, its destructor does it.
        Pa_Terminate();
        setError(outError, portAudioError(paDeviceUnavailable, "no default output device"));
        return nullptr;
    }
    // Uses stereo when the device has at least two outputs and mono otherwise; for example, 8
    // outputs give 2 channels.
    const int channels = info->maxOutputChannels >= 2 ? 2 : 1;
    PaStreamParameters parameters{device, channels, paFloat32 | paNonInterleaved, info->defaultHighOutputLatency,
                                  nullptr};
    double rate = 48000;
    // Prefers 48000 Hz; a device that rejects it gets its default rate.
    if (Pa_IsFormatSupported(nullptr, &parameters, rate) != paFormatIsSupported) rate = info->defaultSampleRate;
    return std::make_shared<AVAudioPortAudioDriver>(device, info->name ? info->name : "",
                                                    AVAudioFormat::standardFormat(rate, AVAudioChannelCount(channels)),
                                                    info->defaultHighOutputLatency);
}

AVAudioPortAudioDriver::AVAudioPortAudioDriver(int device, std::string deviceName, AVAudioFormatPtr format,
                                               double latency)
    : device_(device), deviceName_(std::move(deviceName)), format_(std::move(format)), latency_(latency) {}

AVAudioPortAudioDriver::~AVAudioPortAudioDriver() {
    stop();
    std::lock_guard lock(portAudioMutex());
    Pa_Terminate();
}

bool AVAudioPortAudioDriver::start(RenderFunction render, NSErrorPtr* outError) {
    // A second start while a stream runs keeps the first render function and reports success.
    if (stream_) return true;
    render_ = std::move(render);
    PaStreamParameters parameters{device_, int(format_->channelCount()), paFloat32 | paNonInterleaved, latency_,
                                  nullptr};
    PaStream* stream = nullptr;
    PaError rc;
    {
        std::lock_guard lock(portAudioMutex());
        QuietStandardError quiet;
        rc = Pa_OpenStream(&stream, nullptr, &parameters, format_->sampleRate(), paFramesPerBufferUnspecified, paNoFlag,
                           streamCallback, this);
        // If starting fails, the opened stream is closed and rc keeps the start error.
        if (rc == paNoError && (rc = Pa_StartStream(stream)) != paNoError) Pa_CloseStream(stream);
    }
    if (rc != paNoError) {
        setError(outError, portAudioError(rc));
        return false;
    }
    stream_ = stream;
    return true;
}

void AVAudioPortAudioDriver::stop() {
    if (!stream_) return;
    auto* stream = static_cast<PaStream*>(stream_);
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
    stream_ = nullptr;
}
