/*
 * Builds and edits the root of the document tree. make creates the tempo track and the ordinary
 * tracks. addTrack and removeTrack keep numberOfTracks equal to the list's length, and getTrack
 * and getrack look tracks up by index or by id. Every track comes from newTrack, which links it
 * back to this sequence through a weak pointer.
 */
#include "midi/document/SequenceNode.h"

#include "foundation/Print.h"
#include "midi/document/NodeLists.h"

int64_t SequenceNode::counter = 1;

namespace {

void printLimit() {
    print("Fehler: Die Anzahl der Spuren ist auf " + std::to_string(SequenceNode::maxTracks) + " begrenzt");
}

}  // namespace

std::shared_ptr<SequenceNode> SequenceNode::make(uint16_t trackCount) {
    // The node is owned by a shared_ptr before any track is made, so weak_from_this in newTrack
    // gives each track a live link back to the sequence.
    std::shared_ptr<SequenceNode> sequence(new SequenceNode());
    counter = 1;
    // The tempo track is never in tracks, so it is not counted, found by index or id, or removed.
    sequence->tempoTrack = sequence->newTrack(255);
    sequence->tempoTrack->isTempoTrack = true;
    // The first ordinary track comes from addTrack on channel 0, so a count of 0 or one above the
    // limit still leaves one track.
    sequence->addTrack();
    if (trackCount > maxTracks) {
        printLimit();
        return sequence;
    }
    // Tracks 1 to trackCount - 1 follow, so trackCount 3 gives channels 0, 1 and 2.
    for (unsigned i = 1; i < trackCount; ++i) sequence->tracks.push_back(sequence->newTrack(uint8_t(i & 0xFF)));
    sequence->numberOfTracks = uint16_t(sequence->tracks.size());
    return sequence;
}

std::string SequenceNode::description() const { return objectDescription(className(), this); }

TrackNodePtr SequenceNode::newTrack(uint8_t channel) {
    auto track = std::make_shared<TrackNode>();
    track->channel = channel;
    track->sequence = weak_from_this();
    return track;
}

uint16_t SequenceNode::addTrack() {
    // This tests the stored count, which matches the list only while tracks changes through make,
    // addTrack and removeTrack.
    if (numberOfTracks >= maxTracks) {
        printLimit();
        return 0;
    }
    tracks.push_back(newTrack(0));
    numberOfTracks = uint16_t(tracks.size());
    return tracks.back()->id;
}

void SequenceNode::removeTrack(uint16_t id) {
    // Only the first track with the id is removed, and the count is refreshed only when a track
    // was actually removed.
    if (removeFirstMatch(tracks, [&](const TrackNodePtr& t) { return t->id == id; }))
        numberOfTracks = uint16_t(tracks.size());
}

TrackNodePtr SequenceNode::getrack(uint16_t id) const {
    return firstMatch(tracks, [&](const TrackNodePtr& t) { return t->id == id; });
}

TrackNodePtr SequenceNode::getTrack(uint16_t index) const {
    std::size_t position = index;
    // Example: with 3 tracks, index 7 prints the warning and gives the track at position 2.
    if (index >= numberOfTracks) {
        print("Warnung: Der Spur Index wurde auf das Maximum (" + std::to_string(numberOfTracks) + ") gesetzt. ");
        // With no tracks there is no last one to give.
        if (numberOfTracks == 0) return nullptr;
        position = numberOfTracks - 1u;
    }
    return elementAtIndex(tracks, position);
}

void SequenceNode::clear() {
    // tempoTrack is a public field, so a caller may have reset it.
    if (tempoTrack) tempoTrack->clearEvents();
    for (const auto& track : tracks) track->clear();
}

void SequenceNode::diagnostics() const {
    // Each banner has 37 plus signs on each side of the word Sequence.
    const std::string plus(37, '+');
    print("\n\n" + plus + " Sequence " + plus + "START\n\n");
    print(description());
    print("\n\tTrack 0 / Tempo Track:");
    if (tempoTrack) tempoTrack->dumpout();
    print("\nDie Anzahl der (Music) Tracks ist " + std::to_string(tracks.size()) + ".");
    print("Tracks:");
    for (const auto& track : tracks) {
        print("\n\tTrack " + track->description() + ":");
        track->dumpout();
    }
    print("\n\n" + plus + " Sequence " + plus + "+STOP\n\n");
}
