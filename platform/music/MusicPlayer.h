#pragma once
// Music players: a transport over one music sequence.
//
// A player keeps the sequence's time in beats while it plays, reading the tempo track
// for the pace; it sends the events nowhere, since no synthesizer stands behind it here.
// Time comes from a clock that tests replace (MusicPlayerSetClock). Handles are ids, as
// for sequences; every call may come from any thread.

#include <functional>

#include "music/MusicSequence.h"

typedef struct OpaqueMusicPlayer* MusicPlayer;

OSStatus NewMusicPlayer(MusicPlayer* outPlayer);
OSStatus DisposeMusicPlayer(MusicPlayer player);
// A sequence can be given or taken (nullptr) only while the player is stopped.
OSStatus MusicPlayerSetSequence(MusicPlayer player, MusicSequence sequence);
OSStatus MusicPlayerGetSequence(MusicPlayer player, MusicSequence* outSequence);
// Both need a sequence (kAudioToolboxErr_NoSequence). Start while playing does nothing.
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
