#include "avfaudio/AVAudioOutputDriver.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>

#include "avfaudio/AVAudioMedia.h"
#include "avfaudio/AVAudioOutputChoice.h"
#include "avfaudio/WaveFileWriter.h"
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

// The WAV files the offline drivers are writing: two writers of one file leave it with a
// header that does not match its data.
struct WavFilesInUse {
    std::mutex lock;
    std::set<std::string> paths;
};

WavFilesInUse& wavFilesInUse() {
    static auto* shared = new WavFilesInUse;  // drivers may stop during exit
    return *shared;
}

std::string wavKey(const std::string& path) {
    std::error_code ec;
    auto key = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : key.string();
}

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
    : pacing_(pacing), wavPath_(std::move(wavPath)), format_(std::move(format)), blockFrames_(blockFrames) {}

AVAudioOfflineDriver::~AVAudioOfflineDriver() {
    stop();
    if (!wav_) return;
    // The end of the run: the file is closed whole and free for another driver.
    if (wav_->isOpen())
        if (const int error = wav_->finish()) {
            writeFailure_ = std::strerror(error);
            removeFailedWav();
        }
    auto& inUse = wavFilesInUse();
    std::lock_guard guard(inUse.lock);
    inUse.paths.erase(wavKey_);
}

bool AVAudioOfflineDriver::prepare(NSErrorPtr* outError) {
    if (started_ || wav_ || wavPath_.empty()) return true;
    auto fail = [&](int code, const std::string& reason) {
        setError(outError, NSError::errorWithDomain(NSPOSIXErrorDomain, code,
                                                    {{NSLocalizedDescriptionKey, reason}, {"NSFilePath", wavPath_}}));
        return false;
    };
    auto& inUse = wavFilesInUse();
    std::lock_guard guard(inUse.lock);
    std::string key = wavKey(wavPath_);
    if (inUse.paths.count(key)) return fail(EBUSY, "another output is writing " + wavPath_);
    writeFailure_.clear();
    auto wav = std::make_unique<WaveFileWriter>();
    if (const int error =
            wav->create(wavPath_, uint32_t(format_->sampleRate()), uint16_t(format_->channelCount()), wavDataLimit_))
        return fail(error, std::strerror(error));
    wav_ = std::move(wav);
    inUse.paths.insert(key);
    wavKey_ = std::move(key);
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
    std::lock_guard lock(renderMutex_);
    render_ = nullptr;
    if (!wav_) return;
    // The header says what the file holds so far (or said it, when the file reached its
    // limit); the file stays open for the next start. A file that is not whole is not
    // left behind.
    if (wav_->isOpen() && writeFailure_.empty())
        if (const int error = wav_->update()) writeFailure_ = std::strerror(error);
    removeFailedWav();
}

// Once the file cannot be written whole: it is removed, once, with a line that says why.
void AVAudioOfflineDriver::removeFailedWav() {
    if (writeFailure_.empty() || wavRemoved_) return;
    if (wav_->isOpen()) wav_->finish();
    ::unlink(wavPath_.c_str());
    printError("AVAudioEngine: could not write " + wavPath_ + ": " + writeFailure_ + "; the file is removed.");
    wavRemoved_ = true;
}

std::string AVAudioOfflineDriver::writeFailure() const {
    std::lock_guard lock(renderMutex_);
    return writeFailure_;
}

void AVAudioOfflineDriver::renderBlock(float* const* out, AUAudioFrameCount frames) {
    render_(frames, out);
    if (!wav_ || !wav_->isOpen() || !writeFailure_.empty()) return;
    // The offline driver has no deadline, so writing here delays nothing that plays.
    const UInt32 channels = format_->channelCount();
    interleaved_.resize(std::size_t(frames) * channels);
    for (AUAudioFrameCount i = 0; i < frames; ++i)
        for (UInt32 c = 0; c < channels; ++c) interleaved_[std::size_t(i) * channels + c] = out[c][i];
    if (const int error = wav_->append(interleaved_.data(), frames)) {
        writeFailure_ = std::strerror(error);
        return;
    }
    if (wav_->isFull()) finishFullWav();
}

// A RIFF file cannot say it holds more: the file is finished whole where it stands and
// the run goes on without it.
void AVAudioOfflineDriver::finishFullWav() {
    if (const int error = wav_->finish()) {
        writeFailure_ = std::strerror(error);
        return;
    }
    print("AVAudioEngine: " + wavPath_ + " holds as much sound as a WAV file can (" +
          std::to_string(wav_->dataLimit()) + " bytes); it is finished there and the rest is not written.");
}

bool AVAudioOfflineDriver::render(AVAudioPCMBuffer& buffer, AVAudioFrameCount frames) {
    std::lock_guard lock(renderMutex_);
    if (!started_ || !render_ || !buffer.format() || buffer.format()->channelCount() != format_->channelCount() ||
        buffer.frameCapacity() < frames)
        return false;
    renderBlock(buffer.floatChannelData(), frames);
    buffer.setFrameLength(frames);
    return true;
}

void AVAudioOfflineDriver::pace() {
    const UInt32 channels = format_->channelCount();
    std::vector<float> block(std::size_t(channels) * blockFrames_);
    std::vector<float*> pointers(channels);
    for (UInt32 c = 0; c < channels; ++c) pointers[c] = block.data() + std::size_t(c) * blockFrames_;
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(blockFrames_ / format_->sampleRate()));
    auto next = std::chrono::steady_clock::now();
    while (started_) {
        {
            std::lock_guard lock(renderMutex_);
            renderBlock(pointers.data(), blockFrames_);
        }
        next += period;
        std::this_thread::sleep_until(next);
    }
}
