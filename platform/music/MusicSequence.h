#pragma once
// Music sequences: tracks of time-stamped events, event iterators, track editing and
// Standard MIDI Files.
//
// A sequence holds a tempo track and any number of further tracks; each track keeps its
// events sorted by time (in beats), an event added at the time of existing events going
// after them. Handles are ids looked up in one registry, never pointers into memory: a
// handle that names nothing (never made, or disposed) is refused with a status instead
// of being followed. Every call may come from any thread; one lock guards the registry
// and all sequences, so calls are short and never call out while holding it.
//
// Files are read and written by our own Standard MIDI File codec (MIDIFileCodec.h):
// format 1, 480 ticks per quarter note and the tempo track first on writing; formats 0
// and 1, running status and note pairing on reading. A file that cannot be read gives a
// status and one line on standard output, never a partly filled sequence.

#include <cstdint>
#include <string>
#include <vector>

#include "audiotoolbox/AUAudioUnit.h"  // kAudio_ParamError, refused arguments
#include "audiotoolbox/AudioTypes.h"
#include "foundation/URL.h"
#include "music/MusicEvents.h"
#include "music/MusicTypes.h"

typedef struct OpaqueMusicSequence* MusicSequence;
typedef struct OpaqueMusicEventIterator* MusicEventIterator;

// Status codes of the music-sequence interface.
enum : OSStatus {
    kAudioToolboxErr_InvalidSequenceType = -10846,
    kAudioToolboxErr_TrackIndexError = -10859,
    kAudioToolboxErr_TrackNotFound = -10858,
    kAudioToolboxErr_EndOfTrack = -10857,
    kAudioToolboxErr_StartOfTrack = -10856,
    kAudioToolboxErr_IllegalTrackDestination = -10855,
    kAudioToolboxErr_NoSequence = -10854,
    kAudioToolboxErr_InvalidEventType = -10853,
    kAudioToolboxErr_InvalidPlayerState = -10852,
    kAudioToolboxErr_CannotDoInCurrentContext = -10863,
    // A file named for reading does not exist.
    fnfErr = -43,
    // A file to be written exists and the erase flag was not given.
    dupFNErr = -48,
    // Reading or writing a file failed for another reason.
    ioErr = -36,
    // A MIDI file whose chunks or events are damaged ('dta?').
    kAudioFileInvalidFileError = 0x6474613F,
};

// Events made through this interface carry at most this many payload bytes (meta data,
// raw MIDI data, user data); events read from a file keep payloads of any length.
constexpr uint32_t kMusicEventMaxPayloadBytes = 1024;

using MusicSequenceType = uint32_t;
enum : MusicSequenceType {
    kMusicSequenceType_Beats = 0x62656174,    // 'beat'
    kMusicSequenceType_Seconds = 0x73656373,  // 'secs'
    kMusicSequenceType_Samples = 0x73616D70,  // 'samp'
};

using MusicSequenceFileTypeID = uint32_t;
enum : MusicSequenceFileTypeID {
    kMusicSequenceFile_AnyType = 0,
    kMusicSequenceFile_MIDIType = 0x6D696469,  // 'midi'
};

using MusicSequenceFileFlags = uint32_t;
enum : MusicSequenceFileFlags {
    kMusicSequenceFileFlags_Default = 0,
    kMusicSequenceFileFlags_EraseFile = 1,
};

using MusicSequenceLoadFlags = uint32_t;
enum : MusicSequenceLoadFlags {
    // One track per track chunk of the file.
    kMusicSequenceLoadSMF_PreserveTracks = 0,
    // One track per MIDI channel found, in channel order, then one last track with the
    // meta events and system-exclusive messages.
    kMusicSequenceLoadSMF_ChannelsToTracks = 1,
};

// Track properties.
enum : uint32_t {
    kSequenceTrackProperty_LoopInfo = 0,             // MusicTrackLoopInfo
    kSequenceTrackProperty_OffsetTime = 1,           // MusicTimeStamp
    kSequenceTrackProperty_MuteStatus = 2,           // Boolean
    kSequenceTrackProperty_SoloStatus = 3,           // Boolean
    kSequenceTrackProperty_AutomatedParameters = 4,  // Boolean
    kSequenceTrackProperty_TrackLength = 5,          // MusicTimeStamp
    kSequenceTrackProperty_TimeResolution = 6,       // int16_t, tempo track only, read only
};

struct MusicTrackLoopInfo {
    MusicTimeStamp loopDuration;
    int32_t numberOfLoops;
};
static_assert(sizeof(MusicTrackLoopInfo) == 16);

// Sequences.
OSStatus NewMusicSequence(MusicSequence* outSequence);
OSStatus DisposeMusicSequence(MusicSequence sequence);
OSStatus MusicSequenceNewTrack(MusicSequence sequence, MusicTrack* outTrack);
OSStatus MusicSequenceDisposeTrack(MusicSequence sequence, MusicTrack track);
// The number of tracks, the tempo track not counted.
OSStatus MusicSequenceGetTrackCount(MusicSequence sequence, UInt32* outNumberOfTracks);
OSStatus MusicSequenceGetIndTrack(MusicSequence sequence, UInt32 trackIndex, MusicTrack* outTrack);
OSStatus MusicSequenceGetTrackIndex(MusicSequence sequence, MusicTrack track, UInt32* outTrackIndex);
OSStatus MusicSequenceGetTempoTrack(MusicSequence sequence, MusicTrack* outTrack);
OSStatus MusicSequenceGetSequenceType(MusicSequence sequence, MusicSequenceType* outType);
OSStatus MusicSequenceSetSequenceType(MusicSequence sequence, MusicSequenceType type);
OSStatus MusicTrackGetSequence(MusicTrack track, MusicSequence* outSequence);

// Seconds from the start for a time in beats, and back, by the tempo track (120 beats
// per minute before its first tempo event).
OSStatus MusicSequenceGetSecondsForBeats(MusicSequence sequence, MusicTimeStamp beats, double* outSeconds);
OSStatus MusicSequenceGetBeatsForSeconds(MusicSequence sequence, double seconds, MusicTimeStamp* outBeats);

// Standard MIDI Files. `resolution` 0 writes 480 ticks per quarter note. Without
// kMusicSequenceFileFlags_EraseFile an existing file is refused with dupFNErr. Loading
// replaces every track of the sequence, the tempo track's events included.
OSStatus MusicSequenceFileCreate(MusicSequence sequence, const URL& fileURL, MusicSequenceFileTypeID fileType,
                                 MusicSequenceFileFlags flags, int16_t resolution);
OSStatus MusicSequenceFileCreateData(MusicSequence sequence, MusicSequenceFileTypeID fileType,
                                     MusicSequenceFileFlags flags, int16_t resolution, std::vector<uint8_t>* outData);
OSStatus MusicSequenceFileLoad(MusicSequence sequence, const URL& fileURL, MusicSequenceFileTypeID fileTypeHint,
                               MusicSequenceLoadFlags flags);
OSStatus MusicSequenceFileLoadData(MusicSequence sequence, const std::vector<uint8_t>& data,
                                   MusicSequenceFileTypeID fileTypeHint, MusicSequenceLoadFlags flags);

// Track properties. Get: `*ioLength` holds the size of `outData` and receives the size
// written. The track length grows with every event added past it (a note's end counts)
// and can be set; the time resolution is read on the tempo track only.
OSStatus MusicTrackGetProperty(MusicTrack track, UInt32 propertyID, void* outData, UInt32* ioLength);
OSStatus MusicTrackSetProperty(MusicTrack track, UInt32 propertyID, const void* data, UInt32 length);

// Events, inserted by time, after the events already at that time. Payloads over
// kMusicEventMaxPayloadBytes are refused with kAudio_ParamError (-50).
OSStatus MusicTrackNewMIDINoteEvent(MusicTrack track, MusicTimeStamp time, const MIDINoteMessage* message);
OSStatus MusicTrackNewMIDIChannelEvent(MusicTrack track, MusicTimeStamp time, const MIDIChannelMessage* message);
OSStatus MusicTrackNewMIDIRawDataEvent(MusicTrack track, MusicTimeStamp time, const MIDIRawData* rawData);
OSStatus MusicTrackNewMetaEvent(MusicTrack track, MusicTimeStamp time, const MIDIMetaEvent* metaEvent);
OSStatus MusicTrackNewExtendedTempoEvent(MusicTrack track, MusicTimeStamp time, double bpm);
OSStatus MusicTrackNewUserEvent(MusicTrack track, MusicTimeStamp time, const MusicEventUserData* userData);
OSStatus MusicTrackNewExtendedNoteEvent(MusicTrack track, MusicTimeStamp time, const ExtendedNoteOnEvent* note);
OSStatus MusicTrackNewParameterEvent(MusicTrack track, MusicTimeStamp time, const ParameterEvent* event);
OSStatus MusicTrackNewAUPresetEvent(MusicTrack track, MusicTimeStamp time, const AUPresetEvent* event);

// Editing on half-open ranges [start, end) in beats.
// Clear removes the range's events; Cut also moves the later events back by the range.
OSStatus MusicTrackClear(MusicTrack track, MusicTimeStamp startTime, MusicTimeStamp endTime);
OSStatus MusicTrackCut(MusicTrack track, MusicTimeStamp startTime, MusicTimeStamp endTime);
// Moves the range's events by `moveTime` (which may be negative, not before 0).
OSStatus MusicTrackMoveEvents(MusicTrack track, MusicTimeStamp startTime, MusicTimeStamp endTime,
                              MusicTimeStamp moveTime);
// Copies the range's events of `sourceTrack` into `destTrack` from `destInsertTime` on:
// Merge adds them among the existing ones; CopyInsert first moves the destination's
// events at or after `destInsertTime` on by the range's length.
OSStatus MusicTrackMerge(MusicTrack sourceTrack, MusicTimeStamp sourceStartTime, MusicTimeStamp sourceEndTime,
                         MusicTrack destTrack, MusicTimeStamp destInsertTime);
OSStatus MusicTrackCopyInsert(MusicTrack sourceTrack, MusicTimeStamp sourceStartTime, MusicTimeStamp sourceEndTime,
                              MusicTrack destTrack, MusicTimeStamp destInsertTime);

// Event iterators. An iterator stands on an event or past the last one. NextEvent from
// the last event moves past the end; from past the end it gives
// kAudioToolboxErr_EndOfTrack. DeleteEvent leaves the iterator on the event that
// followed. The data pointer of GetEventInfo stays valid until the track changes.
OSStatus NewMusicEventIterator(MusicTrack track, MusicEventIterator* outIterator);
OSStatus DisposeMusicEventIterator(MusicEventIterator iterator);
OSStatus MusicEventIteratorSeek(MusicEventIterator iterator, MusicTimeStamp timeStamp);
OSStatus MusicEventIteratorNextEvent(MusicEventIterator iterator);
OSStatus MusicEventIteratorPreviousEvent(MusicEventIterator iterator);
OSStatus MusicEventIteratorHasCurrentEvent(MusicEventIterator iterator, Boolean* outHasCurrentEvent);
OSStatus MusicEventIteratorHasNextEvent(MusicEventIterator iterator, Boolean* outHasNextEvent);
OSStatus MusicEventIteratorHasPreviousEvent(MusicEventIterator iterator, Boolean* outHasPreviousEvent);
OSStatus MusicEventIteratorGetEventInfo(MusicEventIterator iterator, MusicTimeStamp* outTimeStamp,
                                        MusicEventType* outEventType, const void** outEventData,
                                        UInt32* outEventDataSize);
OSStatus MusicEventIteratorSetEventTime(MusicEventIterator iterator, MusicTimeStamp timeStamp);
OSStatus MusicEventIteratorDeleteEvent(MusicEventIterator iterator);

// A readable dump of the sequence, its tracks, their properties and events.
std::string MusicSequenceDescription(MusicSequence sequence);
// Prints MusicSequenceDescription on standard output at once.
void CAShow(MusicSequence sequence);
