#pragma once
// Transforms of render-event lists for one render call: a channel set shared by all of
// them (`ChannelFilter`), a sorter that copies enabled channel messages moved by an offset
// into time order, a splitter that hands each of 16 instrument instances the messages of
// its channel, and a mixer that merges two lists with a note filter and a velocity map
// and sets system messages aside.
//
// Each builds lists of heap records (render_list) that it owns until its release
// operation, its next building call or its end. Input lists are only read.
// Threads: no locks or queues; an object is used by one thread at a time, normally the
// render thread. The list builders allocate one record per event.

#include <cstdint>
#include <vector>

#include "audiotoolbox/AudioTypes.h"
#include "midi/records/AUMIDIEventEx.h"

class ChannelFilter {
public:
    ChannelFilter();
    virtual ~ChannelFilter() = default;

    // Enables all 16 channels.
    virtual void reset();
    // True when `channel` is not enabled (channels above 15 never are).
    virtual bool filters(uint8_t channel) const;
    // Only `channel` stays enabled; above 15 nothing changes.
    virtual void solo(uint8_t channel);
    // Disables `channel` (its first entry); above 15 nothing changes.
    virtual void mute(uint8_t channel);
    // Enables `channel` at the end of the set when it is not enabled.
    virtual void unmute(uint8_t channel);
    virtual void unmuteAll();
    virtual void muteAll();

    // The enabled channels in the order they were added.
    const std::vector<uint8_t>& getChannels() const { return channels; }

private:
    std::vector<uint8_t> channels;
};

class AUMIDIEventListSorter : public ChannelFilter {
public:
    AUMIDIEventListSorter() = default;
    ~AUMIDIEventListSorter() override { AUMIDIEventListSorter::deallocateRealtimeEventListHead(); }
    // Copies the channel messages of enabled channels (MIDI and MIDI system-exclusive
    // records), each moved by `offset`, sorted stably by time; releases the previous list
    // first. Null when nothing was copied.
    virtual AURenderEvent* sortEvents(const AURenderEvent* event, int64_t offset = 0);
    virtual void deallocateRealtimeEventListHead();

private:
    AURenderEvent* lastResult = nullptr;
    std::vector<AUMIDIEvent> working;
};

class AUMIDIEventListSplitter : public ChannelFilter {
public:
    static constexpr int NUMSAMPLERS = 16;

    AUMIDIEventListSplitter() = default;
    ~AUMIDIEventListSplitter() override;
    // The messages of channel `instance` (0 to 15) from `allEvents` in input order, or
    // for -1 its system messages; the list is kept in the instance's slot, replacing and
    // releasing the one held there. A split that collects nothing leaves the slot as it
    // was; an instance outside -1 to 15 gives null and changes nothing.
    virtual AURenderEvent* splitRealtimeEventListHead(const AURenderEvent* allEvents, int instance);
    // Releases the list of slot `instance` (-1 to 15); others do nothing.
    virtual void deallocateRealtimeEventListHead(int instance);

private:
    // Slot 0 holds instance -1, slot n + 1 instance n.
    AURenderEvent* channelHeads[NUMSAMPLERS + 1] = {};
    std::vector<AUMIDIEvent> tempListME;
};

class AUMIDIEventListMixer : public ChannelFilter {
public:
    AUMIDIEventListMixer();
    ~AUMIDIEventListMixer() override { AUMIDIEventListMixer::deallocateRealtimeEventListHead(); }

    // Enables all channels and restores the velocity map and every note; keeps
    // `specialEvents` and the kept list.
    void reset() override;
    // `notes` = index, index + channels, ... up to 127; `channels` below 1 counts as 1.
    virtual void makeNoteFilter(int channels, int index);
    // Merges both lists by time (first list first at equal times), each moved by its
    // offset; system messages go to `specialEvents` at their own time. Releases the
    // previous list first; null when nothing was kept.
    virtual AURenderEvent* mixEvents(const AURenderEvent* ev1, const AURenderEvent* ev2, int64_t offset1,
                                     int64_t offset2, bool noteSplit = false);
    virtual void deallocateRealtimeEventListHead();

    std::vector<uint8_t> velocities;
    std::vector<uint8_t> notes;
    std::vector<AUMIDIEventExPtr> specialEvents;

private:
    void mixList(const AURenderEvent* list, int64_t offset, bool first, bool noteSplit);

    AURenderEvent* lastResult = nullptr;
    std::vector<AUMIDIEvent> working;
};
