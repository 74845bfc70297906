// The channel filter and the list transforms: sorter, splitter, mixer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/MIDIConstants.h"
#include "midi/RenderListTestSupport.h"
#include "midi/realtime/AUMIDIEvents.h"

// Channels 0 to 15 pass by default. Any value from 16 up is filtered.
TEST(ChannelFilterTest, MuteSoloAndUnmuteEditTheSet) {
    ChannelFilter filter;
    for (int c = 0; c < 16; ++c) EXPECT_FALSE(filter.filters(uint8_t(c)));
    EXPECT_TRUE(filter.filters(16));
    EXPECT_TRUE(filter.filters(200));

    // Soloing an out-of-range channel changes nothing, so all 16 stay.
    filter.solo(16);
    EXPECT_EQ(filter.getChannels().size(), 16u);
    filter.solo(3);
    EXPECT_EQ(filter.getChannels(), std::vector<uint8_t>{3});

    filter.reset();
    // Muting twice removes the channel once. Unmuting twice adds it back once, at the end of the
    // list.
    filter.mute(5);
    filter.mute(5);
    EXPECT_TRUE(filter.filters(5));
    EXPECT_EQ(filter.getChannels().size(), 15u);
    filter.unmute(5);
    filter.unmute(5);
    EXPECT_EQ(filter.getChannels().back(), 5);
    EXPECT_EQ(filter.getChannels().size(), 16u);

    filter.muteAll();
    filter.unmute(9);
    EXPECT_EQ(filter.getChannels(), std::vector<uint8_t>{9});
    filter.unmuteAll();
    // unmuteAll restores the default set in its default order.
    EXPECT_EQ(filter.getChannels(), ChannelFilter().getChannels());
}

TEST(AUMIDIEventListSorterTest, CopiesEnabledChannelMessagesInTimeOrder) {
    InputList in;
    in.add(300, 0x90, 60, 100);
    in.add(100, 0x91, 61, 100);
    in.add(200, 0x90, 62, 100);
    in.add(200, 0x80, 63, 0);   // same time as the one before: stays after it
    in.add(50, 0x92, 64, 100);  // muted channel
    in.add(60, 0xF0, 1, 2, AURenderEventMIDISysEx, 6);
    in.add(70, 0xF8);
    in.add(80, 0x40, 1, 1);
    in.add(90, 0x90, 65, 1, AURenderEventParameter);
    // Only channel messages on enabled channels are copied. The muted channel 2, system-exclusive,
    // the 0xF8 clock, the non-status 0x40 and the parameter event are left out, and equal times
    // keep their input order.
    AUMIDIEventListSorter sorter;
    sorter.mute(2);
    const AURenderEvent* head = in.head();

    EXPECT_EQ(read(sorter.sortEvents(head)),
              (std::vector<Out>{{100, 0x91, 61, 100}, {200, 0x90, 62, 100}, {200, 0x80, 63, 0}, {300, 0x90, 60, 100}}));
    // The second argument is added to each time: 100 + 64 = 164.
    EXPECT_EQ(read(sorter.sortEvents(head, 64)).front().time, 164);
    // sortEvents builds a new list, and the input records keep their times.
    EXPECT_EQ(in.records[0].MIDI.eventSampleTime, 300);  // input untouched

    InputList none;
    none.add(10, 0xF8);
    // A list with nothing to copy yields nullptr, and so does a null head.
    EXPECT_EQ(sorter.sortEvents(none.head()), nullptr);
    EXPECT_EQ(sorter.sortEvents(nullptr), nullptr);
    sorter.deallocateRealtimeEventListHead();
    sorter.deallocateRealtimeEventListHead();
}

TEST(AUMIDIEventListSplitterTest, HandsEachInstanceItsChannel) {
    InputList in;
    in.add(30, 0x90, 60, 1);
    in.add(10, 0x91, 61, 1);
    in.add(20, 0x90, 62, 1);
    in.add(40, 0xF8);  // a clock: instance -1 and slot 8
    in.add(50, 0x92, 63, 1);
    in.add(60, 0x30, 1, 1);
    in.add(70, 0x90, 64, 1, AURenderEventParameter);
    const AURenderEvent* head = in.head();
    AUMIDIEventListSplitter splitter;
    splitter.mute(2);

    // Each instance gets its channel's messages in input order, unsorted, so 30 stays before 20 on
    // channel 0.
    EXPECT_EQ(read(splitter.splitRealtimeEventListHead(head, 0)),
              (std::vector<Out>{{30, 0x90, 60, 1}, {20, 0x90, 62, 1}}));
    EXPECT_EQ(read(splitter.splitRealtimeEventListHead(head, 1)), (std::vector<Out>{{10, 0x91, 61, 1}}));
    // The muted channel 2 and channel 5, which has no messages, both give nullptr. Instances 16
    // and -2 are out of range.
    EXPECT_EQ(splitter.splitRealtimeEventListHead(head, 2), nullptr);
    EXPECT_EQ(splitter.splitRealtimeEventListHead(head, 5), nullptr);
    EXPECT_EQ(read(splitter.splitRealtimeEventListHead(head, -1)), (std::vector<Out>{{40, 0xF8, 0, 0}}));
    EXPECT_EQ(read(splitter.splitRealtimeEventListHead(head, 8)), (std::vector<Out>{{40, 0xF8, 0, 0}}));
    EXPECT_EQ(splitter.splitRealtimeEventListHead(head, 16), nullptr);
    EXPECT_EQ(splitter.splitRealtimeEventListHead(head, -2), nullptr);
    // Splitting a slot again releases its earlier list (the leak checker watches).
    EXPECT_EQ(read(splitter.splitRealtimeEventListHead(head, 0)).size(), 2u);
    // The loop includes out-of-range instances and releases 0 a second time; both must be
    // accepted.
    for (int instance = -2; instance <= 16; ++instance) splitter.deallocateRealtimeEventListHead(instance);
    splitter.deallocateRealtimeEventListHead(0);
}

TEST(AUMIDIEventListMixerTest, MergesByTimeWithOffsetsAndSetsSystemMessagesAside) {
    AUMIDIEventListMixer mixer;
    InputList a, b;
    a.add(5, 0x90, 60, 100, AURenderEventMIDI, 3, 3);
    a.add(7, 0xF8);
    a.add(8, 0xF0, 1, 2, AURenderEventMIDISysEx, 40);
    b.add(50, 0x91, 60, 100);
    b.add(105, 0x92, 62, 100);
    b.add(3, 0xC1, 9, 0, AURenderEventMIDI, 2);
    b.add(9, 0x90, 1, 1, AURenderEventParameterRamp);
    // The third argument offsets a's times, so 5 becomes 105. That sorts it after b's 50 and ahead
    // of b's record at the same 105.
    const AURenderEvent* head = mixer.mixEvents(a.head(), b.head(), 100, 0);
    EXPECT_EQ(read(head),
              (std::vector<Out>{{3, 0xC1, 9, 0}, {50, 0x91, 60, 100}, {105, 0x90, 60, 100}, {105, 0x92, 62, 100}}));
    EXPECT_EQ(head->MIDI.length, 2);
    // The note from a, which entered on cable 3, comes out on cable 0.
    EXPECT_EQ(head->head.next->head.next->MIDI.cable, 0);
    // The 0xF8 clock and the system-exclusive record go to specialEvents at a's own times, without
    // the 100 offset, so 7 stays 7. The parameter ramp is dropped.
    ASSERT_EQ(mixer.specialEvents.size(), 2u);
    EXPECT_EQ(mixer.specialEvents[0]->pEvent()->eventSampleTime, 7);
    // A long system-exclusive record says no more than the three bytes it carries.
    EXPECT_EQ(mixer.specialEvents[1]->length(), 3u);
    EXPECT_EQ(mixer.mixEvents(nullptr, nullptr, 0, 0), nullptr);
    mixer.mixEvents(a.head(), nullptr, 0, 0);
    // specialEvents is not cleared between calls: a adds its two again, making four.
    EXPECT_EQ(mixer.specialEvents.size(), 4u);
    EXPECT_EQ(a.records[0].MIDI.eventSampleTime, 5);
}

TEST(AUMIDIEventListMixerTest, ChannelNoteAndVelocityFilters) {
    AUMIDIEventListMixer mixer;
    mixer.mute(3);
    // makeNoteFilter(2, 0) keeps every second note from 0, so odd note 61 is dropped along with
    // its note-off. The aftertouch on 61 still passes.
    mixer.makeNoteFilter(2, 0);
    // velocities remaps note-on velocities: 100 becomes 0 and 50 becomes 77. The zero-velocity
    // note-on and the note-off's 100 are left as they are.
    mixer.velocities[100] = 0;
    mixer.velocities[50] = 77;
    InputList a, b;
    a.add(1, 0xB3, CONTROLLER_NOTES_OFF, 0);
    a.add(2, 0xB3, 7, 10);
    a.add(3, 0x90, 61, 50);
    a.add(4, 0x80, 61, 0);
    a.add(5, 0xA0, 61, 50);
    a.add(6, 0x90, 60, 100);
    a.add(7, 0x90, 62, 0);
    a.add(8, 0x80, 62, 100);
    a.add(9, 0x90, 64, 50);
    b.add(1, 0xB3, CONTROLLER_NOTES_OFF, 0);
    b.add(10, 0x90, 60, 100);
    std::vector<Out> out;
    const std::string lines = printed([&] { out = read(mixer.mixEvents(a.head(), b.head(), 0, 0, true)); });
    // Channel 3 is muted, yet its notes-off passes, and only once though both inputs carry it,
    // while its volume controller is dropped. b's note 60 also maps to 0, but the warning is
    // printed once.
    EXPECT_EQ(out, (std::vector<Out>{{1, 0xB3, CONTROLLER_NOTES_OFF, 0},
                                     {5, 0xA0, 61, 50},
                                     {6, 0x90, 60, 0},
                                     {7, 0x90, 62, 0},
                                     {8, 0x80, 62, 100},
                                     {9, 0x90, 64, 77},
                                     {10, 0x90, 60, 0}}));
    EXPECT_EQ(lines, "AUMIDIEvents::mixEvents() : WARNING: An ON velocity was mapped to zero!\n");
    // Without the final flag and with no b, eight of a's nine records come out.
    EXPECT_EQ(read(mixer.mixEvents(a.head(), nullptr, 0, 0, false)).size(), 8u);

    const struct {
        int channels, index;
        std::size_t count;
        int firstNote;
    } filters[] = {{1, 0, 128, 0}, {2, 1, 64, 1}, {4, 1, 32, 1}, {16, 15, 8, 15}, {3, 128, 0, -1}};
    for (const auto& f : filters) {
        mixer.makeNoteFilter(f.channels, f.index);
        EXPECT_EQ(mixer.notes.size(), f.count) << f.channels << "," << f.index;
        if (f.count) {
            EXPECT_EQ(mixer.notes.front(), f.firstNote);
        }
    }
    // reset() restores all 128 notes and the velocity map, in which 0 maps to 1, and unmutes
    // channel 3.
    mixer.reset();
    EXPECT_EQ(mixer.notes.size(), 128u);
    EXPECT_EQ(mixer.velocities[100], 100);
    EXPECT_EQ(mixer.velocities[0], 1);
    EXPECT_FALSE(mixer.filters(3));
    mixer.deallocateRealtimeEventListHead();
    mixer.deallocateRealtimeEventListHead();
}
