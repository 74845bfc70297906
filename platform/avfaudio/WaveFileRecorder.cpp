#include "avfaudio/WaveFileRecorder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <vector>

#include "avfaudio/RunningGap.h"
#include "avfaudio/WaveFileWriter.h"
#include "foundation/Print.h"

namespace {

constexpr std::chrono::milliseconds kWriterPeriod{100};
// A report waits this long for the writer to remove a file that failed: on a disk that
// answers it says that the file is gone; on one that keeps the writer it does not wait.
constexpr std::chrono::milliseconds kRemovalWait{250};
// How often a wait looks at the writer's progress.
constexpr std::chrono::milliseconds kProgressLook{100};
// A wait that finds it has not looked for longer than this did not run meanwhile (the
// process stopped and continued): that time, less one look, is no time the disk took.
// Between two looks a wait also runs its watch (the caller's code, which may print) and
// takes the lock the writer takes, so a wait that runs may miss a few looks: this allows
// ten, more than the paced output's gap (AVAudioOutputDriver.h). A gap taken for a stop is
// left out of the wait's bounds: a slow wait taken for one would outlast them, while a
// short stop taken for running time costs the disk's stall at most this second.
constexpr RunningGap kWaitRunningGap{std::chrono::milliseconds{1000}};

// The files the recorders are writing: two writers of one file leave it with a header
// that does not match its data.
struct FilesInUse {
    std::mutex lock;
    std::set<std::string> paths;
};

FilesInUse& filesInUse() {
    static auto* shared = new FilesInUse;  // writers may end during exit
    return *shared;
}

std::string fileKey(const std::string& path) {
    std::error_code ec;
    auto key = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : key.string();
}

std::string inSeconds(std::chrono::milliseconds time) {
    const auto count = time.count();
    if (count % 1000 == 0) return std::to_string(count / 1000) + " s";
    return std::to_string(count / 1000) + "." + std::to_string(count % 1000 / 100) + " s";
}

// What becomes of the file: the one account of it, from which every word said of it comes.
enum class Fate {
    beingMade,       // the writer is making it
    written,         // made, and taking the sound
    finished,        // whole: at the end, or at the format's limit
    removed,         // it failed, and is gone
    emptied,         // it failed, and was written in place: it stays, empty
    refused,         // no file can be made at the name: nothing is written there
    leftUnfinished,  // a wait gave up on the writer, or the failed file could be neither removed nor emptied
};

}  // namespace

struct WaveFileRecorder::Shared {
    Shared(std::string filePath, uint32_t rate, uint16_t channelCount)
        : path(std::move(filePath)), sampleRate(rate), channels(channelCount) {}

    const std::string path;
    const uint32_t sampleRate;
    const uint16_t channels;
    uint64_t dataLimit = WaveFileWriter::kMaxDataBytes;  // set before the writer starts
    std::string key;                                     // claimed while the writer has the file

    // The ring: interleaved frames; the rendering side counts the frames it put in, the
    // writer those it took out.
    std::vector<float> ring;
    uint64_t ringFrames = 0;
    std::atomic<uint64_t> ringIn{0};
    std::atomic<uint64_t> ringOut{0};
    // Whether pushed blocks go to the ring: from `open` while the file is whole and short
    // of its limit.
    std::atomic<bool> taking{false};
    // A block found the ring full: the file lost sound. Set once, by the rendering side.
    std::atomic<bool> overflowed{false};
    // Disk calls the writer has come back from: what a wait takes for progress.
    std::atomic<uint64_t> diskCalls{0};
    // The reporter's wake-up: a failure found, or the end. Released from the render thread.
    std::counting_semaphore<> reporterWake{0};

    // The writer's own: a write failed, so the file is to go.
    bool writeFailed = false;

    mutable std::mutex mutex;
    std::condition_variable changed;  // any of the below; every waiter is told
    bool started = false;             // the threads run
    Fate fate = Fate::beingMade;
    bool inPlace = false;     // the file stood at its name before: it is written in place, never removed
    uint64_t flushAsked = 0;  // pauses asked for, and those done
    uint64_t flushServed = 0;
    bool roomWanted = false;  // a block rendered by hand waits
    bool closeAsked = false;
    bool writerEnded = false;
    bool reporterEnds = false;
    std::string failure;  // the first reason, reported once
    bool reported = false;
    FailureHandler handler;

    // Copies `frames` frames of `from`, from its frame `first` on, into the ring at place
    // `in`, interleaved, with no lock and no allocation; the caller has made sure they fit.
    void copyIn(uint64_t in, const float* const* from, uint64_t first, uint64_t frames) {
        for (uint64_t i = 0; i < frames; ++i) {
            float* frame = ring.data() + ((in + i) % ringFrames) * channels;
            for (uint16_t c = 0; c < channels; ++c) frame[c] = from[c][first + i];
        }
    }

    // The file is to go: it lost sound, or a write failed. On the writer thread.
    bool lost() const { return writeFailed || overflowed.load(std::memory_order_acquire); }

    // The first failure is kept and the reporter woken; nothing more goes to the ring.
    void recordFailure(const std::string& reason) {
        {
            std::lock_guard lock(mutex);
            if (!failure.empty()) return;
            failure = reason;
            taking = false;
            changed.notify_all();
        }
        reporterWake.release();
    }

    Fate fateNow() const {
        std::lock_guard lock(mutex);
        return fate;
    }

    // Moves the file on from `from` to `to`; a fate the file has left meanwhile (a wait
    // gave up on it) is kept.
    void settle(Fate from, Fate to) {
        std::lock_guard lock(mutex);
        if (fate != from) return;
        fate = to;
        changed.notify_all();
    }

    // What becomes of the file, as the report says it: the only words said of it.
    std::string outcomeLocked() const {
        switch (fate) {
        case Fate::beingMade:
        case Fate::written:
            return std::string("the file is ") + (inPlace ? "emptied" : "removed") +
                   " once the disk answers, or left unfinished if the app ends first";
        case Fate::finished: return "the file is finished where it stands";
        case Fate::removed: return "the file is removed";
        case Fate::emptied: return "the file is emptied";
        case Fate::refused: return "nothing is written there";
        case Fate::leftUnfinished: return "the file is left unfinished";
        }
        return {};
    }

    // --- the writer thread ---

    void makeFile(WaveFileWriter& wav) {
        const int error = wav.open(path, sampleRate, channels, dataLimit);
        diskCalls.fetch_add(1, std::memory_order_release);
        {
            std::lock_guard lock(mutex);
            inPlace = wav.inPlace();
        }
        settle(Fate::beingMade, error ? Fate::refused : Fate::written);
        if (error) {
            recordFailure(WaveFileWriter::describeError(error));
            return;
        }
        writeChecked(wav.update());
    }

    void writeChecked(int error) {
        diskCalls.fetch_add(1, std::memory_order_release);
        if (!error) return;
        writeFailed = true;
        recordFailure(std::strerror(error));
    }

    // Writes what the ring holds, then the header (`flush`: also with nothing new), or
    // finishes the file (`closing`); removes a file that is to go. A file left unfinished
    // is not touched again.
    void writePass(WaveFileWriter& wav, bool flush, bool closing) {
        const bool wrote = drainRing(wav);
        if (writing(wav)) {
            if (closing) finish(wav);
            else if (wrote || flush) writeChecked(wav.update());
        }
        if (lost()) discard(wav);
    }

    // The file is open and takes what comes.
    bool writing(const WaveFileWriter& wav) const { return wav.isOpen() && !lost() && fateNow() == Fate::written; }

    // Takes what the ring holds into the file, or drops it once the file takes no more;
    // true when something was written.
    bool drainRing(WaveFileWriter& wav) {
        const uint64_t in = ringIn.load(std::memory_order_acquire);
        uint64_t out = ringOut.load(std::memory_order_relaxed);
        bool wrote = false;
        while (out != in) {
            const uint64_t at = out % ringFrames;
            const uint64_t frames = std::min(in - out, ringFrames - at);
            if (writing(wav)) {
                const int error = wav.append(ring.data() + at * channels, frames);
                writeChecked(error);
                wrote = !error;
                if (wrote && wav.isFull()) finishFull(wav);
            }
            out += frames;
            ringOut.store(out, std::memory_order_release);
        }
        return wrote;
    }

    // A RIFF file cannot say it holds more: the file is finished whole where it stands and
    // the sound goes on without it.
    void finishFull(WaveFileWriter& wav) {
        taking = false;
        if (!finish(wav)) return;
        print("AVAudioEngine: " + path + " holds as much sound as a WAV file can (" + std::to_string(wav.dataLimit()) +
              " bytes); it is finished there and the rest is not written.");
    }

    bool finish(WaveFileWriter& wav) {
        const int error = wav.finish();
        writeChecked(error);
        if (!error) settle(Fate::written, Fate::finished);
        return !error;
    }

    // Only a file still being written is removed, or emptied when it was written in place:
    // one left unfinished stays as it is.
    void discard(WaveFileWriter& wav) {
        if (fateNow() != Fate::written) return;
        const auto done = wav.discard();
        diskCalls.fetch_add(1, std::memory_order_release);
        using Discarded = WaveFileWriter::Discarded;
        settle(Fate::written, done == Discarded::removed   ? Fate::removed
                              : done == Discarded::emptied ? Fate::emptied
                                                           : Fate::leftUnfinished);
    }

    void releaseFile() {
        auto& inUse = filesInUse();
        std::lock_guard guard(inUse.lock);
        inUse.paths.erase(key);
    }

    // --- waiting for the writer ---

    // How long a wait lasts without the writer's progress, and at most in all; what else
    // may end it.
    struct Limits {
        std::chrono::milliseconds stall;
        std::chrono::milliseconds bound;
        AVAudioOutputDriver::WaitWatch watch;
    };

    // Waits, with `lock` held, until `done`: without limits for as long as it takes, else
    // while the writer makes progress and the watch lets it. Empty once done, else why it
    // gave up.
    template <class Done>
    std::string waitWhileWriting(std::unique_lock<std::mutex>& lock, Done done, const std::optional<Limits>& limits) {
        if (!limits) {
            changed.wait(lock, done);
            return {};
        }
        using Clock = std::chrono::steady_clock;
        auto begin = Clock::now();
        auto lastProgress = begin;
        auto lastLook = begin;
        uint64_t seen = diskCalls.load(std::memory_order_acquire);
        while (!done()) {
            const auto now = Clock::now();
            if (const auto gap = now - lastLook; kWaitRunningGap.wasNotRunning(gap)) {
                begin += gap - kProgressLook;
                lastProgress += gap - kProgressLook;
            }
            lastLook = now;
            if (const uint64_t calls = diskCalls.load(std::memory_order_acquire); calls != seen) {
                seen = calls;
                lastProgress = now;
            }
            if (now - lastProgress >= limits->stall) return "the disk answered nothing for " + inSeconds(limits->stall);
            if (now - begin >= limits->bound) return "the disk was still writing after " + inSeconds(limits->bound);
            if (limits->watch) {
                lock.unlock();
                std::string why = limits->watch(std::chrono::duration_cast<std::chrono::milliseconds>(now - begin));
                lock.lock();
                if (!why.empty() && !done()) return why;
            }
            changed.wait_for(lock, kProgressLook);
        }
        return {};
    }

    // A wait gave up on the writer: the file is said to be left unfinished, and that is
    // the failure when it is the first. Nothing more goes to the ring.
    void giveUp(const std::string& why) {
        std::string outcome;
        FailureHandler told;
        {
            std::lock_guard lock(mutex);
            if (fate == Fate::beingMade || fate == Fate::written) fate = Fate::leftUnfinished;
            outcome = outcomeLocked();
            taking = false;
            if (failure.empty()) {
                failure = why;
                reported = true;
                told = handler;
            }
            changed.notify_all();
        }
        printError("AVAudioEngine: could not finish " + path + ": " + why + "; " + outcome + ".");
        if (told) told(path, why, outcome);
    }

    // `pause`, then waits until the writer has done it (see the header).
    bool waitUntilWritten(const std::optional<Limits>& limits) {
        std::unique_lock lock(mutex);
        // A name where no file could be made leaves the writer nothing to do.
        if (!started || writerEnded || fate == Fate::refused) return true;
        if (fate == Fate::leftUnfinished) return false;
        const uint64_t asked = ++flushAsked;
        changed.notify_all();
        const auto written = [&] { return flushServed >= asked || writerEnded; };
        const std::string gaveUp = waitWhileWriting(lock, written, limits);
        lock.unlock();
        if (gaveUp.empty()) return true;
        giveUp(gaveUp);
        return false;
    }
};

WaveFileRecorder::WaveFileRecorder(std::string path, uint32_t sampleRate, uint16_t channels)
    : shared_(std::make_shared<Shared>(std::move(path), sampleRate, channels)) {}

WaveFileRecorder::~WaveFileRecorder() {
    Shared& s = *shared_;
    if (writer_.joinable()) {
        std::unique_lock lock(s.mutex);
        s.closeAsked = true;
        s.changed.notify_all();
        // A file left unfinished is not waited for again.
        const bool givenUp = s.fate == Fate::leftUnfinished;
        const auto writerEnded = [&] { return s.writerEnded; };
        const std::string gaveUp =
            givenUp ? std::string() : s.waitWhileWriting(lock, writerEnded, Shared::Limits{kStall, kBound, {}});
        const bool ended = s.writerEnded;
        lock.unlock();
        if (ended) {
            writer_.join();
        } else {
            if (!givenUp) s.giveUp(gaveUp);
            // It ends by itself if the disk ever lets it go; it holds what it uses.
            writer_.detach();
        }
    }
    if (reporter_.joinable()) {
        {
            std::lock_guard lock(s.mutex);
            s.reporterEnds = true;
        }
        s.reporterWake.release();
        reporter_.join();
    }
}

void WaveFileRecorder::setDataLimit(uint64_t bytes) { shared_->dataLimit = bytes; }

void WaveFileRecorder::setFailureHandler(FailureHandler handler) {
    std::lock_guard lock(shared_->mutex);
    shared_->handler = std::move(handler);
}

bool WaveFileRecorder::open(uint64_t ringFrames, NSErrorPtr* outError) {
    Shared& s = *shared_;
    if (writer_.joinable()) return true;
    auto& inUse = filesInUse();
    std::lock_guard guard(inUse.lock);
    std::string key = fileKey(s.path);
    if (inUse.paths.count(key)) {
        setError(outError, NSError::errorWithDomain(NSPOSIXErrorDomain, EBUSY,
                                                    {{NSLocalizedDescriptionKey, "another output is writing " + s.path},
                                                     {"NSFilePath", s.path}}));
        return false;
    }
    inUse.paths.insert(key);
    s.key = std::move(key);
    s.ringFrames = std::max<uint64_t>(ringFrames, 1);
    s.ring.assign(std::size_t(s.ringFrames) * s.channels, 0.0f);
    s.taking = true;
    reporter_ = std::thread([shared = shared_] { reportLoop(shared); });
    writer_ = std::thread([shared = shared_] { writeLoop(shared); });
    std::lock_guard lock(s.mutex);
    s.started = true;
    return true;
}

void WaveFileRecorder::waitUntilOpened(std::chrono::milliseconds bound) {
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.changed.wait_for(lock, bound, [&] { return !s.started || s.fate != Fate::beingMade; });
}

void WaveFileRecorder::push(const float* const* channels, uint32_t frames) {
    Shared& s = *shared_;
    if (!s.taking.load(std::memory_order_acquire)) return;
    const uint64_t in = s.ringIn.load(std::memory_order_relaxed);
    if (s.ringFrames - (in - s.ringOut.load(std::memory_order_acquire)) < frames) {
        // Not waited for: the file has lost this block, which the reporter says at once.
        s.taking.store(false, std::memory_order_release);
        s.overflowed.store(true, std::memory_order_release);
        s.reporterWake.release();
        return;
    }
    s.copyIn(in, channels, 0, frames);
    s.ringIn.store(in + frames, std::memory_order_release);
}

void WaveFileRecorder::pushWaitingForRoom(const float* const* channels, uint32_t frames) {
    Shared& s = *shared_;
    uint64_t in = s.ringIn.load(std::memory_order_relaxed);
    for (uint32_t done = 0; done < frames;) {
        if (!s.taking.load(std::memory_order_acquire)) return;
        const uint64_t room = s.ringFrames - (in - s.ringOut.load(std::memory_order_acquire));
        if (room == 0) {
            std::unique_lock lock(s.mutex);
            s.roomWanted = true;
            s.changed.notify_all();
            s.changed.wait(lock, [&] {
                return !s.taking.load(std::memory_order_acquire) ||
                       s.ringOut.load(std::memory_order_acquire) + s.ringFrames > in;
            });
            continue;
        }
        const uint64_t take = std::min<uint64_t>(room, frames - done);
        s.copyIn(in, channels, done, take);
        in += take;
        done += uint32_t(take);
        s.ringIn.store(in, std::memory_order_release);
    }
}

void WaveFileRecorder::pause() {
    std::lock_guard lock(shared_->mutex);
    ++shared_->flushAsked;
    shared_->changed.notify_all();
}

bool WaveFileRecorder::waitUntilWritten(std::chrono::milliseconds stall, std::chrono::milliseconds bound,
                                        const AVAudioOutputDriver::WaitWatch& watch) {
    return shared_->waitUntilWritten(Shared::Limits{stall, bound, watch});
}

void WaveFileRecorder::waitUntilWritten() { shared_->waitUntilWritten(std::nullopt); }

std::string WaveFileRecorder::failure() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->failure;
}

// The writer thread: makes the file, then every tenth of a second, or sooner when asked,
// writes what the ring holds and then the header, so that the file on disk is whole as
// far as it goes. At the close it writes the rest and finishes the file.
void WaveFileRecorder::writeLoop(const std::shared_ptr<Shared>& shared) {
    Shared& s = *shared;
    WaveFileWriter wav;
    s.makeFile(wav);
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.changed.wait_for(lock, kWriterPeriod, [&] {
            return s.closeAsked || s.flushAsked != s.flushServed || s.roomWanted ||
                   (s.lost() && s.fate == Fate::written);
        });
        const uint64_t asked = s.flushAsked;
        const bool closing = s.closeAsked;
        const bool flush = asked != s.flushServed;
        lock.unlock();
        s.writePass(wav, flush, closing);
        lock.lock();
        s.flushServed = asked;
        s.roomWanted = false;
        s.changed.notify_all();
        if (closing) break;
    }
    lock.unlock();
    s.releaseFile();
    lock.lock();
    s.writerEnded = true;
    s.changed.notify_all();
}

// The reporter thread: a failure is reported as soon as it is found, after the writer
// removed the file or a quarter of a second, whichever comes first.
void WaveFileRecorder::reportLoop(const std::shared_ptr<Shared>& shared) {
    Shared& s = *shared;
    for (;;) {
        s.reporterWake.acquire();
        if (s.overflowed.load(std::memory_order_acquire))
            s.recordFailure("the sound came faster than the disk took it");
        std::unique_lock lock(s.mutex);
        if (!s.failure.empty() && !s.reported) {
            s.changed.wait_for(lock, kRemovalWait,
                               [&] { return s.fate != Fate::beingMade && s.fate != Fate::written; });
            s.reported = true;
            const std::string reason = s.failure;
            const std::string outcome = s.outcomeLocked();
            const FailureHandler handler = s.handler;
            lock.unlock();
            printError("AVAudioEngine: could not write " + s.path + ": " + reason + "; " + outcome + ".");
            if (handler) handler(s.path, reason, outcome);
            lock.lock();
        }
        if (s.reporterEnds) return;
    }
}
