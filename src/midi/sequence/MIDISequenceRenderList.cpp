// Render lists of MIDISequence: the event-node tree as time-sorted render records for
// the real-time sequencer, tempo records first, and the same walk as plain render events.
//
// Every node is timed at a fixed 2 beats per second (sample time = beats × rate / 2,
// truncated toward zero); tempo changes reach the player only as tempo records.

#include "midi/sequence/MIDISequence.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "common/Logging.h"
#include "midi/sequence/MIDISequenceLog.h"
#include "midi/document/SystemExclusiveEvents.h"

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
           ", length " + std::to_string(event.length) + ", cable " + std::to_string(unsigned(event.cable)) +
           ", data " + hexData;
}

std::string plainHex(const AUMIDIEvent& event) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X", event.data[0], event.data[1], event.data[2]);
    return text;
}

// The channel message bytes of a channel-voice node, or empty for any other class.
// Program change and channel pressure carry one data byte.
std::vector<uint8_t> channelBytes(const EventNodePtr& node) {
    const uint8_t channel = node->channel;
    if (auto change = std::dynamic_pointer_cast<MidiProgramChangeEvent>(node))
        return {uint8_t(STATUS_PROGRAM + channel), change->value};
    if (auto controller = std::dynamic_pointer_cast<MidiControllerEvent>(node))
        return {uint8_t(STATUS_CONTROLLER + channel), controller->number, controller->value};
    if (auto bend = std::dynamic_pointer_cast<MidiPitchBendEvent>(node)) {
        const uint8_t msb = bend->bend ? bend->bend->msb : 0;
        const uint8_t lsb = bend->bend ? bend->bend->lsb : 0;
        return {uint8_t(STATUS_PITCHBEND + channel), msb, lsb};
    }
    if (auto pressure = std::dynamic_pointer_cast<MidiChannelPressureEvent>(node))
        return {uint8_t(STATUS_CPRESSURE + channel), pressure->value};
    if (auto poly = std::dynamic_pointer_cast<MidiPolyPressureEvent>(node))
        return {uint8_t(STATUS_PPRESSURE + channel), poly->number, poly->value};
    return {};
}

template <class Record, class Key>
void sortByTime(std::vector<Record>& list, Key sampleTime) {
    std::stable_sort(list.begin(), list.end(),
                     [&](const Record& a, const Record& b) { return sampleTime(a) < sampleTime(b); });
}

} // namespace

std::vector<AUMIDIEventExPtr> MIDISequence::nodesToAUMIDIEvent(double samplerate, uint8_t cable) {
    std::vector<AUMIDIEventExPtr> list;
    if (!sequenceNode) return list;
    const double samplesPerBeat = samplerate / 2.0;
    if (MusicTrack tempoTrack = getTempoTrack()) list = getTempoEvents(tempoTrack, samplerate);

    auto append = [&](AUMIDIEventExPtr record, int64_t time, double beats) {
        record->pEvent()->eventSampleTime = time;
        record->pEvent()->cable = cable;
        record->beats = beats;
        list.push_back(std::move(record));
    };
    auto channelRecord = [](const std::vector<uint8_t>& bytes) {
        return std::make_shared<AUMIDIEventEx>(AURenderEventMIDI, bytes, uint32_t(bytes.size()), 0);
    };

    for (const auto& track : sequenceNode->tracks) {
        for (const auto& node : track->events) {
            const int64_t time = truncatedSampleTime(node->position * samplesPerBeat);
            if (auto note = std::dynamic_pointer_cast<MidiNoteEvent>(node)) {
                auto on = channelRecord({uint8_t(STATUS_NOTEON + note->channel), note->number, note->velocity});
                on->duration = double(note->duration);
                append(on, time, note->position);
                append(channelRecord({uint8_t(STATUS_NOTEOFF + note->channel), note->number, 0}),
                       noteOffTime(time, note->duration, samplesPerBeat), note->position + double(note->duration));
            } else if (auto bytes = channelBytes(node); !bytes.empty()) {
                append(channelRecord(bytes), time, node->position);
            } else if (auto meta = std::dynamic_pointer_cast<MetaEvent>(node)) {
                if (meta->data.empty()) {
                    safeprint("error: data count of meta is zero.");
                    continue;
                }
                if (meta->length < 1) {
                    safeprint("error: meta length is smaller than 1.");
                    continue;
                }
                std::vector<uint8_t> bytes(3 + meta->data.size());
                bytes[0] = STATUS_META;
                bytes[1] = meta->type;
                std::copy(meta->data.begin(), meta->data.end(), bytes.begin() + 3);
                auto record = std::make_shared<AUMIDIEventEx>(bytes);
                record->meta = meta->type;
                append(record, time, meta->position);
            } else if (auto user = std::dynamic_pointer_cast<UserEvent>(node)) {
                // The node's own dump comes before the line, as the line's empty "()" stands for it.
                user->dumpout();
                const bool isSysEx = std::dynamic_pointer_cast<SystemExclusiveEvent>(user) != nullptr;
                safeprint(std::string(isSysEx ? " S Y S E X : length = " : " U S E R E V E N T : length = ") +
                          std::to_string(user->length) + " : ()");
                if (user->data.empty() || user->data[0] == 0) {
                    safeprint("error: data of user event is 0.");
                    continue;
                }
                if (user->length < 1) {
                    safeprint("error: user event length is smaller than 1.");
                    continue;
                }
                append(std::make_shared<AUMIDIEventEx>(user->data), time, user->position);
            } else {
                append(channelRecord({0, 0, 0}), time, 0.0);
            }
        }
    }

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
    const double samplesPerBeat = samplerate / 2.0;

    auto append = [&](AURenderEventType type, uint8_t status, uint8_t data1, uint8_t data2, int64_t time) {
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
    };
    // A payload node is carried only when it has data that does not start with 0.
    auto carriesPayload = [](const UserEvent& user) {
        return !user.data.empty() && user.data[0] != 0 && user.length >= 1;
    };

    for (const auto& track : sequenceNode->tracks) {
        for (const auto& node : track->events) {
            const int64_t time = truncatedSampleTime(node->position * samplesPerBeat);
            if (auto note = std::dynamic_pointer_cast<MidiNoteEvent>(node)) {
                append(AURenderEventMIDI, uint8_t(STATUS_NOTEON + note->channel), note->number, note->velocity, time);
                append(AURenderEventMIDI, uint8_t(STATUS_NOTEOFF + note->channel), note->number, 0,
                       noteOffTime(time, note->duration, samplesPerBeat));
            } else if (auto bytes = channelBytes(node); !bytes.empty()) {
                bytes.resize(3, 0);
                append(AURenderEventMIDI, bytes[0], bytes[1], bytes[2], time);
            } else if (auto meta = std::dynamic_pointer_cast<MetaEvent>(node)) {
                if (carriesPayload(*meta)) append(AURenderEventMIDI, STATUS_META, meta->type, 0, time);
            } else if (auto user = std::dynamic_pointer_cast<UserEvent>(node)) {
                if (carriesPayload(*user)) append(AURenderEventMIDISysEx, STATUS_SYSEX, 0, 0, time);
            } else {
                safeprint("stop");
            }
        }
    }

    sortByTime(list, [](const AUMIDIEvent& event) { return event.eventSampleTime; });
    for (const auto& event : list) {
        if (event.data[0] == 0) safeprint("INVALID EVENT (status): " + renderEventText(event, plainHex(event)));
        if (event.eventType != AURenderEventMIDI)
            safeprint("INVALID EVENT (type): " + renderEventText(event, plainHex(event)));
    }
    return list;
}

void MIDISequence::nodesToPhraseEvents() {}
