#include "avfaudio/AVAudioOutputDriver.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "avfaudio/AVAudioMedia.h"
#include "avfaudio/AVAudioOutputChoice.h"
#include "avfaudio/WaveFileRecorder.h"
#include "foundation/Print.h"

namespace {

std::shared_ptr<AVAudioOutputDriver> makeDefaultDriver() {
    using Kind = AVAudioOutputChoice::Kind;
    const AVAudioOutputChoice choice = AVAudioOutputChosen();
    switch (choice.kind) {
    case Kind::offline: return AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::realTime);
    case Kind::wavFile: return AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::realTime, choice.wavPath);
    // An opened device was taken before the maker was asked; one chosen since is for the
    // next engine.
    case Kind::openedDevice:
    case Kind::defaultDevice: break;
    }
    NSErrorPtr error;
    if (auto device = AVAudioPortAudioDriver::openDefault(&error)) return device;
    print("AVAudioEngine: No sound device (" + (error ? error->localizedDescription() : std::string()) +
          "); rendering offline in real time.");
    return AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::realTime);
}

const bool registered = (AVAudioMediaSetDefaultDriverMaker(&makeDefaultDriver), true);

}  // namespace

std::shared_ptr<AVAudioOfflineDriver> AVAudioOfflineDriver::make(Pacing pacing, std::string wavPath,
                                                                 AVAudioFormatPtr format,
                                                                 AUAudioFrameCount blockFrames) {
    if (!format) format = AVAudioFormat::standardFormat(48000, 2);
    return std::make_shared<AVAudioOfflineDriver>(pacing, std::move(wavPath), std::move(format),
                                                  blockFrames ? blockFrames : 512);
}

AVAudioOfflineDriver::AVAudioOfflineDriver(Pacing pacing, std::string wavPath, AVAudioFormatPtr format,
                                           AUAudioFrameCount blockFrames)
    : pacing_(pacing),
      format_(std::move(format)),
      blockFrames_(blockFrames),
      wav_(wavPath.empty() ? nullptr
                           : std::make_unique<WaveFileRecorder>(std::move(wavPath), uint32_t(format_->sampleRate()),
                                                                uint16_t(format_->channelCount()))) {}

// The end of the run: the recorder finishes the file and frees it for another driver.
AVAudioOfflineDriver::~AVAudioOfflineDriver() { stop(); }

bool AVAudioOfflineDriver::prepare(NSErrorPtr* outError) {
    if (!wav_) return true;
    // Far more than the writer takes to come round, and a few paced blocks at least.
    const uint64_t ringFrames =
        std::max<uint64_t>(uint64_t(format_->sampleRate()) * kRingSeconds, uint64_t(blockFrames_) * 4);
    if (!wav_->open(ringFrames, outError)) return false;
    if (pacing_ == Pacing::manual) wav_->waitUntilWritten();
    else wav_->waitUntilOpened(kOpenWait);
    return true;
}

bool AVAudioOfflineDriver::start(RenderFunction render, NSErrorPtr* outError) {
    if (started_) return true;
    if (startError_) {
        setError(outError, std::move(startError_));
        startError_.reset();
        return false;
    }
    if (!prepare(outError)) return false;
    render_ = std::move(render);
    started_ = true;
    if (pacing_ == Pacing::realTime) thread_ = std::thread([this] { pace(); });
    return true;
}

void AVAudioOfflineDriver::stop() {
    if (started_.exchange(false) && thread_.joinable()) thread_.join();
    {
        std::lock_guard lock(manualRender_);
        render_ = nullptr;
    }
    // Nothing renders now: what the ring holds goes to the file, and the header after it.
    if (!wav_) return;
    if (pacing_ == Pacing::manual) wav_->waitUntilWritten();
    else wav_->pause();
}

std::string AVAudioOfflineDriver::writeFailure() const { return wav_ ? wav_->failure() : std::string(); }

void AVAudioOfflineDriver::setWriteFailureHandler(WriteFailureHandler handler) {
    if (wav_) wav_->setFailureHandler(std::move(handler));
}

bool AVAudioOfflineDriver::waitUntilWritten(std::chrono::milliseconds stall, std::chrono::milliseconds bound,
                                            const WaitWatch& watch) {
    return !wav_ || wav_->waitUntilWritten(stall, bound, watch);
}

void AVAudioOfflineDriver::setWavDataLimit(uint64_t bytes) {
    if (wav_) wav_->setDataLimit(bytes);
}

bool AVAudioOfflineDriver::render(AVAudioPCMBuffer& buffer, AVAudioFrameCount frames) {
    std::lock_guard lock(manualRender_);
    if (pacing_ != Pacing::manual || !started_ || !render_ || !buffer.format() ||
        buffer.format()->channelCount() != format_->channelCount() || buffer.frameCapacity() < frames)
        return false;
    render_(frames, buffer.floatChannelData());
    if (wav_) wav_->pushWaitingForRoom(buffer.floatChannelData(), frames);
    buffer.setFrameLength(frames);
    return true;
}

// A stop joins this thread before it lets go of the render function, so a block takes
// no lock. A block that comes late is made up at once, as long as it is late by a little
// (`kPaceRunningGap`); time the thread did not run at all (the process stopped and
// continued, or held far longer than a block) is not: as a device's clock, the pace goes
// on from the moment the thread runs again.
void AVAudioOfflineDriver::pace() {
    const UInt32 channels = format_->channelCount();
    std::vector<float> block(std::size_t(channels) * blockFrames_);
    std::vector<float*> pointers(channels);
    for (UInt32 c = 0; c < channels; ++c) pointers[c] = block.data() + std::size_t(c) * blockFrames_;
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(blockFrames_ / format_->sampleRate()));
    auto next = std::chrono::steady_clock::now();
    while (started_) {
        render_(blockFrames_, pointers.data());
        if (wav_) wav_->push(pointers.data(), blockFrames_);
        next += period;
        if (const auto now = std::chrono::steady_clock::now(); kPaceRunningGap.wasNotRunning(now - next)) next = now;
        std::this_thread::sleep_until(next);
    }
}
