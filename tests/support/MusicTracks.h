/*
 * Builds and reads back platform music tracks for tests. The `add` helpers lay out meta blocks
 * (type byte, 32-bit length at offset 4, data from offset 8) and raw blocks (length at offset 0,
 * data from offset 4) and add them to a track. `eventLines` walks a track with an event iterator
 * and passes each event to `describe`, so tests compare vectors of text lines. `describe` reads
 * meta and raw blocks back with the same layouts. `SequenceHolder` creates one sequence and
 * disposes of it when it goes.
 */
#pragma once
// Platform music tracks in tests: events put into a track, a track's events as short
// text lines, and byte lists.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "music/MusicSequence.h"

inline std::string formatBeats(double beats) {
    char text[32];
    // %g drops trailing zeros: 1.5 gives "1.5", 2.0 gives "2".
    std::snprintf(text, sizeof text, "%g", beats);
    return text;
}

inline std::string hexText(const uint8_t* bytes, std::size_t count) {
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < count; ++i) {
        // Only bytes after the first get a leading space: {0x90, 0x3C} gives "90 3C".
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", bytes[i]);
        text += byte;
    }
    return text;
}

// One line per event: "<beats> note <channel> <key> <velocity> <release> <duration>",
// "<beats> chan <status> <data1> <data2>" (hex), "<beats> tempo <bpm>",
// "<beats> meta <type> <hex>", "<beats> raw <hex>", "<beats> type <n>".
inline std::string describe(MusicTimeStamp time, MusicEventType type, const void* data, UInt32 /*size*/) {
    // The event's size is not used; meta and raw lengths are read from the block itself, and each
    // struct is copied out with memcpy rather than read through a cast pointer.
    std::string line = formatBeats(time) + " ";
    const auto* d = static_cast<const uint8_t*>(data);
    switch (type) {
    case kMusicEventType_MIDINoteMessage: {
        MIDINoteMessage n;
        std::memcpy(&n, d, sizeof n);
        return line + "note " + std::to_string(n.channel) + " " + std::to_string(n.note) + " " +
               std::to_string(n.velocity) + " " + std::to_string(n.releaseVelocity) + " " + formatBeats(n.duration);
    }
    // Prints status, data1 and data2 as three hex bytes.
    case kMusicEventType_MIDIChannelMessage: return line + "chan " + hexText(d, 3);
    case kMusicEventType_ExtendedTempo: {
        ExtendedTempoEvent t;
        std::memcpy(&t, d, sizeof t);
        return line + "tempo " + formatBeats(t.bpm);
    }
    case kMusicEventType_Meta: {
        uint32_t length;
        std::memcpy(&length, d + 4, 4);
        // The meta type prints in decimal, e.g. type 0x51 as "81", followed by the payload bytes
        // in hex.
        return line + "meta " + std::to_string(d[0]) + " " + hexText(d + 8, length);
    }
    case kMusicEventType_MIDIRawData: {
        uint32_t length;
        std::memcpy(&length, d, 4);
        return line + "raw " + hexText(d + 4, length);
    }
    default: return line + "type " + std::to_string(type);
    }
}

inline std::vector<std::string> eventLines(MusicTrack track) {
    std::vector<std::string> lines;
    MusicEventIterator it;
    // A track whose iterator cannot be made yields the single line "no iterator"; an empty track
    // yields no lines.
    if (NewMusicEventIterator(track, &it) != noErr) return {"no iterator"};
    Boolean has = false;
    MusicEventIteratorHasCurrentEvent(it, &has);
    while (has) {
        MusicTimeStamp time;
        MusicEventType type;
        const void* data;
        UInt32 size;
        MusicEventIteratorGetEventInfo(it, &time, &type, &data, &size);
        lines.push_back(describe(time, type, data, size));
        MusicEventIteratorNextEvent(it);
        MusicEventIteratorHasCurrentEvent(it, &has);
    }
    DisposeMusicEventIterator(it);
    return lines;
}

inline std::vector<std::string> tempoLines(MusicSequence sequence) {
    MusicTrack tempo;
    MusicSequenceGetTempoTrack(sequence, &tempo);
    return eventLines(tempo);
}

inline std::vector<std::string> trackLines(MusicSequence sequence, UInt32 index) {
    MusicTrack track;
    // Any error getting the track yields the single line "no track".
    if (MusicSequenceGetIndTrack(sequence, index, &track) != noErr) return {"no track"};
    return eventLines(track);
}

inline UInt32 trackCount(MusicSequence sequence) {
    UInt32 count = 0;
    MusicSequenceGetTrackCount(sequence, &count);
    return count;
}

// A meta event block holding `payload`.
inline std::vector<uint8_t> metaBlock(uint8_t type, const std::vector<uint8_t>& payload) {
    // The data area is at least four zeroed bytes: an empty payload gives a 12-byte block with
    // length 0, and a 6-byte payload gives 14 bytes.
    std::vector<uint8_t> block(8 + std::max<std::size_t>(payload.size(), 4), 0);
    block[0] = type;
    uint32_t length = static_cast<uint32_t>(payload.size());
    std::memcpy(block.data() + 4, &length, 4);
    if (!payload.empty()) std::memcpy(block.data() + 8, payload.data(), payload.size());
    return block;
}

inline OSStatus addMeta(MusicTrack track, MusicTimeStamp time, uint8_t type, const std::vector<uint8_t>& payload) {
    auto block = metaBlock(type, payload);
    return MusicTrackNewMetaEvent(track, time, reinterpret_cast<const MIDIMetaEvent*>(block.data()));
}

// A raw data block holding `payload`.
inline OSStatus addRaw(MusicTrack track, MusicTimeStamp time, const std::vector<uint8_t>& payload) {
    // The same padding with a 4-byte header: a 3-byte payload gives an 8-byte block, a 6-byte
    // payload 10 bytes.
    std::vector<uint8_t> block(4 + std::max<std::size_t>(payload.size(), 4), 0);
    uint32_t length = static_cast<uint32_t>(payload.size());
    std::memcpy(block.data(), &length, 4);
    if (!payload.empty()) std::memcpy(block.data() + 4, payload.data(), payload.size());
    return MusicTrackNewMIDIRawDataEvent(track, time, reinterpret_cast<const MIDIRawData*>(block.data()));
}

inline OSStatus addNote(MusicTrack track, MusicTimeStamp time, uint8_t channel, uint8_t key, uint8_t velocity,
                        float duration, uint8_t release = 0) {
    // Fields in the order channel, note, velocity, release velocity, duration; release defaults to
    // 0.
    MIDINoteMessage note{channel, key, velocity, release, duration};
    return MusicTrackNewMIDINoteEvent(track, time, &note);
}

inline OSStatus addChannel(MusicTrack track, MusicTimeStamp time, uint8_t status, uint8_t data1, uint8_t data2) {
    // The fourth byte is set to zero.
    MIDIChannelMessage message{status, data1, data2, 0};
    return MusicTrackNewMIDIChannelEvent(track, time, &message);
}

// Owns a sequence for one test.
struct SequenceHolder {
    MusicSequence sequence = nullptr;
    // The sequence starts with only its tempo track, which `tempo` returns.
    SequenceHolder() { NewMusicSequence(&sequence); }
    ~SequenceHolder() { DisposeMusicSequence(sequence); }
    // Returns null if the track could not be made.
    MusicTrack newTrack() {
        MusicTrack track = nullptr;
        MusicSequenceNewTrack(sequence, &track);
        return track;
    }
    MusicTrack tempo() {
        MusicTrack track = nullptr;
        MusicSequenceGetTempoTrack(sequence, &track);
        return track;
    }
};
