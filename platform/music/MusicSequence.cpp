/*
 * Keeps every music sequence, track and event iterator in one process-wide registry keyed by ids,
 * and implements the sequence API on that registry: building and disposing sequences and tracks,
 * adding and editing timed events, walking them with iterators, converting beats and seconds
 * through the tempo track, writing and reading MIDI file bytes through the codec, and dumping a
 * sequence as text. Calls that reach sequence state take the single registry mutex, usually
 * through withSequence, withTrack or withIterator, which turn a handle back into its id and fail
 * with an error code once that id is gone. Each sequence owns a tempo track made with it plus an
 * ordered list of other tracks. Iterators hold only a track id and an index, so every call checks
 * them again against the live track.
 */
#include "music/MusicSequence.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unordered_map>

#include "audiotoolbox/AUAudioUnit.h"
#include "foundation/Print.h"
#include "music/MIDIFileCodec.h"
#include "music/MusicModel.h"
#include "music/MusicTestHooks.h"

using namespace music;

namespace {

// A track's registry entry. sequenceId is fixed when makeTrack creates the track;
// MusicTrackGetSequence and the TimeResolution property use it to find the owning sequence.
struct TrackObject {
    uint64_t id;
    uint64_t sequenceId;
    TrackData data;
};

// The tempo track is created with the sequence and kept for its whole life, but it is never in
// `tracks`, so track counts and indexes leave it out. Here `type` is only stored and returned.
// `resolution` starts at the default and changes only when a file is loaded.
struct SequenceObject {
    uint64_t id;
    std::shared_ptr<TrackObject> tempo;
    std::vector<std::shared_ptr<TrackObject>> tracks;
    MusicSequenceType type = kMusicSequenceType_Beats;
    int16_t resolution = kDefaultTicksPerQuarter;
};

// Names its track by id rather than by pointer, so a disposed track yields
// kAudioToolboxErr_TrackNotFound instead of a dangling reference. position indexes the track's
// sorted events, and a position equal to the event count means past the last event.
struct IteratorObject {
    uint64_t trackId;
    std::size_t position;
};

// Every handle is an id from one counter, never reused, so a stale handle finds nothing.
struct Registry {
    // Guards all three maps and every object they reach. The helpers below assume the caller
    // already holds it.
    std::mutex lock;
    // One counter shared by sequences, tracks and iterators. Because it starts at 1, no handle is
    // ever made from id 0.
    uint64_t nextId = 1;
    // Tracks are held both by their sequence and by the `tracks` map. Removing the map entry kills
    // the handle, while the sequence's shared_ptr keeps the object alive until the sequence also
    // lets it go.
    std::unordered_map<uint64_t, std::shared_ptr<SequenceObject>> sequences;
    std::unordered_map<uint64_t, std::shared_ptr<TrackObject>> tracks;
    std::unordered_map<uint64_t, IteratorObject> iterators;

    // A handle is the id itself cast to a pointer type, never an address. idOf and handleOf invert
    // each other, so 7 becomes the handle 0x7 and goes back to 7.
    template <class Handle>
    static uint64_t idOf(Handle handle) {
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
    }
    template <class Handle>
    static Handle handleOf(uint64_t id) {
        return reinterpret_cast<Handle>(static_cast<uintptr_t>(id));
    }
    // Returns nullptr for an unknown or disposed id. The raw pointer is only usable while the lock
    // is held and the map entry stays.
    SequenceObject* sequence(MusicSequence handle) {
        auto found = sequences.find(idOf(handle));
        return found == sequences.end() ? nullptr : found->second.get();
    }
    TrackObject* track(MusicTrack handle) {
        auto found = tracks.find(idOf(handle));
        return found == tracks.end() ? nullptr : found->second.get();
    }
    // Takes the next id and registers the track so that its handle resolves. The caller must still
    // attach it to the sequence, as its tempo track or in its list.
    std::shared_ptr<TrackObject> makeTrack(uint64_t sequenceId) {
        auto track = std::make_shared<TrackObject>(TrackObject{nextId++, sequenceId, {}});
        tracks[track->id] = track;
        return track;
    }
    // Removes only the handle mapping. Iterators still on this track then see it as missing.
    void dropTrack(const std::shared_ptr<TrackObject>& track) { tracks.erase(track->id); }
};

// Allocated once and never deleted, so the registry remains usable during static destruction. The
// function-local static is initialised exactly once even with concurrent first calls.
Registry& registry() {
    static Registry* shared = new Registry;
    return *shared;
}

using Lock = std::lock_guard<std::mutex>;

// Runs `body` under the registry lock on the live sequence or track a handle names.
template <class Body>
OSStatus withSequence(MusicSequence handle, Body body) {
    auto& r = registry();
    Lock lock(r.lock);
    SequenceObject* object = r.sequence(handle);
    // The body runs with the lock held. std::mutex is not recursive, so a body must not call any
    // public function of this file that locks again.
    return object ? body(r, *object) : kAudioToolboxErr_NoSequence;
}

template <class Body>
OSStatus withTrack(MusicTrack handle, Body body) {
    auto& r = registry();
    Lock lock(r.lock);
    TrackObject* object = r.track(handle);
    return object ? body(r, *object) : kAudioToolboxErr_TrackNotFound;
}

// Rejects NaN and both infinities. Negative times pass here and are refused only where a caller
// adds its own check, as copyRange's destination, track length and the moved times do.
bool isValidTime(MusicTimeStamp time) { return std::isfinite(time); }

// Equal ends are allowed and describe the empty half-open range [start, end).
bool isValidRange(MusicTimeStamp start, MusicTimeStamp end) {
    return isValidTime(start) && isValidTime(end) && start <= end;
}

// Both parameter checks come before the track lookup, so bad arguments report kAudio_ParamError
// even for a dead track. A null record with size 0 is accepted and gives an event with no data
// bytes.
OSStatus addEvent(MusicTrack track, MusicTimeStamp time, MusicEventType type, const void* record, std::size_t size) {
    if (!isValidTime(time) || (!record && size)) return kAudio_ParamError;
    return withTrack(track, [&](Registry& /*r*/, TrackObject& object) -> OSStatus {
        object.data.insert(makeEvent(time, type, record, size));
        return noErr;
    });
}

// A record whose length word at `lengthOffset` is followed, from `headerSize` on, by that
// many payload bytes.
OSStatus addVariableEvent(MusicTrack track, MusicTimeStamp time, MusicEventType type, const void* record,
                          std::size_t headerSize, std::size_t lengthOffset) {
    // The caller must pass at least headerSize + length readable bytes. Example: headerSize 4 and
    // length 2 allocate 4 + max(2, 4) = 8 zeroed bytes, copy 6 of them, and leave the last 2 at
    // zero.
    if (!record) return kAudio_ParamError;
    uint32_t length;
    // memcpy reads the length word without assuming the record is aligned.
    std::memcpy(&length, static_cast<const uint8_t*>(record) + lengthOffset, sizeof length);
    // Checked before the allocation and the copy, so an oversized declared length allocates
    // nothing and copies nothing.
    if (length > kMusicEventMaxPayloadBytes) return kAudio_ParamError;
    // The stored block never ends before the declared record does.
    std::vector<uint8_t> block(headerSize + std::max<std::size_t>(length, 4), 0);
    std::memcpy(block.data(), record, headerSize + length);
    return addEvent(track, time, type, block.data(), block.size());
}

// Returns nullptr for an unknown iterator. For a live iterator whose track was dropped it sets
// *track to null instead, which lets withIterator report the two cases with different codes.
IteratorObject* findIterator(Registry& r, MusicEventIterator handle, TrackData** track) {
    auto found = r.iterators.find(Registry::idOf(handle));
    if (found == r.iterators.end()) return nullptr;
    auto owner = r.tracks.find(found->second.trackId);
    *track = owner == r.tracks.end() ? nullptr : &owner->second->data;
    return &found->second;
}

// Uses the half-open range and keeps stored order. Events at 1, 2 and 3 with [1, 3) give copies of
// 1 and 2.
std::vector<StoredEvent> eventsIn(const TrackData& track, MusicTimeStamp start, MusicTimeStamp end) {
    std::vector<StoredEvent> picked;
    for (const auto& event : track.events)
        if (event.time >= start && event.time < end) picked.push_back(event);
    return picked;
}

// Applies the same test as eventsIn, so exactly the picked events are removed. The track length is
// left as it was.
void removeEventsIn(TrackData& track, MusicTimeStamp start, MusicTimeStamp end) {
    std::erase_if(track.events, [&](const StoredEvent& e) { return e.time >= start && e.time < end; });
}

// Looks up both tracks under one lock, so source and destination may be the same track. The
// destination time must be finite and not negative.
OSStatus copyRange(MusicTrack sourceTrack, MusicTimeStamp start, MusicTimeStamp end, MusicTrack destTrack,
                   MusicTimeStamp at, bool makeRoom) {
    if (!isValidRange(start, end) || !isValidTime(at) || at < 0) return kAudio_ParamError;
    auto& r = registry();
    Lock lock(r.lock);
    TrackObject* source = r.track(sourceTrack);
    TrackObject* dest = r.track(destTrack);
    if (!source || !dest) return kAudioToolboxErr_TrackNotFound;
    // The copies are taken before the destination is shifted, so copying a track into itself
    // duplicates the events as they were before the insert.
    std::vector<StoredEvent> copies = eventsIn(source->data, start, end);
    if (makeRoom) {
        // Example: inserting the range [2, 4) at 5 moves every destination event at 5 or later
        // forward by 2, leaving [5, 7) free for the copies.
        MusicTimeStamp span = end - start;
        for (auto& event : dest->data.events)
            if (event.time >= at) event.time += span;
        // A length of 8 with an insert at 4 and a span of 2 becomes 10. A length of 3 with an
        // insert at 4 is not shifted here.
        if (dest->data.length > at) dest->data.length += span;
    }
    for (auto& event : copies) {
        // Rebases each copy. An event at 2.5 taken from start 2 and placed at 10 lands at 10.5.
        event.time = event.time - start + at;
        dest->data.insert(std::move(event));
    }
    return noErr;
}

}  // namespace

namespace music {

// The answer reflects only the moment of the lookup; the sequence may be disposed as soon as the
// lock is released.
bool sequenceExists(MusicSequence sequence) {
    auto& r = registry();
    Lock lock(r.lock);
    return r.sequence(sequence) != nullptr;
}

}  // namespace music

// Stores any event type with raw bytes and skips the per-type checks of the public adders. An
// empty vector gives an event with no data.
OSStatus MusicTestInsertEvent(MusicTrack track, MusicTimeStamp time, MusicEventType type,
                              const std::vector<uint8_t>& data) {
    return addEvent(track, time, type, data.data(), data.size());
}

// Sequences

OSStatus NewMusicSequence(MusicSequence* outSequence) {
    // The tempo track is created together with the sequence, so MusicSequenceGetTempoTrack
    // succeeds for every live sequence.
    MUSIC_CHECK_INJECTED(NewMusicSequence);
    if (!outSequence) return kAudio_ParamError;
    auto& r = registry();
    Lock lock(r.lock);
    auto sequence = std::make_shared<SequenceObject>();
    sequence->id = r.nextId++;
    sequence->tempo = r.makeTrack(sequence->id);
    r.sequences[sequence->id] = sequence;
    *outSequence = Registry::handleOf<MusicSequence>(sequence->id);
    return noErr;
}

// Drops the handles of the tempo track and of every other track, so those handles then fail with
// kAudioToolboxErr_TrackNotFound. Iterators stay registered until they are disposed, but report
// the missing track.
OSStatus DisposeMusicSequence(MusicSequence sequence) {
    MUSIC_CHECK_INJECTED(DisposeMusicSequence);
    return withSequence(sequence, [&](Registry& r, SequenceObject& object) -> OSStatus {
        r.dropTrack(object.tempo);
        for (const auto& track : object.tracks) r.dropTrack(track);
        r.sequences.erase(object.id);
        return noErr;
    });
}

// The new track is appended, so its index equals the track count before the call.
OSStatus MusicSequenceNewTrack(MusicSequence sequence, MusicTrack* outTrack) {
    MUSIC_CHECK_INJECTED(MusicSequenceNewTrack);
    if (!outTrack) return kAudio_ParamError;
    return withSequence(sequence, [&](Registry& r, SequenceObject& object) -> OSStatus {
        object.tracks.push_back(r.makeTrack(object.id));
        *outTrack = Registry::handleOf<MusicTrack>(object.tracks.back()->id);
        return noErr;
    });
}

// Searches only the sequence's list. The tempo track is not in it, so disposing it returns
// kAudioToolboxErr_TrackNotFound. Tracks after the removed one move down one index.
OSStatus MusicSequenceDisposeTrack(MusicSequence sequence, MusicTrack track) {
    MUSIC_CHECK_INJECTED(MusicSequenceDisposeTrack);
    return withSequence(sequence, [&](Registry& r, SequenceObject& object) -> OSStatus {
        auto found = std::find_if(object.tracks.begin(), object.tracks.end(),
                                  [&](const auto& t) { return t->id == Registry::idOf(track); });
        if (found == object.tracks.end()) return kAudioToolboxErr_TrackNotFound;
        r.dropTrack(*found);
        object.tracks.erase(found);
        return noErr;
    });
}

// The tempo track is not counted.
OSStatus MusicSequenceGetTrackCount(MusicSequence sequence, UInt32* outNumberOfTracks) {
    MUSIC_CHECK_INJECTED(MusicSequenceGetTrackCount);
    if (!outNumberOfTracks) return kAudio_ParamError;
    return withSequence(sequence, [&](Registry& /*r*/, SequenceObject& object) -> OSStatus {
        *outNumberOfTracks = static_cast<UInt32>(object.tracks.size());
        return noErr;
    });
}

// Index 0 is the first track added or loaded; the tempo track cannot be reached this way.
OSStatus MusicSequenceGetIndTrack(MusicSequence sequence, UInt32 trackIndex, MusicTrack* outTrack) {
    MUSIC_CHECK_INJECTED(MusicSequenceGetIndTrack);
    if (!outTrack) return kAudio_ParamError;
    return withSequence(sequence, [&](Registry& /*r*/, SequenceObject& object) -> OSStatus {
        if (trackIndex >= object.tracks.size()) return kAudioToolboxErr_TrackIndexError;
        *outTrack = Registry::handleOf<MusicTrack>(object.tracks[trackIndex]->id);
        return noErr;
    });
}

// A linear search by id. A track of another sequence, or the tempo track, gives
// kAudioToolboxErr_TrackNotFound.
OSStatus MusicSequenceGetTrackIndex(MusicSequence sequence, MusicTrack track, UInt32* outTrackIndex) {
    MUSIC_CHECK_INJECTED(MusicSequenceGetTrackIndex);
    if (!outTrackIndex) return kAudio_ParamError;
    return withSequence(sequence, [&](Registry& /*r*/, SequenceObject& object) -> OSStatus {
        for (std::size_t i = 0; i < object.tracks.size(); ++i) {
            if (object.tracks[i]->id == Registry::idOf(track)) {
                *outTrackIndex = static_cast<UInt32>(i);
                return noErr;
            }
        }
        return kAudioToolboxErr_TrackNotFound;
    });
}

OSStatus MusicSequenceGetTempoTrack(MusicSequence sequence, MusicTrack* outTrack) {
    MUSIC_CHECK_INJECTED(MusicSequenceGetTempoTrack);
    if (!outTrack) return kAudio_ParamError;
    return withSequence(sequence, [&](Registry& /*r*/, SequenceObject& object) -> OSStatus {
        *outTrack = Registry::handleOf<MusicTrack>(object.tempo->id);
        return noErr;
    });
}

OSStatus MusicSequenceGetSequenceType(MusicSequence sequence, MusicSequenceType* outType) {
    MUSIC_CHECK_INJECTED(MusicSequenceGetSequenceType);
    if (!outType) return kAudio_ParamError;
    return withSequence(sequence, [&](Registry& /*r*/, SequenceObject& object) -> OSStatus {
        *outType = object.type;
        return noErr;
    });
}

// Only the three known types are accepted. Changing the type does not convert any stored event
// time.
OSStatus MusicSequenceSetSequenceType(MusicSequence sequence, MusicSequenceType type) {
    MUSIC_CHECK_INJECTED(MusicSequenceSetSequenceType);
    if (type != kMusicSequenceType_Beats && type != kMusicSequenceType_Seconds && type != kMusicSequenceType_Samples)
        return kAudio_ParamError;
    return withSequence(sequence, [&](Registry& /*r*/, SequenceObject& object) -> OSStatus {
        object.type = type;
        return noErr;
    });
}

OSStatus MusicTrackGetSequence(MusicTrack track, MusicSequence* outSequence) {
    MUSIC_CHECK_INJECTED(MusicTrackGetSequence);
    if (!outSequence) return kAudio_ParamError;
    return withTrack(track, [&](Registry& /*r*/, TrackObject& object) -> OSStatus {
        *outSequence = Registry::handleOf<MusicSequence>(object.sequenceId);
        return noErr;
    });
}

// Both conversions read only this sequence's tempo track. Non-finite inputs are refused before the
// lock is taken.
OSStatus MusicSequenceGetSecondsForBeats(MusicSequence sequence, MusicTimeStamp beats, double* outSeconds) {
    MUSIC_CHECK_INJECTED(MusicSequenceGetSecondsForBeats);
    if (!outSeconds || !isValidTime(beats)) return kAudio_ParamError;
    return withSequence(sequence, [&](Registry& /*r*/, SequenceObject& object) -> OSStatus {
        *outSeconds = secondsForBeats(object.tempo->data, beats);
        return noErr;
    });
}

OSStatus MusicSequenceGetBeatsForSeconds(MusicSequence sequence, double seconds, MusicTimeStamp* outBeats) {
    MUSIC_CHECK_INJECTED(MusicSequenceGetBeatsForSeconds);
    if (!outBeats || !isValidTime(seconds)) return kAudio_ParamError;
    return withSequence(sequence, [&](Registry& /*r*/, SequenceObject& object) -> OSStatus {
        *outBeats = beatsForSeconds(object.tempo->data, seconds);
        return noErr;
    });
}

// Files

OSStatus MusicSequenceFileCreateData(MusicSequence sequence, MusicSequenceFileTypeID fileType,
                                     MusicSequenceFileFlags /*flags*/, int16_t resolution,
                                     std::vector<uint8_t>* outData) {
    // The flags are ignored. A resolution of 0 selects the default ticks per quarter, and a
    // negative one is refused. The file type is checked before the sequence lookup, so a wrong
    // type is reported even for a disposed sequence.
    MUSIC_CHECK_INJECTED(MusicSequenceFileCreateData);
    if (!outData || resolution < 0) return kAudio_ParamError;
    if (fileType != kMusicSequenceFile_MIDIType) return kAudioToolboxErr_InvalidSequenceType;
    return withSequence(sequence, [&](Registry& /*r*/, SequenceObject& object) -> OSStatus {
        // Collects pointers to the track data. They stay valid because the codec runs inside the
        // same locked body.
        std::vector<const TrackData*> tracks;
        for (const auto& track : object.tracks) tracks.push_back(&track->data);
        return writeMIDIFile(object.tempo->data, tracks, resolution ? resolution : kDefaultTicksPerQuarter, *outData);
    });
}

// The bytes are encoded first, so a dead sequence or an unsupported type returns before any file
// is touched. Without kMusicSequenceFileFlags_EraseFile, an existing path of any kind gives
// dupFNErr.
OSStatus MusicSequenceFileCreate(MusicSequence sequence, const URL& fileURL, MusicSequenceFileTypeID fileType,
                                 MusicSequenceFileFlags flags, int16_t resolution) {
    MUSIC_CHECK_INJECTED(MusicSequenceFileCreate);
    if (!fileURL.isFileURL()) return kAudio_ParamError;
    std::vector<uint8_t> bytes;
    if (OSStatus status = MusicSequenceFileCreateData(sequence, fileType, flags, resolution, &bytes)) return status;
    std::string path = fileURL.path();
    struct stat info;
    if (!(flags & kMusicSequenceFileFlags_EraseFile) && ::stat(path.c_str(), &info) == 0) return dupFNErr;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    // The stream state is tested after close, so it covers both the write and the final flush.
    if (!file) {
        print("MusicSequenceFileCreate: the file " + path + " could not be written");
        return ioErr;
    }
    return noErr;
}

// The bytes are parsed before the lock is taken, so a failed parse leaves the sequence untouched
// and a slow one does not hold up other calls.
OSStatus MusicSequenceFileLoadData(MusicSequence sequence, const std::vector<uint8_t>& data,
                                   MusicSequenceFileTypeID fileTypeHint, MusicSequenceLoadFlags flags) {
    MUSIC_CHECK_INJECTED(MusicSequenceFileLoadData);
    if (fileTypeHint != kMusicSequenceFile_AnyType && fileTypeHint != kMusicSequenceFile_MIDIType)
        return kAudioToolboxErr_InvalidSequenceType;
    LoadedMIDIFile loaded;
    std::string why;
    if (OSStatus status = readMIDIFile(data.data(), data.size(), flags, loaded, why)) {
        print("MusicSequenceFileLoad: " + why + " (" + std::to_string(status) + ")");
        return status;
    }
    // On success every old track handle stops working and the loaded tracks get fresh ids. The
    // tempo track keeps its handle and only has its data replaced. The sequence type is not
    // changed.
    return withSequence(sequence, [&](Registry& r, SequenceObject& object) -> OSStatus {
        for (const auto& track : object.tracks) r.dropTrack(track);
        object.tracks.clear();
        object.tempo->data = std::move(loaded.tempoTrack);
        for (auto& track : loaded.tracks) {
            object.tracks.push_back(r.makeTrack(object.id));
            object.tracks.back()->data = std::move(track);
        }
        // Becomes the value of the tempo track's TimeResolution property.
        object.resolution = loaded.ticksPerQuarter;
        return noErr;
    });
}

// A non-file URL, a missing path and a path that is not a regular file all give fnfErr. The whole
// file is read into memory; bad() catches read failures, and an empty file is passed on to the
// codec to judge.
OSStatus MusicSequenceFileLoad(MusicSequence sequence, const URL& fileURL, MusicSequenceFileTypeID fileTypeHint,
                               MusicSequenceLoadFlags flags) {
    MUSIC_CHECK_INJECTED(MusicSequenceFileLoad);
    std::string path = fileURL.path();
    struct stat info;
    if (!fileURL.isFileURL() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        print("MusicSequenceFileLoad: no file at " + path);
        return fnfErr;
    }
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        print("MusicSequenceFileLoad: the file " + path + " could not be read");
        return ioErr;
    }
    return MusicSequenceFileLoadData(sequence, data, fileTypeHint, flags);
}

// Track properties

OSStatus MusicTrackGetProperty(MusicTrack track, UInt32 propertyID, void* outData, UInt32* ioLength) {
    // *ioLength works both ways: it must be at least the size of the value and is then set to the
    // number of bytes written. If it is smaller, for example 4 for an 8-byte value, the call
    // returns kAudio_ParamError and writes nothing.
    MUSIC_CHECK_INJECTED(MusicTrackGetProperty);
    if (!outData || !ioLength) return kAudio_ParamError;
    return withTrack(track, [&](Registry& r, TrackObject& object) -> OSStatus {
        const TrackData& data = object.data;
        auto give = [&](const auto& value) -> OSStatus {
            if (*ioLength < sizeof value) return kAudio_ParamError;
            std::memcpy(outData, &value, sizeof value);
            *ioLength = sizeof value;
            return noErr;
        };
        switch (propertyID) {
        case kSequenceTrackProperty_LoopInfo: return give(data.loopInfo);
        case kSequenceTrackProperty_OffsetTime: return give(data.offsetTime);
        // The flags are returned as one Boolean each, the same first byte that takeFlag in
        // MusicTrackSetProperty reads.
        case kSequenceTrackProperty_MuteStatus: return give(Boolean(data.muted));
        case kSequenceTrackProperty_SoloStatus: return give(Boolean(data.solo));
        case kSequenceTrackProperty_AutomatedParameters: return give(Boolean(data.automatedParameters));
        case kSequenceTrackProperty_TrackLength: return give(data.length);
        // Only the tempo track answers this property. at() finds the sequence because disposing a
        // sequence drops every one of its track handles, so a track that still resolves has a live
        // owner.
        case kSequenceTrackProperty_TimeResolution: {
            SequenceObject* sequence = r.sequences.at(object.sequenceId).get();
            if (sequence->tempo.get() != &object) return kAudio_ParamError;
            return give(sequence->resolution);
        }
        default: return kAudio_ParamError;
        }
    });
}

// Each value is checked before it is stored, so a refused call leaves the track unchanged. Bytes
// beyond the field's size are ignored. TimeResolution cannot be set and falls to the default case.
OSStatus MusicTrackSetProperty(MusicTrack track, UInt32 propertyID, const void* data, UInt32 length) {
    MUSIC_CHECK_INJECTED(MusicTrackSetProperty);
    if (!data) return kAudio_ParamError;
    return withTrack(track, [&](Registry& /*r*/, TrackObject& object) -> OSStatus {
        TrackData& track_ = object.data;
        auto take = [&](auto& field) -> bool {
            if (length < sizeof field) return false;
            std::memcpy(&field, data, sizeof field);
            return true;
        };
        auto takeFlag = [&](bool& field) -> bool {
            if (length < 1) return false;
            // Only the lowest bit of the first byte counts: 2 gives false and 3 gives true.
            field = (*static_cast<const uint8_t*>(data) & 1) != 0;
            return true;
        };
        switch (propertyID) {
        case kSequenceTrackProperty_LoopInfo: {
            MusicTrackLoopInfo info;
            // The loop duration must be finite and not negative. numberOfLoops is stored without a
            // check.
            if (!take(info) || !std::isfinite(info.loopDuration) || info.loopDuration < 0) return kAudio_ParamError;
            track_.loopInfo = info;
            return noErr;
        }
        case kSequenceTrackProperty_OffsetTime: {
            MusicTimeStamp offset;
            if (!take(offset) || !isValidTime(offset)) return kAudio_ParamError;
            track_.offsetTime = offset;
            return noErr;
        }
        case kSequenceTrackProperty_MuteStatus: return takeFlag(track_.muted) ? noErr : kAudio_ParamError;
        case kSequenceTrackProperty_SoloStatus: return takeFlag(track_.solo) ? noErr : kAudio_ParamError;
        case kSequenceTrackProperty_AutomatedParameters:
            return takeFlag(track_.automatedParameters) ? noErr : kAudio_ParamError;
        // The length is not compared with the events, so it may end before the last event.
        case kSequenceTrackProperty_TrackLength: {
            MusicTimeStamp value;
            if (!take(value) || !isValidTime(value) || value < 0) return kAudio_ParamError;
            track_.length = value;
            return noErr;
        }
        default: return kAudio_ParamError;
        }
    });
}

// Events

OSStatus MusicTrackNewMIDINoteEvent(MusicTrack track, MusicTimeStamp time, const MIDINoteMessage* message) {
    // Copies the fixed-size message as the event's data. The time is checked in addEvent.
    MUSIC_CHECK_INJECTED(MusicTrackNewMIDINoteEvent);
    if (!message) return kAudio_ParamError;
    return addEvent(track, time, kMusicEventType_MIDINoteMessage, message, sizeof *message);
}

// Stores the whole MIDIChannelMessage. The text dump shows at most its first three bytes.
OSStatus MusicTrackNewMIDIChannelEvent(MusicTrack track, MusicTimeStamp time, const MIDIChannelMessage* message) {
    MUSIC_CHECK_INJECTED(MusicTrackNewMIDIChannelEvent);
    if (!message) return kAudio_ParamError;
    return addEvent(track, time, kMusicEventType_MIDIChannelMessage, message, sizeof *message);
}

// The data array starts at offsetof(MIDIRawData, data), and the length word is read at
// offsetof(MIDIRawData, length).
OSStatus MusicTrackNewMIDIRawDataEvent(MusicTrack track, MusicTimeStamp time, const MIDIRawData* rawData) {
    MUSIC_CHECK_INJECTED(MusicTrackNewMIDIRawDataEvent);
    return addVariableEvent(track, time, kMusicEventType_MIDIRawData, rawData, offsetof(MIDIRawData, data),
                            offsetof(MIDIRawData, length));
}

// The payload is stored behind the MIDIMetaEvent header, with its size taken from dataLength.
OSStatus MusicTrackNewMetaEvent(MusicTrack track, MusicTimeStamp time, const MIDIMetaEvent* metaEvent) {
    MUSIC_CHECK_INJECTED(MusicTrackNewMetaEvent);
    return addVariableEvent(track, time, kMusicEventType_Meta, metaEvent, offsetof(MIDIMetaEvent, data),
                            offsetof(MIDIMetaEvent, dataLength));
}

// Zero, negative and non-finite tempos are refused before anything is stored.
OSStatus MusicTrackNewExtendedTempoEvent(MusicTrack track, MusicTimeStamp time, double bpm) {
    MUSIC_CHECK_INJECTED(MusicTrackNewExtendedTempoEvent);
    if (!std::isfinite(bpm) || bpm <= 0) return kAudio_ParamError;
    ExtendedTempoEvent tempo{bpm};
    return addEvent(track, time, kMusicEventType_ExtendedTempo, &tempo, sizeof tempo);
}

// Stored like raw data: the length word is read from the record and that many bytes follow its
// header.
OSStatus MusicTrackNewUserEvent(MusicTrack track, MusicTimeStamp time, const MusicEventUserData* userData) {
    MUSIC_CHECK_INJECTED(MusicTrackNewUserEvent);
    return addVariableEvent(track, time, kMusicEventType_User, userData, offsetof(MusicEventUserData, data),
                            offsetof(MusicEventUserData, length));
}

OSStatus MusicTrackNewExtendedNoteEvent(MusicTrack track, MusicTimeStamp time, const ExtendedNoteOnEvent* note) {
    MUSIC_CHECK_INJECTED(MusicTrackNewExtendedNoteEvent);
    if (!note) return kAudio_ParamError;
    return addEvent(track, time, kMusicEventType_ExtendedNote, note, sizeof *note);
}

OSStatus MusicTrackNewParameterEvent(MusicTrack track, MusicTimeStamp time, const ParameterEvent* event) {
    MUSIC_CHECK_INJECTED(MusicTrackNewParameterEvent);
    if (!event) return kAudio_ParamError;
    return addEvent(track, time, kMusicEventType_Parameter, event, sizeof *event);
}

OSStatus MusicTrackNewAUPresetEvent(MusicTrack track, MusicTimeStamp time, const AUPresetEvent* event) {
    MUSIC_CHECK_INJECTED(MusicTrackNewAUPresetEvent);
    if (!event) return kAudio_ParamError;
    return addEvent(track, time, kMusicEventType_AUPreset, event, sizeof *event);
}

// Editing

OSStatus MusicTrackClear(MusicTrack track, MusicTimeStamp startTime, MusicTimeStamp endTime) {
    // Removes the events in [start, end) without moving the later ones or changing the length.
    MUSIC_CHECK_INJECTED(MusicTrackClear);
    if (!isValidRange(startTime, endTime)) return kAudio_ParamError;
    return withTrack(track, [&](Registry& /*r*/, TrackObject& object) -> OSStatus {
        removeEventsIn(object.data, startTime, endTime);
        return noErr;
    });
}

// Example: with events at 1, 3 and 5, cutting [2, 4) removes 3 and moves 5 to 3. A length of 6
// becomes 4, a length of 3 becomes max(2, 1) = 2, and a length of 1 stays. Every later event moves
// back by the same span, so the order is kept.
OSStatus MusicTrackCut(MusicTrack track, MusicTimeStamp startTime, MusicTimeStamp endTime) {
    MUSIC_CHECK_INJECTED(MusicTrackCut);
    if (!isValidRange(startTime, endTime)) return kAudio_ParamError;
    return withTrack(track, [&](Registry& /*r*/, TrackObject& object) -> OSStatus {
        TrackData& data = object.data;
        MusicTimeStamp span = endTime - startTime;
        removeEventsIn(data, startTime, endTime);
        for (auto& event : data.events)
            if (event.time >= endTime) event.time -= span;
        if (data.length > startTime) data.length = std::max(startTime, data.length - span);
        return noErr;
    });
}

// Every new time is checked before anything is removed, so a refused move leaves the track as it
// was. For example, events at 1 and 2 moved by -1.5 are refused because 1 would land at -0.5.
// Moved events are inserted again one by one rather than shifted in place.
OSStatus MusicTrackMoveEvents(MusicTrack track, MusicTimeStamp startTime, MusicTimeStamp endTime,
                              MusicTimeStamp moveTime) {
    MUSIC_CHECK_INJECTED(MusicTrackMoveEvents);
    if (!isValidRange(startTime, endTime) || !isValidTime(moveTime)) return kAudio_ParamError;
    return withTrack(track, [&](Registry& /*r*/, TrackObject& object) -> OSStatus {
        std::vector<StoredEvent> moved = eventsIn(object.data, startTime, endTime);
        for (const auto& event : moved)
            if (event.time + moveTime < 0) return kAudio_ParamError;
        removeEventsIn(object.data, startTime, endTime);
        for (auto& event : moved) {
            event.time += moveTime;
            object.data.insert(std::move(event));
        }
        return noErr;
    });
}

// Overlays the copies at the insert time without shifting any destination event.
OSStatus MusicTrackMerge(MusicTrack sourceTrack, MusicTimeStamp sourceStartTime, MusicTimeStamp sourceEndTime,
                         MusicTrack destTrack, MusicTimeStamp destInsertTime) {
    MUSIC_CHECK_INJECTED(MusicTrackMerge);
    return copyRange(sourceTrack, sourceStartTime, sourceEndTime, destTrack, destInsertTime, false);
}

// Opens a gap of the source span at the insert time before placing the copies.
OSStatus MusicTrackCopyInsert(MusicTrack sourceTrack, MusicTimeStamp sourceStartTime, MusicTimeStamp sourceEndTime,
                              MusicTrack destTrack, MusicTimeStamp destInsertTime) {
    MUSIC_CHECK_INJECTED(MusicTrackCopyInsert);
    return copyRange(sourceTrack, sourceStartTime, sourceEndTime, destTrack, destInsertTime, true);
}

// Iterators

OSStatus NewMusicEventIterator(MusicTrack track, MusicEventIterator* outIterator) {
    // Starts at index 0: the first event, or the past-end position on an empty track. The id comes
    // from the shared counter, so it never matches a sequence or track.
    MUSIC_CHECK_INJECTED(NewMusicEventIterator);
    if (!outIterator) return kAudio_ParamError;
    return withTrack(track, [&](Registry& r, TrackObject& object) -> OSStatus {
        uint64_t id = r.nextId++;
        r.iterators[id] = IteratorObject{object.id, 0};
        *outIterator = Registry::handleOf<MusicEventIterator>(id);
        return noErr;
    });
}

// An unknown handle gives kAudio_ParamError. Disposal still works after the iterator's track has
// gone.
OSStatus DisposeMusicEventIterator(MusicEventIterator iterator) {
    MUSIC_CHECK_INJECTED(DisposeMusicEventIterator);
    auto& r = registry();
    Lock lock(r.lock);
    return r.iterators.erase(Registry::idOf(iterator)) ? noErr : kAudio_ParamError;
}

// Runs `body` on a live iterator whose track still exists; its position is kept within
// the track, which may have lost events since the last call.
template <class Body>
OSStatus withIterator(MusicEventIterator handle, Body body) {
    auto& r = registry();
    Lock lock(r.lock);
    TrackData* track = nullptr;
    IteratorObject* iterator = findIterator(r, handle, &track);
    if (!iterator) return kAudio_ParamError;
    if (!track) return kAudioToolboxErr_TrackNotFound;
    // Example: position 5 on a track that has since dropped to 3 events becomes 3, which is the
    // past-end position.
    iterator->position = std::min(iterator->position, track->events.size());
    return body(*iterator, *track);
}

OSStatus MusicEventIteratorSeek(MusicEventIterator iterator, MusicTimeStamp timeStamp) {
    MUSIC_CHECK_INJECTED(MusicEventIteratorSeek);
    if (!isValidTime(timeStamp)) return kAudio_ParamError;
    return withIterator(iterator, [&](IteratorObject& it, TrackData& track) {
        // Finds the first event at or after the time, or the past-end position if there is none.
        // With events at 1, 2, 2 and 3, seeking 2 gives index 1.
        auto at = std::lower_bound(track.events.begin(), track.events.end(), timeStamp,
                                   [](const StoredEvent& e, MusicTimeStamp t) { return e.time < t; });
        it.position = static_cast<std::size_t>(at - track.events.begin());
        return noErr;
    });
}

OSStatus MusicEventIteratorNextEvent(MusicEventIterator iterator) {
    MUSIC_CHECK_INJECTED(MusicEventIteratorNextEvent);
    return withIterator(iterator, [](IteratorObject& it, TrackData& track) -> OSStatus {
        // Stepping from the last event reaches the past-end position, where HasCurrentEvent is
        // false. The call fails only if the iterator was already past the end.
        if (it.position >= track.events.size()) return kAudioToolboxErr_EndOfTrack;
        ++it.position;
        return noErr;
    });
}

OSStatus MusicEventIteratorPreviousEvent(MusicEventIterator iterator) {
    MUSIC_CHECK_INJECTED(MusicEventIteratorPreviousEvent);
    return withIterator(iterator, [](IteratorObject& it, TrackData&) -> OSStatus {
        // Stepping back from the past-end position lands on the last event.
        if (it.position == 0) return kAudioToolboxErr_StartOfTrack;
        --it.position;
        return noErr;
    });
}

OSStatus MusicEventIteratorHasCurrentEvent(MusicEventIterator iterator, Boolean* outHasCurrentEvent) {
    MUSIC_CHECK_INJECTED(MusicEventIteratorHasCurrentEvent);
    if (!outHasCurrentEvent) return kAudio_ParamError;
    return withIterator(iterator, [&](IteratorObject& it, TrackData& track) {
        *outHasCurrentEvent = it.position < track.events.size();
        return noErr;
    });
}

OSStatus MusicEventIteratorHasNextEvent(MusicEventIterator iterator, Boolean* outHasNextEvent) {
    MUSIC_CHECK_INJECTED(MusicEventIteratorHasNextEvent);
    if (!outHasNextEvent) return kAudio_ParamError;
    return withIterator(iterator, [&](IteratorObject& it, TrackData& track) {
        *outHasNextEvent = it.position + 1 < track.events.size();
        return noErr;
    });
}

OSStatus MusicEventIteratorHasPreviousEvent(MusicEventIterator iterator, Boolean* outHasPreviousEvent) {
    MUSIC_CHECK_INJECTED(MusicEventIteratorHasPreviousEvent);
    if (!outHasPreviousEvent) return kAudio_ParamError;
    return withIterator(iterator, [&](IteratorObject& it, TrackData&) {
        *outHasPreviousEvent = it.position > 0;
        return noErr;
    });
}

OSStatus MusicEventIteratorGetEventInfo(MusicEventIterator iterator, MusicTimeStamp* outTimeStamp,
                                        MusicEventType* outEventType, const void** outEventData,
                                        UInt32* outEventDataSize) {
    MUSIC_CHECK_INJECTED(MusicEventIteratorGetEventInfo);
    // Null out-parameters are skipped. The data pointer is nullptr for an event without bytes;
    // otherwise it points into the stored event and becomes stale once the track is edited.
    return withIterator(iterator, [&](IteratorObject& it, TrackData& track) -> OSStatus {
        if (it.position >= track.events.size()) return kAudioToolboxErr_EndOfTrack;
        const StoredEvent& event = track.events[it.position];
        if (outTimeStamp) *outTimeStamp = event.time;
        if (outEventType) *outEventType = event.type;
        if (outEventData) *outEventData = event.data.empty() ? nullptr : event.data.data();
        if (outEventDataSize) *outEventDataSize = static_cast<UInt32>(event.data.size());
        return noErr;
    });
}

OSStatus MusicEventIteratorSetEventTime(MusicEventIterator iterator, MusicTimeStamp timeStamp) {
    MUSIC_CHECK_INJECTED(MusicEventIteratorSetEventTime);
    if (!isValidTime(timeStamp)) return kAudio_ParamError;
    return withIterator(iterator, [&](IteratorObject& it, TrackData& track) -> OSStatus {
        if (it.position >= track.events.size()) return kAudioToolboxErr_EndOfTrack;
        // The event is taken out and put back after any events with the same time, and the
        // iterator follows it. Example: events at 1, 2 and 3 with position 0, set to 2.5, give 2,
        // 2.5, 3 with position 1.
        StoredEvent event = std::move(track.events[it.position]);
        track.events.erase(track.events.begin() + static_cast<std::ptrdiff_t>(it.position));
        event.time = timeStamp;
        auto at = std::upper_bound(track.events.begin(), track.events.end(), timeStamp,
                                   [](MusicTimeStamp t, const StoredEvent& e) { return t < e.time; });
        it.position = static_cast<std::size_t>(at - track.events.begin());
        // Negative times are accepted here, unlike in MusicTrackMoveEvents.
        track.growLengthTo(event);
        track.events.insert(at, std::move(event));
        return noErr;
    });
}

OSStatus MusicEventIteratorDeleteEvent(MusicEventIterator iterator) {
    MUSIC_CHECK_INJECTED(MusicEventIteratorDeleteEvent);
    return withIterator(iterator, [](IteratorObject& it, TrackData& track) -> OSStatus {
        if (it.position >= track.events.size()) return kAudioToolboxErr_EndOfTrack;
        // The position is not changed, so it now names the following event or the past-end
        // position.
        track.events.erase(track.events.begin() + static_cast<std::ptrdiff_t>(it.position));
        return noErr;
    });
}

// Dump

namespace {

// %g keeps six significant digits, so one third prints as 0.333333.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Writes two uppercase hex digits per byte separated by spaces, so the bytes 1 and 171 give "01
// AB". Four chars hold the space, two digits and the terminator.
std::string hexBytes(const uint8_t* bytes, std::size_t count) {
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", bytes[i]);
        text += byte;
    }
    return text;
}

// Any record too short for its type leaves the switch and is printed with the generic "event type
// N, M bytes" line.
std::string describeEvent(const StoredEvent& event) {
    std::string text = "    " + number(event.time) + ": ";
    const uint8_t* d = event.data.data();
    std::size_t n = event.data.size();
    uint32_t length = 0;
    switch (event.type) {
    case kMusicEventType_MIDINoteMessage: {
        MIDINoteMessage note;
        if (n < sizeof note) break;
        std::memcpy(&note, d, sizeof note);
        return text + "note channel " + std::to_string(note.channel) + " key " + std::to_string(note.note) +
               " velocity " + std::to_string(note.velocity) + " release " + std::to_string(note.releaseVelocity) +
               " duration " + number(note.duration);
    }
    case kMusicEventType_MIDIChannelMessage:
        // Prints at most the first three stored bytes.
        return text + "channel message " + hexBytes(d, std::min<std::size_t>(n, 3));
    case kMusicEventType_ExtendedTempo: {
        ExtendedTempoEvent tempo;
        if (n < sizeof tempo) break;
        std::memcpy(&tempo, d, sizeof tempo);
        return text + "tempo " + number(tempo.bpm) + " bpm";
    }
    case kMusicEventType_Meta:
        // Reads the meta type from byte 0 and the length word from bytes 4 to 7, and prints the
        // payload from byte 8. The payload is clipped to the bytes actually stored, so a length
        // above n - 8 cannot read past them.
        if (n < 8) break;
        std::memcpy(&length, d + 4, 4);
        return text + "meta type " + std::to_string(d[0]) + " [" +
               hexBytes(d + 8, std::min<std::size_t>(length, n - 8)) + "]";
    case kMusicEventType_MIDIRawData:
    case kMusicEventType_User:
        if (n < 4) break;
        // The length word sits at byte 0 and the payload starts at byte 4, again clipped to the
        // bytes stored.
        std::memcpy(&length, d, 4);
        return text + (event.type == kMusicEventType_User ? "user data [" : "raw data [") +
               hexBytes(d + 4, std::min<std::size_t>(length, n - 4)) + "]";
    default: break;
    }
    return text + "event type " + std::to_string(event.type) + ", " + std::to_string(n) + " bytes";
}

void describeTrack(std::ostringstream& out, const std::string& name, const TrackData& track) {
    // Writes one summary line for the track, then one line per event in stored order.
    out << "  " << name << ": " << track.events.size() << " events, length " << number(track.length) << ", loop "
        << number(track.loopInfo.loopDuration) << " x " << track.loopInfo.numberOfLoops << ", offset "
        << number(track.offsetTime) << ", mute " << track.muted << ", solo " << track.solo << "\n";
    for (const auto& event : track.events) out << describeEvent(event) << "\n";
}

}  // namespace

// Builds the whole text under the lock. An unknown handle gives the single line "MusicSequence:
// none".
std::string MusicSequenceDescription(MusicSequence sequence) {
    auto& r = registry();
    Lock lock(r.lock);
    SequenceObject* object = r.sequence(sequence);
    if (!object) return "MusicSequence: none\n";
    std::ostringstream out;
    out << "MusicSequence " << object->id << ": " << object->tracks.size() << " tracks, resolution "
        << object->resolution << "\n";
    describeTrack(out, "tempo track", object->tempo->data);
    for (std::size_t i = 0; i < object->tracks.size(); ++i)
        describeTrack(out, "track " + std::to_string(i), object->tracks[i]->data);
    return out.str();
}

// Writes the same text that MusicSequenceDescription returns to standard output.
void CAShow(MusicSequence sequence) { stdoutWrite(MusicSequenceDescription(sequence)); }
