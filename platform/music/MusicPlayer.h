#pragma once
// Music players: a transport over one music sequence.
//
// A player keeps the sequence's time in beats while it plays, reading the tempo track
// for the pace, and sounds the channel events of every track (notes, program changes,
// controllers, pressure, pitch bend) through an output: the media library's General MIDI
// synthesizer, loaded and opened by the preroll (or by the first start without one).
// A sounding player's time is what its output has rendered, so it starts with the first
// sample and never runs ahead of the sound; a player without an output keeps time
// silently on a clock that tests replace (MusicPlayerSetClock). Loading happens outside
// the players' lock, so it never holds up the calls of other players. Handles are ids,
// as for sequences; every call may come from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "music/MusicSequence.h"

typedef struct OpaqueMusicPlayer* MusicPlayer;

OSStatus NewMusicPlayer(MusicPlayer* outPlayer);
OSStatus DisposeMusicPlayer(MusicPlayer player);
// A sequence can be given or taken (nullptr) only while the player is stopped.
OSStatus MusicPlayerSetSequence(MusicPlayer player, MusicSequence sequence);
OSStatus MusicPlayerGetSequence(MusicPlayer player, MusicSequence* outSequence);
// Both need a sequence (kAudioToolboxErr_NoSequence). The preroll loads the output and
// opens it, so that the start after it returns at once. Start while playing does nothing.
OSStatus MusicPlayerPreroll(MusicPlayer player);
OSStatus MusicPlayerStart(MusicPlayer player);
OSStatus MusicPlayerStop(MusicPlayer player);
OSStatus MusicPlayerIsPlaying(MusicPlayer player, Boolean* outIsPlaying);
// The time in beats; setting it while playing goes on from the new time.
OSStatus MusicPlayerSetTime(MusicPlayer player, MusicTimeStamp time);
OSStatus MusicPlayerGetTime(MusicPlayer player, MusicTimeStamp* outTime);

// The clock every player reads, in seconds; an empty function restores the steady clock.
using MusicPlayerClock = std::function<double()>;
void MusicPlayerSetClock(MusicPlayerClock clock);

// One channel message of a playing sequence, due `seconds` after the start.
struct MusicPlayerEvent {
    double seconds = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
};

// Where a player's events sound. Calls come from one thread at a time.
class MusicPlayerOutput {
public:
    virtual ~MusicPlayerOutput() = default;
    // Opens the device or file it sounds into, so that a start is quick. False when it
    // cannot; a start then tries again.
    virtual bool prepare() = 0;
    // Sounds `events` (sorted by time) from its next rendered sample on, each at its
    // time; replaces what the output was playing. False when the output cannot sound.
    virtual bool start(std::vector<MusicPlayerEvent> events) = 0;
    // Silences the output; returns once no event is sent any more.
    virtual void stop() = 0;
    // The seconds rendered since the last start (also after the stop).  [any]
    virtual double secondsPlayed() const = 0;
};

// Makes the output of each player that prerolls or starts (once per player; it may take
// seconds and is called outside the players' lock); the media library sets its
// synthesizer's maker here when it is loaded.
using MusicPlayerOutputMaker = std::unique_ptr<MusicPlayerOutput> (*)();
void MusicPlayerSetOutputMaker(MusicPlayerOutputMaker maker);
