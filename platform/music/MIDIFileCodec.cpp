#include "music/MIDIFileCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>

namespace music {

namespace {

// Status bytes and meta types the codec decides on.
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kProgramChange = 0xC0;
constexpr uint8_t kChannelPressure = 0xD0;
constexpr uint8_t kSystemExclusive = 0xF0;
constexpr uint8_t kTimeCode = 0xF1;
constexpr uint8_t kSongPosition = 0xF2;
constexpr uint8_t kSongSelect = 0xF3;
constexpr uint8_t kEscape = 0xF7;  // also the end of a system-exclusive message
constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaSetTempo = 0x51;
constexpr uint8_t kLastMetaType = 0x7F;  // types above are the platform's own kinds

// Data bytes that follow a status byte in a channel or system message.
int dataByteCount(uint8_t status) {
    switch (status & 0xF0) {
    case kProgramChange:
    case kChannelPressure: return 1;
    case kSystemExclusive: break;
    default: return 2;
    }
    switch (status) {
    case kTimeCode:
    case kSongSelect: return 1;
    case kSongPosition: return 2;
    default: return 0;
    }
}

bool isChannelStatus(uint8_t status) { return status >= kNoteOff && status < kSystemExclusive; }
bool isSystemMessageStatus(uint8_t status) { return status > kSystemExclusive && status != kEscape; }

template <class Record>
bool readRecord(const StoredEvent& event, Record& record) {
    if (event.data.size() < sizeof(Record)) return false;
    std::memcpy(&record, event.data.data(), sizeof(Record));
    return true;
}

// The variable-length payload of a MIDIRawData, MusicEventUserData or MIDIMetaEvent record,
// when the record holds all the bytes its length declares.
bool payloadOf(const StoredEvent& event, std::size_t headerSize, std::size_t lengthOffset, const uint8_t*& bytes,
               uint32_t& length) {
    if (event.data.size() < headerSize) return false;
    std::memcpy(&length, event.data.data() + lengthOffset, sizeof length);
    if (length > event.data.size() - headerSize) return false;
    bytes = event.data.data() + headerSize;
    return true;
}

void putVarLen(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = value & 0x7F;
        value >>= 7;
    } while (value);
    while (n--) out.push_back(groups[n] | (n ? 0x80 : 0));
}

void putBE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    while (bytes--) out.push_back((value >> (8 * bytes)) & 0xFF);
}

// `head`, then `length` as a variable-length number, then the `length` bytes.
std::vector<uint8_t> withLength(std::vector<uint8_t> head, const uint8_t* bytes, uint32_t length) {
    putVarLen(head, length);
    head.insert(head.end(), bytes, bytes + length);
    return head;
}

// One event as it goes into a chunk, before the chunk is put in time order.
struct Outgoing {
    uint64_t tick;
    int priority;
    std::vector<uint8_t> bytes;
};

// Order at one tick: note-offs, everything else, then the ends of notes of no length.
constexpr int kNoteOffFirst = 0;
constexpr int kInFileOrder = 1;
constexpr int kAfterItsNoteOn = 2;

uint64_t toTick(MusicTimeStamp beats, int ticksPerQuarter) {
    // The largest time a variable-length number can carry.
    double ticks = std::round(std::max(0.0, beats) * ticksPerQuarter);
    return ticks > 0x0FFFFFFF ? 0x0FFFFFFF : static_cast<uint64_t>(ticks);
}

// A note becomes a note-on and a note-off.
void writeNote(const StoredEvent& event, uint64_t tick, int ticksPerQuarter, std::vector<Outgoing>& items) {
    MIDINoteMessage note;
    // A note-on of velocity 0 would read back as a note-off and end another note.
    if (!readRecord(event, note) || (note.velocity & 0x7F) == 0) return;
    uint8_t channel = note.channel & 0x0F, key = note.note & 0x7F;
    uint64_t off = std::max(tick, toTick(event.time + std::max(0.0f, note.duration), ticksPerQuarter));
    items.push_back({tick, kInFileOrder, {uint8_t(kNoteOn | channel), key, uint8_t(note.velocity & 0x7F)}});
    // A note of no length ends after its own note-on, not before it.
    items.push_back({off,
                     off == tick ? kAfterItsNoteOn : kNoteOffFirst,
                     {uint8_t(kNoteOff | channel), key, uint8_t(note.releaseVelocity & 0x7F)}});
}

// Channel messages keep their status; system common and real-time ones travel as escapes.
void writeChannelMessage(const StoredEvent& event, uint64_t tick, std::vector<Outgoing>& items) {
    MIDIChannelMessage message;
    if (!readRecord(event, message)) return;
    uint8_t status = message.status;
    std::vector<uint8_t> bytes{status, uint8_t(message.data1 & 0x7F), uint8_t(message.data2 & 0x7F)};
    bytes.resize(1 + dataByteCount(status));
    if (isChannelStatus(status)) items.push_back({tick, kInFileOrder, std::move(bytes)});
    else if (isSystemMessageStatus(status))
        items.push_back({tick, kInFileOrder, withLength({kEscape}, bytes.data(), uint32_t(bytes.size()))});
}

// Raw data starting with F0 is a system-exclusive message, other raw data an escape.
void writeRawData(const StoredEvent& event, uint64_t tick, std::vector<Outgoing>& items) {
    const uint8_t* bytes;
    uint32_t length;
    if (!payloadOf(event, offsetof(MIDIRawData, data), 0, bytes, length) || length == 0) return;
    if (bytes[0] == kSystemExclusive)
        items.push_back({tick, kInFileOrder, withLength({kSystemExclusive}, bytes + 1, length - 1)});
    else items.push_back({tick, kInFileOrder, withLength({kEscape}, bytes, length)});
}

void writeMeta(const StoredEvent& event, uint64_t tick, std::vector<Outgoing>& items) {
    const uint8_t* bytes;
    uint32_t length;
    if (!payloadOf(event, offsetof(MIDIMetaEvent, data), offsetof(MIDIMetaEvent, dataLength), bytes, length)) return;
    uint8_t type = event.data[0];
    if (type == kMetaEndOfTrack || type > kLastMetaType) return;  // the chunk's own end is written last
    items.push_back({tick, kInFileOrder, withLength({kMeta, type}, bytes, length)});
}

// A tempo becomes a set-tempo meta event in microseconds per quarter note.
void writeTempo(const StoredEvent& event, uint64_t tick, std::vector<Outgoing>& items) {
    ExtendedTempoEvent tempo;
    if (!readRecord(event, tempo) || !(tempo.bpm > 0)) return;
    double micros = std::round(60000000.0 / tempo.bpm);
    uint32_t value = static_cast<uint32_t>(std::clamp(micros, 1.0, double(0xFFFFFF)));
    std::vector<uint8_t> item{kMeta, kMetaSetTempo, 0x03};
    putBE(item, value, 3);
    items.push_back({tick, kInFileOrder, std::move(item)});
}

// The track's events in their file form and time order; kinds without one are left out.
std::vector<Outgoing> outgoingEvents(const TrackData& track, int ticksPerQuarter) {
    std::vector<Outgoing> items;
    for (const auto& event : track.events) {
        uint64_t tick = toTick(event.time, ticksPerQuarter);
        switch (event.type) {
        case kMusicEventType_MIDINoteMessage: writeNote(event, tick, ticksPerQuarter, items); break;
        case kMusicEventType_MIDIChannelMessage: writeChannelMessage(event, tick, items); break;
        case kMusicEventType_MIDIRawData: writeRawData(event, tick, items); break;
        case kMusicEventType_Meta: writeMeta(event, tick, items); break;
        case kMusicEventType_ExtendedTempo: writeTempo(event, tick, items); break;
        default: break;
        }
    }
    std::stable_sort(items.begin(), items.end(), [](const Outgoing& a, const Outgoing& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.priority < b.priority;
    });
    return items;
}

// The events with their delta times, then one end-of-track at `endTick` or after the last event.
std::vector<uint8_t> chunkBody(const std::vector<Outgoing>& items, uint64_t endTick) {
    std::vector<uint8_t> body;
    uint64_t now = 0;
    for (const auto& item : items) {
        putVarLen(body, static_cast<uint32_t>(item.tick - now));
        body.insert(body.end(), item.bytes.begin(), item.bytes.end());
        now = item.tick;
    }
    putVarLen(body, static_cast<uint32_t>(std::max(now, endTick) - now));
    body.insert(body.end(), {kMeta, kMetaEndOfTrack, 0x00});
    return body;
}

void appendTrackChunk(const TrackData& track, int ticksPerQuarter, std::vector<uint8_t>& out) {
    std::vector<uint8_t> body =
        chunkBody(outgoingEvents(track, ticksPerQuarter), toTick(track.length, ticksPerQuarter));
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    putBE(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

OSStatus writeMIDIFile(const TrackData& tempoTrack, const std::vector<const TrackData*>& tracks, int ticksPerQuarter,
                       std::vector<uint8_t>& out) {
    if (ticksPerQuarter <= 0 || ticksPerQuarter > 0x7FFF || tracks.size() >= 0xFFFF) return -50;
    out.assign({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1});
    putBE(out, static_cast<uint32_t>(tracks.size() + 1), 2);
    putBE(out, static_cast<uint32_t>(ticksPerQuarter), 2);
    appendTrackChunk(tempoTrack, ticksPerQuarter, out);
    for (const TrackData* track : tracks) appendTrackChunk(*track, ticksPerQuarter, out);
    return noErr;
}

namespace {

// One event read from a chunk, before it is sorted into tracks.
struct Incoming {
    enum class Kind { Channel, Tempo, Meta, SystemData } kind;
    int channel;  // Channel only
    StoredEvent event;
};

struct ChunkReader {
    const uint8_t* p;
    const uint8_t* end;
    std::string& why;

    bool varLen(uint32_t& value) {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (p == end) return fail("a number runs past the end of its chunk");
            uint8_t byte = *p++;
            value = (value << 7) | (byte & 0x7F);
            if (!(byte & 0x80)) return true;
        }
        return fail("a variable-length number is longer than four bytes");
    }
    bool byte(uint8_t& value) {
        if (p == end) return fail("an event runs past the end of its chunk");
        value = *p++;
        return true;
    }
    bool bytes(uint32_t count, const uint8_t*& start) {
        if (count > static_cast<std::size_t>(end - p)) return fail("an event's data run past the end of its chunk");
        start = p;
        p += count;
        return true;
    }
    bool fail(const char* reason) {
        why = reason;
        return false;
    }
};

StoredEvent rawDataEvent(MusicTimeStamp time, uint8_t prefix, bool withPrefix, const uint8_t* bytes, uint32_t length) {
    uint32_t total = length + (withPrefix ? 1 : 0);
    StoredEvent event;
    event.time = time;
    event.type = kMusicEventType_MIDIRawData;
    event.data.resize(offsetof(MIDIRawData, data) + std::max<uint32_t>(total, 1));
    std::memcpy(event.data.data(), &total, sizeof total);
    uint8_t* out = event.data.data() + offsetof(MIDIRawData, data);
    if (withPrefix) *out++ = prefix;
    if (length) std::memcpy(out, bytes, length);
    return event;
}

StoredEvent metaEvent(MusicTimeStamp time, uint8_t type, const uint8_t* bytes, uint32_t length) {
    StoredEvent event;
    event.time = time;
    event.type = kMusicEventType_Meta;
    event.data.assign(offsetof(MIDIMetaEvent, data) + std::max<uint32_t>(length, 4), 0);
    event.data[0] = type;
    std::memcpy(event.data.data() + offsetof(MIDIMetaEvent, dataLength), &length, sizeof length);
    if (length) std::memcpy(event.data.data() + offsetof(MIDIMetaEvent, data), bytes, length);
    return event;
}

template <class Record>
StoredEvent recordEvent(MusicTimeStamp time, MusicEventType type, const Record& record) {
    return makeEvent(time, type, &record, sizeof record);
}

// Reads one track chunk's events in file order: running status, notes paired with their
// note-offs first in first out per channel and key, open notes ended at the chunk's end.
class TrackChunkParser {
public:
    TrackChunkParser(ChunkReader& in, double ticksPerQuarter, std::vector<Incoming>& out)
        : in_(in), ticksPerQuarter_(ticksPerQuarter), out_(out) {}

    // The events into `out`, the chunk's end into `endBeat`.
    bool read(MusicTimeStamp& endBeat) {
        bool ended = false;
        while (in_.p < in_.end && !ended) {
            uint32_t delta;
            if (!in_.varLen(delta)) return false;
            tick_ += delta;
            uint8_t status;
            if (!readStatus(status)) return false;
            bool read;
            if (status == kMeta) read = readMeta(ended);
            else if (status == kSystemExclusive || status == kEscape) read = readSystemData(status);
            else if (status > kSystemExclusive)
                read = in_.fail("a system status byte stands where an event should begin");
            else read = readChannelMessage(status);
            if (!read) return false;
        }
        endOpenNotes();
        endBeat = beats(tick_);
        return true;
    }

private:
    MusicTimeStamp beats(uint64_t tick) const { return tick / ticksPerQuarter_; }
    MusicTimeStamp now() const { return beats(tick_); }

    // The event's status byte; a data byte in its place repeats the last channel status.
    bool readStatus(uint8_t& status) {
        if (!in_.byte(status)) return false;
        if (status >= 0x80) return true;
        if (!running_) return in_.fail("a data byte came with no running status before it");
        --in_.p;
        status = running_;
        return true;
    }

    // FF: the end of the chunk, a tempo, or any other meta event.
    bool readMeta(bool& ended) {
        uint8_t type;
        uint32_t length;
        const uint8_t* data;
        if (!in_.byte(type) || !in_.varLen(length) || !in_.bytes(length, data)) return false;
        if (type == kMetaEndOfTrack) {
            ended = true;
        } else if (type == kMetaSetTempo && length == 3) {
            uint32_t micros = (data[0] << 16) | (data[1] << 8) | data[2];
            ExtendedTempoEvent tempo{micros ? 60000000.0 / micros : 120.0};
            out_.push_back({Incoming::Kind::Tempo, 0, recordEvent(now(), kMusicEventType_ExtendedTempo, tempo)});
        } else {
            out_.push_back({Incoming::Kind::Meta, 0, metaEvent(now(), type, data, length)});
        }
        return true;
    }

    // F0 or F7: an escape holding exactly one system message is that message; other
    // escapes and system-exclusive messages are raw data (F0 put back in front).
    bool readSystemData(uint8_t status) {
        uint32_t length;
        const uint8_t* data;
        if (!in_.varLen(length) || !in_.bytes(length, data)) return false;
        if (status == kEscape && length >= 1 && isSystemMessageStatus(data[0]) &&
            length == 1u + dataByteCount(data[0])) {
            MIDIChannelMessage message{data[0], length > 1 ? data[1] : uint8_t(0), length > 2 ? data[2] : uint8_t(0),
                                       0};
            out_.push_back(
                {Incoming::Kind::SystemData, 0, recordEvent(now(), kMusicEventType_MIDIChannelMessage, message)});
        } else if (status == kSystemExclusive || length > 0) {
            out_.push_back({Incoming::Kind::SystemData, 0,
                            rawDataEvent(now(), kSystemExclusive, status == kSystemExclusive, data, length)});
        }
        return true;
    }

    // A channel message; note-ons open notes, note-offs (and note-ons of velocity 0) end them.
    bool readChannelMessage(uint8_t status) {
        running_ = status;
        uint8_t data[2] = {0, 0};
        for (int i = 0; i < dataByteCount(status); ++i) {
            if (!in_.byte(data[i])) return false;
            if (data[i] & 0x80) return in_.fail("a status byte stands where a data byte should be");
        }
        int channel = status & 0x0F, kind = status & 0xF0;
        if (kind == kNoteOn && data[1] > 0) {
            startNote(channel, data[0], data[1]);
        } else if (kind == kNoteOff || kind == kNoteOn) {
            endNote(channel, data[0], kind == kNoteOff ? data[1] : 0);
        } else {
            MIDIChannelMessage message{status, data[0], data[1], 0};
            out_.push_back(
                {Incoming::Kind::Channel, channel, recordEvent(now(), kMusicEventType_MIDIChannelMessage, message)});
        }
        return true;
    }

    static int noteKey(int channel, uint8_t key) { return channel * 128 + key; }

    void startNote(int channel, uint8_t key, uint8_t velocity) {
        MIDINoteMessage note{uint8_t(channel), key, velocity, 0, 0.0f};
        open_[noteKey(channel, key)].push_back(out_.size());
        out_.push_back({Incoming::Kind::Channel, channel, recordEvent(now(), kMusicEventType_MIDINoteMessage, note)});
    }

    // Ends the oldest open note of the channel and key; a note-off with none is dropped.
    void endNote(int channel, uint8_t key, uint8_t releaseVelocity) {
        auto found = open_.find(noteKey(channel, key));
        if (found == open_.end() || found->second.empty()) return;
        setDuration(found->second.front(), tick_, releaseVelocity);
        found->second.pop_front();
    }

    void endOpenNotes() {
        for (auto& [key, indices] : open_)
            for (std::size_t index : indices) setDuration(index, tick_, 0);
    }

    void setDuration(std::size_t index, uint64_t offTick, uint8_t releaseVelocity) {
        MIDINoteMessage note;
        StoredEvent& event = out_[index].event;
        std::memcpy(&note, event.data.data(), sizeof note);
        note.duration = static_cast<float>(beats(offTick) - event.time);
        note.releaseVelocity = releaseVelocity;
        std::memcpy(event.data.data(), &note, sizeof note);
    }

    ChunkReader& in_;
    const double ticksPerQuarter_;
    std::vector<Incoming>& out_;
    uint64_t tick_ = 0;
    uint8_t running_ = 0;
    std::map<int, std::deque<std::size_t>> open_;  // noteKey -> indices in `out_` of open notes
};

uint32_t readBE(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    while (bytes--) value = (value << 8) | *p++;
    return value;
}

struct FileHeader {
    uint32_t length;  // of the header chunk's body
    uint32_t format;
    uint32_t chunkCount;
    uint32_t division;  // ticks per quarter note
};

OSStatus readHeader(const uint8_t* data, std::size_t size, FileHeader& header, std::string& why) {
    auto refuse = [&](const char* reason) {
        why = reason;
        return kAudioToolboxErr_InvalidSequenceType;
    };
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0) return refuse("the data do not begin with a MIDI file header");
    header.length = readBE(data + 4, 4);
    if (header.length < 6 || header.length > size - 8) return refuse("the MIDI file header has a bad length");
    header.format = readBE(data + 8, 2);
    header.chunkCount = readBE(data + 10, 2);
    header.division = readBE(data + 12, 2);
    if (header.format > 1) return refuse("only MIDI files of format 0 and 1 are read");
    if (header.division & 0x8000) return refuse("SMPTE time division is not supported");
    if (header.division == 0) return refuse("the MIDI file gives no ticks per quarter note");
    return noErr;
}

struct Chunk {
    std::vector<Incoming> events;
    MusicTimeStamp end = 0;
};

// Every track chunk the header counts, read whole before any is used, so that a damaged
// file changes nothing; chunks of other kinds are skipped.
OSStatus readTrackChunks(const uint8_t* data, std::size_t size, const FileHeader& header, std::vector<Chunk>& chunks,
                         std::string& why) {
    std::size_t pos = 8 + header.length;
    while (chunks.size() < header.chunkCount && size - pos >= 8) {
        uint32_t length = readBE(data + pos + 4, 4);
        if (length > size - pos - 8) {
            why = "a chunk's length runs past the end of the file";
            return kAudioFileInvalidFileError;
        }
        if (std::memcmp(data + pos, "MTrk", 4) == 0) {
            ChunkReader reader{data + pos + 8, data + pos + 8 + length, why};
            Chunk chunk;
            if (!TrackChunkParser(reader, header.division, chunk.events).read(chunk.end))
                return kAudioFileInvalidFileError;
            chunks.push_back(std::move(chunk));
        }
        pos += 8 + std::size_t(length);
    }
    return noErr;
}

// Tempo events of any chunk, and the meta events of a format 1 file's first chunk (the
// tempo track's), go to the tempo track.
bool belongsToTempoTrack(const Incoming& in, bool tempoChunk) {
    return in.kind == Incoming::Kind::Tempo || (tempoChunk && in.kind == Incoming::Kind::Meta);
}

// One track per channel in channel order, then one for everything else.
void sortIntoChannelTracks(std::vector<Chunk>& chunks, uint32_t format, LoadedMIDIFile& out,
                           std::vector<StoredEvent>& tempoEvents) {
    std::map<int, std::vector<StoredEvent>> channels;
    std::vector<StoredEvent> rest;
    MusicTimeStamp end = 0;
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        bool tempoChunk = format == 1 && c == 0;
        if (tempoChunk) out.tempoTrack.length = chunks[c].end;
        end = std::max(end, chunks[c].end);
        for (auto& in : chunks[c].events) {
            if (in.kind == Incoming::Kind::Channel) channels[in.channel].push_back(std::move(in.event));
            else if (belongsToTempoTrack(in, tempoChunk)) tempoEvents.push_back(std::move(in.event));
            else rest.push_back(std::move(in.event));
        }
    }
    for (auto& [channel, events] : channels) {
        out.tracks.emplace_back();
        out.tracks.back().insertAll(std::move(events));
    }
    out.tracks.emplace_back();
    out.tracks.back().length = end;
    out.tracks.back().insertAll(std::move(rest));
}

// One track per chunk; a tempo chunk left with nothing of its own makes none.
void keepFileTracks(std::vector<Chunk>& chunks, uint32_t format, LoadedMIDIFile& out,
                    std::vector<StoredEvent>& tempoEvents) {
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        bool tempoChunk = format == 1 && c == 0;
        std::vector<StoredEvent> own;
        for (auto& in : chunks[c].events) {
            if (belongsToTempoTrack(in, tempoChunk)) tempoEvents.push_back(std::move(in.event));
            else own.push_back(std::move(in.event));
        }
        if (tempoChunk) out.tempoTrack.length = chunks[c].end;
        if (tempoChunk && own.empty()) continue;
        out.tracks.emplace_back();
        out.tracks.back().length = chunks[c].end;
        out.tracks.back().insertAll(std::move(own));
    }
}

}  // namespace

OSStatus readMIDIFile(const uint8_t* data, std::size_t size, MusicSequenceLoadFlags flags, LoadedMIDIFile& out,
                      std::string& why) {
    out = LoadedMIDIFile{};
    FileHeader header;
    if (OSStatus status = readHeader(data, size, header, why)) return status;
    out.ticksPerQuarter = static_cast<int16_t>(header.division);

    std::vector<Chunk> chunks;
    if (OSStatus status = readTrackChunks(data, size, header, chunks, why)) return status;

    std::vector<StoredEvent> tempoEvents;
    if (flags & kMusicSequenceLoadSMF_ChannelsToTracks) sortIntoChannelTracks(chunks, header.format, out, tempoEvents);
    else keepFileTracks(chunks, header.format, out, tempoEvents);
    out.tempoTrack.insertAll(std::move(tempoEvents));
    return noErr;
}

}  // namespace music
