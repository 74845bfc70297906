#pragma once
// Test hooks of the music-sequence interface: make a call fail, or put an event of any
// type, known or not, into a track.

#include <vector>

#include "music/MusicSequence.h"

// The interface calls a test can make fail, one per function of the same name.
enum class MusicCall {
    // Sequences
    NewMusicSequence,
    DisposeMusicSequence,
    MusicSequenceNewTrack,
    MusicSequenceDisposeTrack,
    MusicSequenceGetTrackCount,
    MusicSequenceGetIndTrack,
    MusicSequenceGetTrackIndex,
    MusicSequenceGetTempoTrack,
    MusicSequenceGetSequenceType,
    MusicSequenceSetSequenceType,
    MusicTrackGetSequence,
    MusicSequenceGetSecondsForBeats,
    MusicSequenceGetBeatsForSeconds,
    // Files
    MusicSequenceFileCreateData,
    MusicSequenceFileCreate,
    MusicSequenceFileLoadData,
    MusicSequenceFileLoad,
    // Track properties
    MusicTrackGetProperty,
    MusicTrackSetProperty,
    // Events
    MusicTrackNewMIDINoteEvent,
    MusicTrackNewMIDIChannelEvent,
    MusicTrackNewMIDIRawDataEvent,
    MusicTrackNewMetaEvent,
    MusicTrackNewExtendedTempoEvent,
    MusicTrackNewUserEvent,
    MusicTrackNewExtendedNoteEvent,
    MusicTrackNewParameterEvent,
    MusicTrackNewAUPresetEvent,
    // Editing
    MusicTrackClear,
    MusicTrackCut,
    MusicTrackMoveEvents,
    MusicTrackMerge,
    MusicTrackCopyInsert,
    // Iterators
    NewMusicEventIterator,
    DisposeMusicEventIterator,
    MusicEventIteratorSeek,
    MusicEventIteratorNextEvent,
    MusicEventIteratorPreviousEvent,
    MusicEventIteratorHasCurrentEvent,
    MusicEventIteratorHasNextEvent,
    MusicEventIteratorHasPreviousEvent,
    MusicEventIteratorGetEventInfo,
    MusicEventIteratorSetEventTime,
    MusicEventIteratorDeleteEvent,
    // Player
    NewMusicPlayer,
    DisposeMusicPlayer,
    MusicPlayerSetSequence,
    MusicPlayerGetSequence,
    MusicPlayerPreroll,
    MusicPlayerStart,
    MusicPlayerStop,
    MusicPlayerIsPlaying,
    MusicPlayerSetTime,
    MusicPlayerGetTime,

    Count
};

// The next `count` calls of `call` return `status` without doing anything. A status of
// 0 or a count of 0 disarms the call.
void MusicTestFailNextCalls(MusicCall call, OSStatus status, int count = 1);
// Disarms every call.
void MusicTestClearFailures();

// Inserts an event of `type` whose record is `data`, stored as given.
OSStatus MusicTestInsertEvent(MusicTrack track, MusicTimeStamp time, MusicEventType type,
                              const std::vector<uint8_t>& data);
