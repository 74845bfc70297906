#pragma once
// A sequencer that plays a music sequence through audio units of an engine.
//
// It loads a Standard MIDI File (from a URL or from data) into a music sequence of its
// own and offers its tracks (`AVMusicTrack`), each of which can send its events to one
// audio unit of the engine. While it plays, the engine's render thread advances its
// position piece by piece (AVAudioEngine::addRenderCycleObserver): a track's channel
// messages and notes that fall in a piece are handed to its unit's MIDI event block,
// each with its frame in that piece (AUEventSampleTimeImmediate plus the frame), so the
// unit renders it at its own sample. Time follows the sequence's tempo track, scaled by
// `rate`; at a rate of 0 or below nothing is sent, and a negative rate runs the position
// back no further than the start. Starting needs a loaded file and a running engine.
//
// Host calls come from one thread at a time. The sequencer takes no lock on the render
// thread: the event lists and their destinations are published to it as a read-only
// schedule (a replaced schedule is freed once no render cycle can still use it), and the
// transport (playing, position, rate) is atomic, so every piece played moves the position
// on. A position set by a host while a piece is being played wins over that piece's
// advance. It schedules into its units from the render thread, so its messages take the
// units' render-thread room, which no host thread can fill.

#include <any>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "avfaudio/AVAudioEngine.h"
#include "avfaudio/AVAudioUnit.h"
#include "foundation/NSError.h"
#include "foundation/URL.h"
#include "music/MusicSequence.h"

class AVAudioSequencer;

// Keys of the file information (userInfo).
inline constexpr const char* kAFInfoDictionary_Title = "title";
inline constexpr const char* kAFInfoDictionary_Copyright = "copyright";
inline constexpr const char* kAFInfoDictionary_Tempo = "tempo";
inline constexpr const char* kAFInfoDictionary_TimeSignature = "time signature";
inline constexpr const char* kAFInfoDictionary_KeySignature = "key signature";
inline constexpr const char* kAFInfoDictionary_ApproximateDurationInSeconds = "approximate duration in seconds";

class AVMusicTrack {
public:
    double lengthInBeats() const { return lengthInBeats_; }
    double lengthInSeconds() const { return lengthInSeconds_; }
    AVAudioUnitPtr destinationAudioUnit() const;
    void setDestinationAudioUnit(const AVAudioUnitPtr& unit);

private:
    friend class AVAudioSequencer;
    AVMusicTrack(AVAudioSequencer* owner, size_t index) : owner_(owner), index_(index) {}
    AVAudioSequencer* owner_;
    size_t index_;  // into the sequencer's track list; the tempo track is the last
    double lengthInBeats_ = 0.0;
    double lengthInSeconds_ = 0.0;
};
using AVMusicTrackPtr = std::shared_ptr<AVMusicTrack>;

class AVAudioSequencer {
public:
    using AVMusicSequenceLoadOptions = uint32_t;
    static constexpr AVMusicSequenceLoadOptions AVMusicSequenceLoadSMF_PreserveTracks = 0;
    static constexpr AVMusicSequenceLoadOptions AVMusicSequenceLoadSMF_ChannelsToTracks = 1;

    // `initWithAudioEngine:`
    explicit AVAudioSequencer(const AVAudioEnginePtr& engine);
    ~AVAudioSequencer();
    AVAudioSequencer(const AVAudioSequencer&) = delete;
    AVAudioSequencer& operator=(const AVAudioSequencer&) = delete;

    bool loadFromURL(const URL& url, AVMusicSequenceLoadOptions options, NSErrorPtr* outError);
    bool loadFromData(const std::vector<uint8_t>& data, AVMusicSequenceLoadOptions options, NSErrorPtr* outError);

    const std::vector<AVMusicTrackPtr>& tracks() const { return tracks_; }
    AVMusicTrackPtr tempoTrack() const { return tempoTrack_; }
    // What the loaded file tells of itself, under the kAFInfoDictionary_ keys below; a key
    // is absent when the file has no such event. Texts (std::string): the title (the
    // first track name met, the tempo track first), the copyright, the time signature
    // ("6/8") and the key signature ("Eb", "F#m"); numbers (double): the first tempo in
    // beats per minute and the approximate duration in seconds (the longest track's
    // length, always there once a file is loaded). Empty before a load.
    std::map<std::string, std::any> userInfo() const { return userInfo_; }

    void prepareToPlay();
    // Fails without a loaded sequence or while the engine is not running.
    bool startAndReturnError(NSErrorPtr* outError);
    void stop();
    bool isPlaying() const;  // [any]

    double currentPositionInBeats() const;
    void setCurrentPositionInBeats(double beats);
    double currentPositionInSeconds() const;  // [any]
    void setCurrentPositionInSeconds(double seconds);
    float rate() const;  // [any]
    // A rate that is not a finite number is ignored.
    void setRate(float rate);

private:
    friend class AVMusicTrack;
    struct Message {
        double seconds;
        uint8_t bytes[3];
        uint8_t length;
    };
    using TrackMessages = std::vector<std::vector<Message>>;  // per track, sorted by time
    // What the render thread plays; fixed once published.
    struct Schedule {
        std::shared_ptr<const TrackMessages> messages;
        std::vector<AUScheduleMIDIEventBlock> blocks;  // per track, the tempo track last
    };
    bool adopt(MusicSequence sequence, OSStatus status, NSErrorPtr* outError);
    // Hands the lists and blocks to the render thread and returns once no render cycle
    // uses the schedule published before; the caller holds `mutex_`. Never on the
    // render thread.                                                              [any]
    void publishLocked();
    void render(AUAudioFrameCount frames, double sampleRate);  // [render]

    std::weak_ptr<AVAudioEngine> engine_;
    uint64_t observer_ = 0;
    MusicSequence sequence_ = nullptr;
    std::vector<AVMusicTrackPtr> tracks_;
    AVMusicTrackPtr tempoTrack_;
    std::map<std::string, std::any> userInfo_;

    mutable std::mutex mutex_;  // guards the four below                    [not render]
    std::shared_ptr<const TrackMessages> messages_;
    std::vector<AVAudioUnitPtr> destinations_;  // per track, the tempo track last
    std::vector<AUScheduleMIDIEventBlock> blocks_;
    std::unique_ptr<const Schedule> schedule_;
    std::atomic<const Schedule*> published_{nullptr};
    std::atomic<uint64_t> renderCycle_{0};  // odd while the render thread reads the schedule

    std::atomic<bool> playing_{false};
    std::atomic<double> seconds_{0.0};
    std::atomic<float> rate_{1.0f};
    static_assert(std::atomic<double>::is_always_lock_free && std::atomic<float>::is_always_lock_free);
};
using AVAudioSequencerPtr = std::shared_ptr<AVAudioSequencer>;
