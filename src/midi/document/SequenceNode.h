#pragma once
// The root of the MIDI document tree: one tempo track (channel 255) and up to 1000
// ordinary tracks, plus the process-wide uid counter of every event added to a track or
// pattern. Making a sequence node restarts that counter at 1, so events of two sequences
// made one after the other can share uids. Messages print directly on the calling
// thread. No lock: the counter is one unguarded value and a tree is used by one thread
// at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/document/TrackNode.h"

class SequenceNode : public std::enable_shared_from_this<SequenceNode> {
public:
    // The uid the next event added to any track or pattern receives.
    static int64_t counter;
    static constexpr uint16_t maxTracks = 1000;

    // A tempo track and `trackCount` ordinary tracks, the track at index i on channel
    // i & 0xFF. A count above `maxTracks` prints the limit line and, like 0, gives one track.
    static std::shared_ptr<SequenceNode> make(uint16_t trackCount = 1);
    virtual ~SequenceNode() = default;
    SequenceNode(const SequenceNode&) = delete;
    SequenceNode& operator=(const SequenceNode&) = delete;

    uint16_t numberOfTracks = 1;  // equals the list's length after make, addTrack, removeTrack
    TrackNodePtr tempoTrack;
    std::vector<TrackNodePtr> tracks;
    std::string text = "Song Beschreibung";
    std::string copyright = "Copyright (c) Quolt Brin Phaser";

    // Appends a track on channel 0 and returns its id; with `maxTracks` tracks it prints
    // the limit line and returns 0.
    virtual uint16_t addTrack();
    void removeTrack(uint16_t id);
    // The first ordinary track with `id`, or absent.
    TrackNodePtr getrack(uint16_t id) const;
    // The track at `index`; past the last one, the last, with a warning. Absent when
    // there is no track to give.
    virtual TrackNodePtr getTrack(uint16_t index) const;
    TrackNodePtr getTempoTrack() const { return tempoTrack; }
    uint16_t getTrackCount() const { return uint16_t(tracks.size()); }
    std::vector<TrackNodePtr> children() const { return tracks; }
    TrackNodePtr child(uint16_t index) const { return getTrack(index); }
    // Empties the tempo track's events and every track's events and patterns; the tracks,
    // the tempo track's patterns and the uid counter stay.
    void clear();
    // Prints the whole tree between a start and a stop banner.
    void diagnostics() const;

    const char* className() const { return "SequenceNode"; }
    std::string description() const;

private:
    SequenceNode() = default;
    TrackNodePtr newTrack(uint8_t channel);
};

using SequenceNodePtr = std::shared_ptr<SequenceNode>;
