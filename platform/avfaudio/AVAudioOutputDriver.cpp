#include "avfaudio/AVAudioOutputDriver.h"

#include <unistd.h>

#include <algorithm>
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
        if (const int error = wav_->finish()) failWav(std::strerror(error));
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
    {
        std::lock_guard lock(failureMutex_);
        writeFailure_.clear();
    }
    auto wav = std::make_unique<WaveFileWriter>();
    if (const int error =
            wav->create(wavPath_, uint32_t(format_->sampleRate()), uint16_t(format_->channelCount()), wavDataLimit_))
        return fail(error, std::strerror(error));
    wav_ = std::move(wav);
    inUse.paths.insert(key);
    wavKey_ = std::move(key);
    // Far more than the writer takes to come round, and a few paced blocks at least.
    ringFrames_ = std::max<uint64_t>(uint64_t(format_->sampleRate()) * kRingSeconds, uint64_t(blockFrames_) * 4);
    ring_.assign(std::size_t(ringFrames_) * format_->channelCount(), 0.0f);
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
    startWriter();
    started_ = true;
    if (pacing_ == Pacing::realTime) thread_ = std::thread([this] { pace(); });
    return true;
}

void AVAudioOfflineDriver::stop() {
    if (started_.exchange(false) && thread_.joinable()) thread_.join();
    std::lock_guard lock(renderMutex_);
    render_ = nullptr;
    // Nothing renders now: the writer takes what the ring holds and ends.
    stopWriter();
    if (!wav_) return;
    // The header says what the file holds so far (or said it, when the file reached its
    // limit); the file stays open for the next start.
    if (wav_->isOpen() && writeFailure().empty())
        if (const int error = wav_->update()) failWav(std::strerror(error));
}

void AVAudioOfflineDriver::startWriter() {
    if (!wav_ || !wav_->isOpen() || !writeFailure().empty() || writer_.joinable()) return;
    writerStop_ = false;
    roomWanted_ = false;
    wavTaking_ = true;
    writer_ = std::thread([this] { writeLoop(); });
}

void AVAudioOfflineDriver::stopWriter() {
    if (!writer_.joinable()) return;
    {
        std::lock_guard lock(writerMutex_);
        writerStop_ = true;
    }
    writerWake_.notify_one();
    writer_.join();
    wavTaking_ = false;
}

// The writer thread: every tenth of a second, or sooner when a block rendered by hand
// wants room, writes what the ring holds and then the header, so that the file on disk
// is whole as far as it goes. At the stop it writes the rest.
void AVAudioOfflineDriver::writeLoop() {
    std::unique_lock lock(writerMutex_);
    for (;;) {
        const bool last = writerStop_;
        lock.unlock();
        const bool wrote = drainRing();
        if (wrote && wav_->isOpen() && writeFailure().empty())
            if (const int error = wav_->update()) failWav(std::strerror(error));
        if (ringOverflowed_.exchange(false)) failWav("the sound came faster than the disk took it");
        lock.lock();
        roomWanted_ = false;
        ringRoom_.notify_all();
        if (last) return;
        writerWake_.wait_for(lock, kWriterPeriod, [&] { return writerStop_ || roomWanted_; });
    }
}

// Takes what the ring holds into the file, or drops it once the file takes no more;
// true when something was written.
bool AVAudioOfflineDriver::drainRing() {
    const UInt32 channels = format_->channelCount();
    const uint64_t in = ringIn_.load(std::memory_order_acquire);
    uint64_t out = ringOut_.load(std::memory_order_relaxed);
    bool wrote = false;
    while (out != in) {
        const uint64_t at = out % ringFrames_;
        const uint64_t frames = std::min(in - out, ringFrames_ - at);
        if (wav_->isOpen() && writeFailure().empty()) {
            if (const int error = wav_->append(ring_.data() + at * channels, frames)) {
                failWav(std::strerror(error));
            } else {
                wrote = true;
                if (wav_->isFull()) finishFullWav();
            }
        }
        out += frames;
        ringOut_.store(out, std::memory_order_release);
    }
    return wrote;
}

// Once the file cannot be written whole: it is removed, once, with a line that says why,
// and the handler is told.
void AVAudioOfflineDriver::failWav(const std::string& reason) {
    WriteFailureHandler handler;
    {
        std::lock_guard lock(failureMutex_);
        if (!writeFailure_.empty()) return;
        writeFailure_ = reason;
        handler = failureHandler_;
    }
    wavTaking_ = false;
    if (wav_->isOpen()) wav_->finish();
    ::unlink(wavPath_.c_str());
    printError("AVAudioEngine: could not write " + wavPath_ + ": " + reason + "; the file is removed.");
    if (handler) handler(wavPath_, reason);
}

std::string AVAudioOfflineDriver::writeFailure() const {
    std::lock_guard lock(failureMutex_);
    return writeFailure_;
}

void AVAudioOfflineDriver::setWriteFailureHandler(WriteFailureHandler handler) {
    std::lock_guard lock(failureMutex_);
    failureHandler_ = std::move(handler);
}

void AVAudioOfflineDriver::renderBlock(float* const* out, AUAudioFrameCount frames) {
    render_(frames, out);
    if (wavTaking_.load(std::memory_order_acquire)) pushToRing(out, frames);
}

// Copies the block into the ring, interleaved. Paced, a block that finds no room is not
// waited for: the file has lost it, which the writer reports. By hand, the block waits
// for the writer to make room.                                                [render]
void AVAudioOfflineDriver::pushToRing(const float* const* out, AUAudioFrameCount frames) {
    const UInt32 channels = format_->channelCount();
    uint64_t in = ringIn_.load(std::memory_order_relaxed);
    for (AUAudioFrameCount done = 0; done < frames;) {
        const uint64_t room = ringFrames_ - (in - ringOut_.load(std::memory_order_acquire));
        if (room < (pacing_ == Pacing::realTime ? frames : 1)) {
            if (pacing_ == Pacing::realTime) {
                wavTaking_ = false;
                ringOverflowed_ = true;
                return;
            }
            std::unique_lock lock(writerMutex_);
            roomWanted_ = true;
            writerWake_.notify_one();
            ringRoom_.wait(lock,
                           [&] { return !wavTaking_ || ringOut_.load(std::memory_order_acquire) + ringFrames_ > in; });
            if (!wavTaking_) return;
            continue;
        }
        const uint64_t take = std::min<uint64_t>(room, frames - done);
        for (uint64_t i = 0; i < take; ++i) {
            float* frame = ring_.data() + ((in + i) % ringFrames_) * channels;
            for (UInt32 c = 0; c < channels; ++c) frame[c] = out[c][done + i];
        }
        in += take;
        done += AUAudioFrameCount(take);
        ringIn_.store(in, std::memory_order_release);
    }
}

// A RIFF file cannot say it holds more: the file is finished whole where it stands and
// the run goes on without it.
void AVAudioOfflineDriver::finishFullWav() {
    wavTaking_ = false;
    if (const int error = wav_->finish()) {
        failWav(std::strerror(error));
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
