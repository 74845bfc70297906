// Render lists of MIDISequence: the event-node tree as time-sorted render records for
// the real-time sequencer, tempo records first, and as plain render events; both lists
// come from one walk that decides per node kind what it renders as.
//
// Every node is timed at a fixed 2 beats per second (sample time = beats × rate / 2,
// truncated toward zero); tempo changes reach the player only as tempo records.

#include "midi/sequence/MIDISequence.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "common/Logging.h"
#include "midi/document/SystemExclusiveEvents.h"
#include "midi/sequence/MIDISequenceLog.h"

using namespace midisequence;

namespace {

// The note-off time: the note-on time plus the duration in samples, computed in single
// precision as the player expects; saturates instead of overflowing.
int64_t noteOffTime(int64_t onTime, float duration, double samplesPerBeat) {
    const int64_t length = truncatedSampleTime(double(duration * float(samplesPerBeat)));
    int64_t sum = 0;
    if (__builtin_add_overflow(onTime, length, &sum))
        return length > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

// The text of a render event in the "INVALID EVENT" lines.
std::string renderEventText(const AUMIDIEvent& event, const std::string& hexData) {
    return "time " + std::to_string(event.eventSampleTime) + ", type " + std::to_string(unsigned(event.eventType)) +
           ", length " + std::to_string(event.length) + ", cable " + std::to_string(unsigned(event.cable)) + ", data " +
           hexData;
}

std::string plainHex(const AUMIDIEvent& event) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X", event.data[0], event.data[1], event.data[2]);
    return text;
}

// The channel message bytes of a channel-voice node. Program change and channel
// pressure carry one data byte.
std::vector<uint8_t> channelBytes(uint8_t status, const EventNode& node, uint8_t data1) {
    return {uint8_t(status + node.channel), data1};
}
std::vector<uint8_t> channelBytes(uint8_t status, const EventNode& node, uint8_t data1, uint8_t data2) {
    return {uint8_t(status + node.channel), data1, data2};
}

// A channel voice node: a note, or any other channel message.
template <class Sink>
void renderChannelNode(const EventNode& n, int64_t time, double samplesPerBeat, Sink& sink) {
    switch (n.kind()) {
    case EventKind::note: {
        const auto& note = static_cast<const MidiNoteEvent&>(n);
        sink.note(note, time, noteOffTime(time, note.duration, samplesPerBeat));
        break;
    }
    case EventKind::programChange:
        sink.channel(n, channelBytes(STATUS_PROGRAM, n, static_cast<const MidiProgramChangeEvent&>(n).value), time);
        break;
    case EventKind::controller: {
        const auto& controller = static_cast<const MidiControllerEvent&>(n);
        sink.channel(n, channelBytes(STATUS_CONTROLLER, n, controller.number, controller.value), time);
        break;
    }
    case EventKind::pitchBend: {
        const auto& bend = static_cast<const MidiPitchBendEvent&>(n).bend;
        sink.channel(n, channelBytes(STATUS_PITCHBEND, n, bend ? bend->msb : 0, bend ? bend->lsb : 0), time);
        break;
    }
    case EventKind::channelPressure:
        sink.channel(n, channelBytes(STATUS_CPRESSURE, n, static_cast<const MidiChannelPressureEvent&>(n).value), time);
        break;
    case EventKind::polyPressure: {
        const auto& poly = static_cast<const MidiPolyPressureEvent&>(n);
        sink.channel(n, channelBytes(STATUS_PPRESSURE, n, poly.number, poly.value), time);
        break;
    }
    default: sink.other(n, time); break;
    }
}

// The one walk over the tracks behind both render lists: each node is timed and handed
// to the sink by what it renders as.
//   note(note, time, offTime)    a note: its on and off records
//   channel(node, bytes, time)   any other channel voice message
//   meta(meta, time)             a meta event
//   user(user, isSysEx, time)    any other payload node
//   other(node, time)            everything else
template <class Sink>
void walkRenderNodes(const SequenceNode& sequence, double samplesPerBeat, Sink& sink) {
    for (const auto& track : sequence.tracks) {
        for (const auto& node : track->events) {
            const int64_t time = truncatedSampleTime(node->position * samplesPerBeat);
            const EventNode& n = *node;
            switch (familyOf(n.kind())) {
            case EventFamily::channel: renderChannelNode(n, time, samplesPerBeat, sink); break;
            case EventFamily::meta: sink.meta(static_cast<const MetaEvent&>(n), time); break;
            case EventFamily::user:
                sink.user(static_cast<const UserEvent&>(n), n.kind() == EventKind::systemExclusive, time);
                break;
            case EventFamily::other:
            case EventFamily::tempo:
            case EventFamily::system: sink.other(n, time); break;
            }
        }
    }
}

// Render records: payloads whole, notes with their durations, beats kept.
struct RecordSink {
    std::vector<AUMIDIEventExPtr>& list;
    uint8_t cable;

    void append(AUMIDIEventExPtr record, int64_t time, double beats) {
        record->pEvent()->eventSampleTime = time;
        record->pEvent()->cable = cable;
        record->beats = beats;
        list.push_back(std::move(record));
    }
    static AUMIDIEventExPtr channelRecord(const std::vector<uint8_t>& bytes) {
        return std::make_shared<AUMIDIEventEx>(AURenderEventMIDI, bytes, uint32_t(bytes.size()), 0);
    }

    void note(const MidiNoteEvent& note, int64_t time, int64_t offTime) {
        auto on = channelRecord({uint8_t(STATUS_NOTEON + note.channel), note.number, note.velocity});
        on->duration = double(note.duration);
        append(on, time, note.position);
        append(channelRecord({uint8_t(STATUS_NOTEOFF + note.channel), note.number, 0}), offTime,
               note.position + double(note.duration));
    }
    void channel(const EventNode& node, const std::vector<uint8_t>& bytes, int64_t time) {
        append(channelRecord(bytes), time, node.position);
    }
    void meta(const MetaEvent& meta, int64_t time) {
        if (meta.data.empty()) {
            safeprint("error: data count of meta is zero.");
            return;
        }
        if (meta.length < 1) {
            safeprint("error: meta length is smaller than 1.");
            return;
        }
        std::vector<uint8_t> bytes(3 + meta.data.size());
        bytes[0] = STATUS_META;
        bytes[1] = meta.type;
        std::copy(meta.data.begin(), meta.data.end(), bytes.begin() + 3);
        auto record = std::make_shared<AUMIDIEventEx>(bytes);
        record->meta = meta.type;
        append(record, time, meta.position);
    }
    void user(const UserEvent& user, bool isSysEx, int64_t time) {
        // The node's own dump comes before the line, as the line's empty "()" stands for it.
        user.dumpout();
        safeprint(std::string(isSysEx ? " S Y S E X : length = " : " U S E R E V E N T : length = ") +
                  std::to_string(user.length) + " : ()");
        if (user.data.empty() || user.data[0] == 0) {
            safeprint("error: data of user event is 0.");
            return;
        }
        if (user.length < 1) {
            safeprint("error: user event length is smaller than 1.");
            return;
        }
        append(std::make_shared<AUMIDIEventEx>(user.data), time, user.position);
    }
    void other(const EventNode&, int64_t time) { append(channelRecord({0, 0, 0}), time, 0.0); }
};

// Plain three-byte events: a payload node stands as its status alone.
struct PlainSink {
    std::vector<AUMIDIEvent>& list;

    void append(AURenderEventType type, uint8_t status, uint8_t data1, uint8_t data2, int64_t time) {
        AUMIDIEvent event{};
        event.next = nullptr;
        event.eventSampleTime = time;
        event.eventType = type;
        event.reserved = 0;
        event.length = 3;
        event.cable = 0;
        event.data[0] = status;
        event.data[1] = data1;
        event.data[2] = data2;
        list.push_back(event);
    }
    // A payload node is carried only when it has data that does not start with 0.
    static bool carriesPayload(const UserEvent& user) {
        return !user.data.empty() && user.data[0] != 0 && user.length >= 1;
    }

    void note(const MidiNoteEvent& note, int64_t time, int64_t offTime) {
        append(AURenderEventMIDI, uint8_t(STATUS_NOTEON + note.channel), note.number, note.velocity, time);
        append(AURenderEventMIDI, uint8_t(STATUS_NOTEOFF + note.channel), note.number, 0, offTime);
    }
    void channel(const EventNode&, std::vector<uint8_t> bytes, int64_t time) {
        bytes.resize(3, 0);
        append(AURenderEventMIDI, bytes[0], bytes[1], bytes[2], time);
    }
    void meta(const MetaEvent& meta, int64_t time) {
        if (carriesPayload(meta)) append(AURenderEventMIDI, STATUS_META, meta.type, 0, time);
    }
    void user(const UserEvent& user, bool, int64_t time) {
        if (carriesPayload(user)) append(AURenderEventMIDISysEx, STATUS_SYSEX, 0, 0, time);
    }
    void other(const EventNode&, int64_t) { safeprint("stop"); }
};

template <class Record, class Key>
void sortByTime(std::vector<Record>& list, Key sampleTime) {
    std::stable_sort(list.begin(), list.end(),
                     [&](const Record& a, const Record& b) { return sampleTime(a) < sampleTime(b); });
}

}  // namespace

std::vector<AUMIDIEventExPtr> MIDISequence::nodesToAUMIDIEvent(double samplerate, uint8_t cable) {
    std::vector<AUMIDIEventExPtr> list;
    if (!sequenceNode) return list;
    if (MusicTrack tempoTrack = getTempoTrack()) list = getTempoEvents(tempoTrack, samplerate);
    RecordSink sink{list, cable};
    walkRenderNodes(*sequenceNode, samplerate / 2.0, sink);

    sortByTime(list, [](const AUMIDIEventExPtr& record) { return record->pEvent()->eventSampleTime; });
    for (std::size_t index = 0; index < list.size(); ++index) {
        auto& record = list[index];
        record->id = int64_t(index);
        if (record->length() > 0 && record->data()[0] == 0)
            safeprint("INVALID EVENT (status): " + renderEventText(*record->pEvent(), record->toHex()));
    }
    return list;
}

std::vector<AUMIDIEvent> MIDISequence::nodesToAUMIDIEventPlain(double samplerate) {
    std::vector<AUMIDIEvent> list;
    if (!sequenceNode) return list;
    PlainSink sink{list};
    walkRenderNodes(*sequenceNode, samplerate / 2.0, sink);

    sortByTime(list, [](const AUMIDIEvent& event) { return event.eventSampleTime; });
    for (const auto& event : list) {
        if (event.data[0] == 0) safeprint("INVALID EVENT (status): " + renderEventText(event, plainHex(event)));
        if (event.eventType != AURenderEventMIDI)
            safeprint("INVALID EVENT (type): " + renderEventText(event, plainHex(event)));
    }
    return list;
}

void MIDISequence::nodesToPhraseEvents() {}
