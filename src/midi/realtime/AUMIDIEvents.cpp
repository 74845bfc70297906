/*
 * Filters and rearranges the render-event lists of one render call. Every class shares
 * ChannelFilter's vector of enabled channels, which holds distinct values from 0 to 15. The sorter
 * and the mixer collect copies in a reused working vector, sort it stably by sample time and build
 * a new heap list from it, after releasing their previous list. The splitter instead keeps one
 * list per instance slot.
 */
#include "midi/realtime/AUMIDIEvents.h"

#include <algorithm>

#include "common/Logging.h"
#include "common/MIDIConstants.h"
#include "midi/sequence/RenderEventList.h"

namespace {

bool isCopiedType(const AUMIDIEvent& e) {
    // Any other render event type is dropped, even when its status byte passes.
    return e.eventType == AURenderEventMIDI || e.eventType == AURenderEventMIDISysEx;
}

void sortByTime(std::vector<AUMIDIEvent>& events) {
    // The sort is stable, so events at the same sample time keep the order they were collected in.
    std::stable_sort(events.begin(), events.end(),
                     [](const AUMIDIEvent& a, const AUMIDIEvent& b) { return a.eventSampleTime < b.eventSampleTime; });
}

AURenderEvent* buildList(const std::vector<AUMIDIEvent>& events) {
    render_list::Builder list;
    // One new record is made per event and appended in vector order; the head is kept by the
    // caller as its owned list.
    for (const auto& e : events) list.append(render_list::newRecord(e));
    return list.head;
}

}  // namespace

// ---- ChannelFilter ----

ChannelFilter::ChannelFilter() {
    channels.reserve(16);
    // Called by name, so the base reset runs and all 16 channels start enabled.
    ChannelFilter::reset();
}

void ChannelFilter::reset() { ChannelFilter::unmuteAll(); }

bool ChannelFilter::filters(uint8_t channel) const {
    return std::find(channels.begin(), channels.end(), channel) == channels.end();
}

void ChannelFilter::solo(uint8_t channel) {
    if (channel > 15) return;
    channels.clear();
    channels.push_back(channel);
}

void ChannelFilter::mute(uint8_t channel) {
    if (channel > 15) return;
    auto found = std::find(channels.begin(), channels.end(), channel);
    if (found != channels.end()) channels.erase(found);
}

void ChannelFilter::unmute(uint8_t channel) {
    // The filters test keeps each channel at most once in the vector.
    if (channel > 15 || !filters(channel)) return;
    channels.push_back(channel);
}

void ChannelFilter::unmuteAll() {
    channels.clear();
    for (uint8_t c = 0; c < 16; ++c) channels.push_back(c);
}

void ChannelFilter::muteAll() { channels.clear(); }

// ---- AUMIDIEventListSorter ----

AURenderEvent* AUMIDIEventListSorter::sortEvents(const AURenderEvent* event, int64_t offset) {
    deallocateRealtimeEventListHead();
    working.clear();
    for (const AURenderEvent* record = event; record; record = record->head.next) {
        AUMIDIEvent e = render_list::midiOf(record);
        const uint8_t status = e.data[0];
        // Only channel messages, from note-off up to just below system-exclusive, pass this test.
        if (status < STATUS_NOTEOFF || status >= STATUS_SYSEX) continue;
        if (filters(status & 0x0F)) continue;
        if (!isCopiedType(e)) continue;
        e.eventSampleTime += offset;
        working.push_back(e);
    }
    // When nothing was collected, the previous list is already released and null is returned.
    if (working.empty()) return nullptr;
    sortByTime(working);
    lastResult = buildList(working);
    return lastResult;
}

void AUMIDIEventListSorter::deallocateRealtimeEventListHead() { render_list::releaseList(lastResult); }

// ---- AUMIDIEventListSplitter ----

AURenderEvent* AUMIDIEventListSplitter::splitRealtimeEventListHead(const AURenderEvent* allEvents, int instance) {
    if (instance >= NUMSAMPLERS || instance < -1) return nullptr;
    tempListME.clear();
    for (const AURenderEvent* record = allEvents; record; record = record->head.next) {
        const AUMIDIEvent e = render_list::midiOf(record);
        const uint8_t status = e.data[0];
        // System messages skip the channel test. For instance -1, no channel message matches,
        // because channels run from 0 to 15.
        if (status < STATUS_NOTEOFF) continue;
        if (status < STATUS_SYSEX) {
            const uint8_t channel = status & 0x0F;
            if (filters(channel) || channel != instance) continue;
        }
        if (!isCopiedType(e)) continue;
        tempListME.push_back(e);
    }
    if (tempListME.empty()) return nullptr;

    // Channel messages all belong to the instance; a system message reaches instance -1
    // and the slot numbered by the low four bits of its status byte.
    render_list::Builder list;
    for (const auto& e : tempListME)
        if (instance == -1 || (e.data[0] & 0x0F) == instance) list.append(render_list::newRecord(e));

    // Instance -1 uses slot 0 and instance 5 uses slot 6. If the second pass appended nothing, the
    // slot now holds null.
    AURenderEvent*& slot = channelHeads[instance + 1];
    render_list::releaseList(slot);
    slot = list.head;
    return list.head;
}

AUMIDIEventListSplitter::~AUMIDIEventListSplitter() {
    for (auto*& head : channelHeads) render_list::releaseList(head);
}

void AUMIDIEventListSplitter::deallocateRealtimeEventListHead(int instance) {
    if (instance >= NUMSAMPLERS || instance < -1) return;
    render_list::releaseList(channelHeads[instance + 1]);
}

// ---- AUMIDIEventListMixer ----

AUMIDIEventListMixer::AUMIDIEventListMixer() { AUMIDIEventListMixer::reset(); }

void AUMIDIEventListMixer::reset() {
    ChannelFilter::reset();
    velocities.assign(128, 0);
    // This makes an identity map for velocities 1 to 127, the only ones mixList looks up.
    velocities[0] = 1;
    for (int v = 1; v < 128; ++v) velocities[std::size_t(v)] = uint8_t(v);
    notes.clear();
    for (int n = 0; n < 128; ++n) notes.push_back(uint8_t(n));
}

void AUMIDIEventListMixer::makeNoteFilter(int channels, int index) {
    notes.clear();
    if (channels < 1) channels = 1;
    for (int i = 0; i < 128; ++i) {
        const int n = i + index;
        if (n > 127) break;
        // Example: channels 4 and index 1 keep notes 1, 5, 9 … 125. With index -2 and channels 3,
        // i = 0 gives -2 and is skipped, so the notes are 1, 4, 7 …
        if (n >= 0 && i % channels == 0) notes.push_back(uint8_t(n));
    }
}

void AUMIDIEventListMixer::mixList(const AURenderEvent* list, int64_t offset, bool first, bool noteSplit) {
    for (const AURenderEvent* record = list; record; record = record->head.next) {
        AUMIDIEvent e = render_list::carried(render_list::midiOf(record));
        const uint8_t status = e.data[0];
        if (status < STATUS_NOTEOFF) continue;
        if (status >= STATUS_SYSEX) {
            // System messages are set aside with their own sample time, without the offset.
            specialEvents.push_back(std::make_shared<AUMIDIEventEx>(e.eventType, e.data, e.length, e.eventSampleTime));
            continue;
        }
        const uint8_t channel = status & 0x0F;
        const uint8_t command = status & 0xF0;
        if (filters(channel)) {
            // On a disabled channel, only all-notes-off, all-sounds-off and reset-controllers
            // messages from the first list get through.
            const bool release = command == STATUS_CONTROLLER &&
                                 (e.data[1] == CONTROLLER_NOTES_OFF || e.data[1] == CONTROLLER_SOUNDS_OFF ||
                                  e.data[1] == CONTROLLER_RESET_CONTROLLERS);
            if (!first || !release) continue;
        }
        // With noteSplit set, note messages whose key is not in notes are dropped; other channel
        // messages pass.
        if (noteSplit && (command == STATUS_NOTEON || command == STATUS_NOTEOFF) &&
            std::find(notes.begin(), notes.end(), e.data[1]) == notes.end())
            continue;
        // Velocity 0, which means note-off under the MIDI standard, is never remapped. The size
        // test keeps the lookup inside a map that has been shortened.
        if (command == STATUS_NOTEON && e.data[2] >= 1 && e.data[2] <= 127 && e.data[2] < velocities.size()) {
            e.data[2] = velocities[e.data[2]];
            if (first && e.data[2] == 0)
                debugprint("AUMIDIEvents::mixEvents() : WARNING: An ON velocity was mapped to zero!");
        }
        if (!isCopiedType(e)) continue;
        // The copy starts zeroed and takes only the first length bytes, moved by this list's
        // offset.
        AUMIDIEvent kept{};
        kept.eventSampleTime = e.eventSampleTime + offset;
        kept.eventType = e.eventType;
        kept.length = e.length;
        for (uint16_t i = 0; i < e.length; ++i) kept.data[i] = e.data[i];
        working.push_back(kept);
    }
}

AURenderEvent* AUMIDIEventListMixer::mixEvents(const AURenderEvent* ev1, const AURenderEvent* ev2, int64_t offset1,
                                               int64_t offset2, bool noteSplit) {
    deallocateRealtimeEventListHead();
    working.clear();
    // The first list is collected first, so the stable sort keeps its events ahead of the second
    // list's at equal times.
    mixList(ev1, offset1, true, noteSplit);
    mixList(ev2, offset2, false, noteSplit);
    if (working.empty()) return nullptr;
    sortByTime(working);
    lastResult = buildList(working);
    return lastResult;
}

void AUMIDIEventListMixer::deallocateRealtimeEventListHead() { render_list::releaseList(lastResult); }
