#pragma once
// A single-track pattern editor: a MIDI sequence that edits one platform track, its
// internal track, inside a platform sequence of its own.
//
// It clears, cuts and moves ranges of that track, merges and copies ranges between two
// patterns, writes an event-node track or pattern into the track, and saves and loads
// files through its base. Positions are beats. Ranges are corrected into 0..length of
// the track they are taken from, targets into 0..length of the track they go to, each
// correction with a printed warning. Lines are printed directly on the calling thread.
// Create it with `MIDIPattern::make()`; one caller at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "midi/sequence/MIDISequence.h"

class MIDIPattern : public MIDISequence {
public:
    static std::shared_ptr<MIDIPattern> make();
    ~MIDIPattern() override;

    const uint16_t trackCount = 1;
    MusicTrack musicTrack = nullptr;

    // A new platform sequence with a new internal track; the count is not used.
    void create(uint16_t numberOfTracks = 1) override;
    // The internal track, whatever the index.
    MusicTrack getTrack(int64_t trackIndex) override;
    // The internal track's length in beats (0.0 after a printed failure).
    double getLength() override;

    // Corrects a range into 0..getLength(); false when it is empty afterwards.
    bool check(double& from, double& to);
    // Corrects a target into 0..getLength(); always true.
    bool check(double& to);

    void clearRange(double from, double to);
    void cut(double from, double to);
    void move(double begin, double end, double to);
    void mergeFrom(const std::shared_ptr<MIDIPattern>& other);
    void mergeTo(const std::shared_ptr<MIDIPattern>& other);
    void mergeFrom(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to);
    void mergeTo(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to);
    void copyFrom(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to);
    void copyTo(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to);

    // The writers always target the internal track; the track argument is not used.
    void trackNodeToMusicTrack(const TrackNodePtr& trackNode, MusicTrack musicTrack) override;
    void patternNodeToMusicTrack(const PatternNodePtr& patternNode, MusicTrack musicTrack) override;
    void trackNodeToMusicSequence(const TrackNodePtr& trackNode) override;
    void patternNodeToMusicSequence(const PatternNodePtr& patternNode) override;
    // Writes the node tree's first track.
    void sequenceNodeToMusicSequence() override;

    void saveToFile(const URL& url) override;
    // Loads the file and reads it into the node tree (made when absent); the loaded
    // sequence's first track becomes the internal track.
    void loadFromFile(const URL& url) override;

    // Does nothing.
    void setChannel(uint8_t channel);

protected:
    MIDIPattern() = default;

private:
    static double lengthOf(MusicTrack track);
    static bool checkRange(double& from, double& to, double length);
    static void checkTarget(double& to, double length);
    // Writes a pattern; `clearFirst` empties the internal track before.
    void writePattern(const PatternNodePtr& patternNode, bool clearFirst);
    bool writable(bool sourcePresent, const char* missingSource);

    std::vector<MusicSequence> madeSequences_;  // disposed with the pattern
    bool madeSequence_ = false;
};

using MIDIPatternPtr = std::shared_ptr<MIDIPattern>;
