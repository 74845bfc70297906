#pragma once
// The container app's audio side: one engine with a player node and, once the plug-in
// is instantiated, the plug-in between the player and the main mixer. Plays a random
// demo loop from the app's bundle without end and reports to its delegate.
//
// Threads: `start`, `stop`, `toggle` and `load` come from the main thread; `connect` from
// the thread that delivers the unit. Every graph change and every change of `isPlaying`
// runs on the private state queue, reached by a synchronous dispatch from the caller;
// nothing that runs on that queue calls back into these operations. State changes and
// completed passes are reported on the main queue, and so is a sound file that the output
// could not write; the MIDI output handler runs on the render thread and only posts its
// line to the main queue. Log lines are printed at once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "avfaudio/AVAudioEngine.h"
#include "avfaudio/AVAudioFile.h"
#include "avfaudio/AVAudioPlayerNode.h"
#include "avfaudio/AVAudioUnit.h"
#include "dispatch/Dispatch.h"
#include "foundation/URL.h"
#include "foundation/WeakDelegate.h"

class AUEnginePlayerDelegate {
public:
    virtual ~AUEnginePlayerDelegate() = default;
    virtual void onPlayerStateChanged(bool playing) = 0;  // [main]
    virtual void onFileSelect(const std::string& file) = 0;
    virtual void onLoop(int64_t count) = 0;  // [main]
    // The sound file the output writes could not be written whole, or at all: `outcome`
    // says what became of it, as the output words it ("the file is removed"); the sound
    // plays on unwritten.                                                        [main]
    virtual void onOutputFailed(const std::string& /*path*/, const std::string& /*reason*/,
                                const std::string& /*outcome*/) {}
};

class AUEnginePlayer : public std::enable_shared_from_this<AUEnginePlayer> {
public:
    AUEnginePlayer();
    virtual ~AUEnginePlayer() = default;
    AUEnginePlayer(const AUEnginePlayer&) = delete;
    AUEnginePlayer& operator=(const AUEnginePlayer&) = delete;

    const AUMIDIOutputEventBlock midiOutBlock;
    // Held weakly; set before the first start or load.
    WeakDelegate<AUEnginePlayerDelegate> delegate;
    const AVAudioEnginePtr engine;

    // The completion runs on the caller's thread before this returns.
    virtual void connect(AVAudioUnitPtr avAudioUnit, std::function<void()> completion = {});
    virtual void disconnect();
    virtual void finalize();
    virtual void load(const std::optional<URL>& url);
    virtual void start();
    virtual void stop();
    // The state after the change.
    virtual bool toggle();
    // Stops, then waits until the engine's notification thread and the state queue have
    // run what they were given: afterwards no thread of the engine holds the player, so
    // it ends on the thread that lets it go last (the main thread, at exit).
    void settle();
    // After `settle`, at the end of a run: waits for the output to write what it was given
    // (its sound file), while it makes progress (`kOutputStall` without, `kOutputBound` in
    // all) and `watch` lets it (AVAudioOutput.h). False when what it writes failed or is
    // left unfinished; the output has said which file and why.                    [main]
    bool finishOutput(const AVAudioOutputDriver::WaitWatch& watch = {});
    static constexpr std::chrono::milliseconds kOutputStall{5000};
    static constexpr std::chrono::milliseconds kOutputBound{30000};

    bool isPlaying() const { return isPlaying_; }
    int64_t loopCount() const { return loopCount_; }
    // Read through the state queue; never from work on it.
    AVAudioFilePtr file() {
        return stateChangeQueue_.syncValue([&] { return file_; });
    }
    std::optional<URL> fileURL() {
        return stateChangeQueue_.syncValue([&] { return fileURL_; });
    }
    AVAudioUnitPtr activeAVAudioUnit() {
        return stateChangeQueue_.syncValue([&] { return activeAVAudioUnit_; });
    }
    const AVAudioPlayerNodePtr& player() const { return player_; }

    // Where the demo loops are looked up; the app's own bundle unless set.
    std::string resourceFolder;
    // Draws the demo file's number from 1 to 80; the system's generator unless set.
    std::function<int()> drawFileNumber;

protected:
    virtual void randomizeFile();
    // False, with its log line, when the session refuses.
    virtual bool setSessionActive(bool active);
    virtual void startPlayingInternal();
    virtual void scheduleEffectLoop();
    virtual void stopPlayingInternal();
    virtual void resetAudioLoop();

private:
    void loadOnStateQueue(const URL& url);
    void reportOutputFailures();
    std::optional<URL> demoFileURL(int number) const;

    AVAudioUnitPtr activeAVAudioUnit_;
    std::atomic<bool> isPlaying_{false};
    std::atomic<int64_t> loopCount_{0};
    DispatchQueue stateChangeQueue_;
    const AVAudioPlayerNodePtr player_;
    AVAudioFilePtr file_;
    std::optional<URL> fileURL_;
};
