/*
 * Loops a demo sound file through one audio engine. The path is player node → main mixer, or
 * player node → connected unit → main mixer once a unit is connected. `connect`, `load`, `start`
 * and `stop` each run their graph edits and play-state changes in one synchronous block on the
 * private state queue. `resetAudioLoop`, `loadOnStateQueue`, `startPlayingInternal` and
 * `stopPlayingInternal` are called only from inside those blocks. Each scheduled pass of the file
 * schedules the next from its completion, so the loop runs until playing stops. Loop counts, state
 * changes and output failures reach the delegate on the main queue.
 */
#include "app/engine/AUEnginePlayer.h"

#include <array>
#include <filesystem>
#include <future>
#include <mutex>
#include <random>

#include "avfaudio/AVAudioSession.h"
#include "foundation/Bundle.h"
#include "foundation/Print.h"

namespace {

// The MIDI output handler: copies the bytes it shows and posts the line.   [render]
OSStatus midiOut(AUEventSampleTime sampleTime, uint8_t, NSInteger length, const uint8_t* bytes) {
    // Copies at most three bytes before returning, so the posted closure holds no pointer into the
    // event: length 2 gives {b0, b1, 0}, and a null `bytes` gives {0, 0, 0}.
    std::array<int, 3> data{0, 0, 0};
    for (NSInteger i = 0; i < 3 && i < length && bytes; ++i) data[size_t(i)] = bytes[i];
    DispatchQueue::main().async([sampleTime, length, data] {
        if (length != 3) print("AUEnginePlayer::WARNING: The MIDI data length is not as expected.");
        print("AUEnginePlayer: MIDI event from audio unit at: " + std::to_string(sampleTime) +
              ", data: " + std::to_string(data[0]) + ", " + std::to_string(data[1]) + ", " + std::to_string(data[2]));
    });
    // Returns noErr whatever the length; a length other than 3 only adds a warning line.
    return noErr;
}

// Default draw of a demo file number, uniform over 1 to 80 inclusive. The generator is seeded
// once, and the mutex serialises draws from any thread. The function's address also locates the
// bundle in `demoFileURL`.
int systemDraw() {
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard lock(mutex);
    return std::uniform_int_distribution<int>(1, 80)(generator);
}

}  // namespace

AUEnginePlayer::AUEnginePlayer()
    : midiOutBlock(midiOut),
      engine(AVAudioEngine::make()),
      stateChangeQueue_("com.vkrn.Quolt-Brin-Phaser.AUEnginePlayer.stateQueue"),
      player_(AVAudioPlayerNode::make()) {
    // The player is attached once, here, so later wiring only connects and disconnects it; units
    // are attached and detached per `connect`.
    engine->attachNode(player_);
}

void AUEnginePlayer::connect(AVAudioUnitPtr avAudioUnit, std::function<void()> completion) {
    // Capturing by reference works because `sync` returns only after the block has run.
    stateChangeQueue_.sync([&] {
        print(avAudioUnit ? "AUEnginePlayer: A new audio unit will be connected."
                          : "AUEnginePlayer::WARNING: Function connect() with argument 'nil' causes disconnection.");
        bool loopReset = false;
        // The old unit's input and the mixer's input are both cut, then `resetAudioLoop` wires
        // player → mixer before the unit is detached; `loopReset` stops the nil branch from wiring
        // it a second time.
        if (activeAVAudioUnit_) {
            engine->disconnectNodeInput(activeAVAudioUnit_);
            engine->disconnectNodeInput(engine->mainMixerNode());
            resetAudioLoop();
            loopReset = true;
            engine->detachNode(activeAVAudioUnit_);
            print("AUEnginePlayer: Audio unit was disconnecting and detaching.");
            activeAVAudioUnit_.reset();
        }
        activeAVAudioUnit_ = avAudioUnit;
        engine->connect(engine->mainMixerNode(), engine->outputNode(), engine->outputNode()->outputFormatForBus(0));
        // Paused, not stopped, across the rewiring, and resumed by either `play` below when
        // playing.
        if (isPlaying_) player_->pause();
        if (!avAudioUnit) {
            if (!loopReset) resetAudioLoop();
            if (isPlaying_) player_->play();
            return;
        }
        const auto& unit = avAudioUnit->auAudioUnit();
        if (unit && !unit->MIDIOutputNames().empty()) {
            print("AUEnginePlayer: The audio unit reports MIDI output names. Assigning a handling block.");
            unit->setMIDIOutputEventBlock(midiOutBlock);
        }
        engine->attachNode(avAudioUnit);
        print("AUEnginePlayer: Audio unit was attached.");
        // The mixer input is cleared before player → unit → mixer is wired in the file's format;
        // with no file yet the unit stays attached but unwired until `load` wires it.
        engine->disconnectNodeInput(engine->mainMixerNode());
        if (file_) {
            const auto format = file_->processingFormat();
            engine->connect(player_, avAudioUnit, format);
            print("AUEnginePlayer: Audio Unit was connected to the player.");
            engine->connect(avAudioUnit, engine->mainMixerNode(), format);
            print("AUEnginePlayer: Audio Unit was connected to the main mixer.");
        } else {
            print(
                "AUEnginePlayer::ERROR: There was a problem with the file processing format or the file is nil (yet).");
        }
        if (isPlaying_) player_->play();
    });
    // Runs after `sync` has returned, off the state queue, so the completion may call back into
    // this player without waiting on its own queue.
    if (completion) completion();
    if (!avAudioUnit) print("AUEnginePlayer: The audio unit was set to 'nil'.");
}

// Called only on the state queue; with no file, nothing is connected and only the error is logged.
void AUEnginePlayer::resetAudioLoop() {
    if (file_) {
        engine->connect(player_, engine->mainMixerNode(), file_->processingFormat());
    } else {
        print("AUEnginePlayer: ERROR: There is a problem with the audio file processing format.");
    }
}

void AUEnginePlayer::disconnect() {
    connect(nullptr, [] { print("AUEnginePlayer: Performed audio unit disconnection."); });
}

// Stop first, so the engine is stopped before `disconnect` detaches the unit; each call takes the
// state queue on its own.
void AUEnginePlayer::finalize() {
    stop();
    disconnect();
}

void AUEnginePlayer::load(const std::optional<URL>& url) {
    if (!url) return;
    stateChangeQueue_.sync([&] { loadOnStateQueue(*url); });
}

void AUEnginePlayer::loadOnStateQueue(const URL& url) {
    // Reset before the open, so a failed open still zeroes the count while the previous file stays
    // loaded.
    loopCount_ = 0;
    print("AUEnginePlayer: Audio file at '" + url.path() + "' was selected for loading into the player.");
    NSErrorPtr error;
    auto opened = AVAudioFile::forReading(url, &error);
    if (!opened) {
        print("AUEnginePlayer::ERROR: Could not create AVAudioFile instance for URL '" + url.absoluteString() +
              "'. error: " + (error ? error->localizedDescription() : std::string("unknown")) + ".");
        // The previous file, URL and graph are left as they were.
        return;
    }
    // Only a file that opened is named from here on.
    file_ = opened;
    fileURL_ = url;
    // Called from inside the state-queue block, not posted to the main queue.
    delegate.call(&AUEnginePlayerDelegate::onFileSelect, url.path());
    const auto mixer = engine->mainMixerNode();
    // Without a unit the player goes straight to the mixer in the new file's format, stopped
    // around the rewiring and restarted if playing.
    if (!activeAVAudioUnit_) {
        if (isPlaying_) player_->stop();
        engine->disconnectNodeInput(mixer);
        engine->connect(player_, mixer, file_->processingFormat());
        print("AUEnginePlayer: The player was connected to the mainMixerNode.");
        if (isPlaying_) player_->play();
        return;
    }
    if (isPlaying_) player_->stop();
    engine->disconnectNodeInput(mixer);
    print("AUEnginePlayer: Player was (temporarily) disconnecting from the main mixer.");
    engine->disconnectNodeInput(activeAVAudioUnit_);
    print("AUEnginePlayer: Audio unit was (temporarily) disconnecting from the player.");
    // With a unit, both hops are rewired passing no format, unlike `connect`, which passes the
    // file's processing format.
    engine->connect(player_, activeAVAudioUnit_, nullptr);
    print(std::to_string(file_->processingFormat()->channelCount()));
    print("AUEnginePlayer: Audio unit re-connecting to the player.");
    engine->connect(activeAVAudioUnit_, mixer, nullptr);
    print("AUEnginePlayer: Audio unit re-connectingto the main mixer.");
    if (isPlaying_) player_->play();
}

std::optional<URL> AUEnginePlayer::demoFileURL(int number) const {
    const std::string name = std::to_string(number);
    // Empty folder: "<n>.m4a" from the bundle holding this code. Otherwise, for folder
    // "/tmp/loops" and n = 7, "/tmp/loops/7.m4a", or nullopt when that is not a regular file.
    if (resourceFolder.empty())
        return Bundle::mainForCodeAt(reinterpret_cast<const void*>(&systemDraw))->urlForResource(name, "m4a");
    const std::string path = resourceFolder + "/" + name + ".m4a";
    if (!std::filesystem::is_regular_file(path)) return std::nullopt;
    return URL::fileURLWithPath(path);
}

void AUEnginePlayer::randomizeFile() {
    const int n = drawFileNumber ? drawFileNumber() : systemDraw();
    const auto url = demoFileURL(n);
    // A missing file returns before `load`, so the previous file stays in place and `start` goes
    // on with it.
    if (!url) {
        print("AUEnginePlayer::ERROR: The audio file '" + std::to_string(n) +
              "' was not found inside the resource folder for the app.");
        return;
    }
    load(url);
    print(url->path());
    engine->prepare();
}

bool AUEnginePlayer::setSessionActive(bool active) {
    auto& session = AVAudioSession::sharedInstance();
    NSErrorPtr error;
    if (!session.setCategory(AVAudioSessionCategoryPlayback, AVAudioSessionModeDefault, 0, &error) ||
        !session.setActive(active, 0, &error)) {
        print(std::string("AUEnginePlayer::ERROR: Could not set audio session active ") + (active ? "true" : "false") +
              ". system error: " + (error ? error->localizedDescription() : std::string("unknown")) + ".");
        return false;
    }
    print("AUEnginePlayer: Audio session was set active.");
    return true;
}

void AUEnginePlayer::start() {
    // Called before the `sync` below because `load` takes the state queue itself.
    randomizeFile();
    stateChangeQueue_.sync([&] {
        if (isPlaying_) return;
        startPlayingInternal();
        // The outcome is copied so that the main queue reports this start's result.
        // `shared_from_this` keeps the player alive until the report runs, so the player must be
        // owned by a shared_ptr.
        const bool playing = isPlaying_;
        DispatchQueue::main().async([self = shared_from_this(), playing] {
            if (playing) print("AUEnginePlayer: Audio engine starting.");
            self->delegate.call(&AUEnginePlayerDelegate::onPlayerStateChanged, playing);
        });
    });
}

void AUEnginePlayer::startPlayingInternal() {
    // A refused session or a failed start leaves the player stopped; the app goes on.
    if (!setSessionActive(true)) {
        isPlaying_ = false;
        return;
    }
    // Queues the file before `play`, so the player has something to play when the engine starts.
    scheduleEffectLoop();
    engine->connect(engine->mainMixerNode(), engine->outputNode(), engine->outputNode()->outputFormatForBus(0));
    reportOutputFailures();
    // The player plays before the engine starts, so that the output's first block holds
    // the file: a take that Stop paused goes on without a block of silence.
    player_->play();
    NSErrorPtr error;
    if (engine->start(&error)) {
        isPlaying_ = true;
        return;
    }
    isPlaying_ = false;
    player_->stop();
    print("AUEnginePlayer::ERROR: Could not start audio engine. error: " +
          (error ? error->localizedDescription() : std::string("unknown")) + ".");
    // A failed engine start also deactivates the session it had activated.
    setSessionActive(false);
}

// A sound file the output cannot write is reported by the output's own thread as it
// fails; the delegate hears of it on the main queue.
void AUEnginePlayer::reportOutputFailures() {
    const auto output = engine->outputDriver();
    // Without an output driver no handler is installed and failures go unreported.
    if (!output) return;
    // Held weakly, so a failure reported after the player is gone is dropped.
    std::weak_ptr<AUEnginePlayer> weak = weak_from_this();
    output->setWriteFailureHandler(
        [weak](const std::string& path, const std::string& reason, const std::string& outcome) {
            DispatchQueue::main().async([weak, path, reason, outcome] {
                if (auto self = weak.lock())
                    self->delegate.call(&AUEnginePlayerDelegate::onOutputFailed, path, reason, outcome);
            });
        });
}

bool AUEnginePlayer::finishOutput(const AVAudioOutputDriver::WaitWatch& watch) {
    const auto output = engine->outputDriver();
    // No output driver means nothing to wait for: true.
    if (!output) return true;
    const bool written = output->waitUntilWritten(kOutputStall, kOutputBound, watch);
    return written && output->writeFailure().empty();
}

void AUEnginePlayer::scheduleEffectLoop() {
    if (!file_) {
        print("AUEnginePlayer::ERROR: `file` parameter must not be nil.");
        return;
    }
    // One pass is queued at a time. Its completion hops to the state queue and reports on the main
    // queue. It queues the next pass only while `isPlaying_` holds, so `stop` ends the chain. Weak
    // references keep a pending completion from holding the player.
    std::weak_ptr<AUEnginePlayer> weak = weak_from_this();
    player_->scheduleFile(file_, nullptr, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->stateChangeQueue_.async([weak] {
            auto self = weak.lock();
            if (!self || !self->isPlaying_) return;
            // Read on the state queue, where `fileURL_` is written.
            const std::string path = self->fileURL_ ? self->fileURL_->path() : std::string();
            DispatchQueue::main().async([self, path] {
                // The count is read before the increment: the first completed pass reports 0 to
                // the delegate and logs "looped: 1".
                const int64_t count = self->loopCount_;
                self->delegate.call(&AUEnginePlayerDelegate::onLoop, count);
                const int64_t looped = ++self->loopCount_;
                print("AUEnginePlayer: Current audio file '" + path + "' looped: " + std::to_string(looped) + ".");
            });
            self->scheduleEffectLoop();
        });
    });
}

void AUEnginePlayer::stop() {
    stateChangeQueue_.sync([&] {
        // Already stopped: no change and no report.
        if (!isPlaying_) return;
        stopPlayingInternal();
        DispatchQueue::main().async([self = shared_from_this()] {
            print("AUEnginePlayer: Audio engine stopping.");
            self->delegate.call(&AUEnginePlayerDelegate::onPlayerStateChanged, false);
        });
    });
}

void AUEnginePlayer::settle() {
    stop();
    // Twice: work handed to the notification thread runs before the completions it
    // delivers in the same round.
    for (int round = 0; round < 2; ++round) {
        // A new promise per round, shared so the closure and this wait both hold it.
        auto ran = std::make_shared<std::promise<void>>();
        auto done = ran->get_future();
        // A refusal (the engine's end is marked) would never set `ran`: nothing is left to wait for.
        if (!engine->performOnNotificationThread([ran] { ran->set_value(); })) break;
        done.wait();
    }
    // What those completions queued here.
    stateChangeQueue_.sync([] {});
}

void AUEnginePlayer::stopPlayingInternal() {
    // Player before engine, then the flag is cleared; a refused deactivation is only logged.
    player_->stop();
    engine->stop();
    isPlaying_ = false;
    setSessionActive(false);
}

bool AUEnginePlayer::toggle() {
    // Reads the flag outside the state queue; returns false when `start` failed to start the
    // engine.
    if (isPlaying_) {
        stop();
    } else {
        start();
    }
    return isPlaying_;
}
