#pragma once
// A sequence that holds a song as a grid: sections, each with one pattern per MIDI channel.
//
// The grid writer lays every pattern that holds events onto a platform track of its own,
// marked at beat 0 by a channel-prefix event (the pattern's column) and a sequence-number
// event (its section, low byte first); saving writes that platform sequence as a file.
// Loading a file empties the grid and reads it back: the markers move the reader's grid
// cursor, and every node but tempo and user events is filed in the cell the cursor names.
//
// Messages of the grid print at once on the calling thread. Everything runs on the
// caller's thread without a lock; one thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "midi/sequence/MIDISequence.h"

class PatternSequenceDelegate {
public:
    virtual ~PatternSequenceDelegate() = default;
    // After a section was appended, with the number of sections now.
    virtual void onSectionCreated(uint16_t count) = 0;
    // After the section at `index` was removed.
    virtual void onSectionDeleted(uint16_t index) = 0;
};

class MIDIPatternSequence : public MIDISequence {
public:
    // One row of the grid: a pattern per channel; the channel-0 pattern of a new section
    // holds the track name "New Pattern".
    class Section {
    public:
        static constexpr int64_t channelCount = 16;
        Section() { create(); }
        // Empties every pattern it still holds, even ones shared with others.
        virtual ~Section() { clear(); }
        Section(const Section&) = delete;
        Section& operator=(const Section&) = delete;

        std::vector<PatternNodePtr> patterns;
        // Appends 16 new patterns (it does not reset).
        virtual void create();
        // Removes the events of every pattern; patterns and links stay.
        virtual void clear();
    };
    using SectionPtr = std::shared_ptr<Section>;

    WeakDelegate<PatternSequenceDelegate> pattern_delegate;  // not owned
    std::vector<SectionPtr> sections;
    uint16_t currentPatternIndex = 0;  // the reader's cursor: section
    uint8_t currentChannelIndex = 0;   // the reader's cursor: channel column
    PatternNodePtr currentPattern;     // the cell that took the latest node read

    // --- Grid editing ---
    virtual void createSection();
    virtual void deleteSection(uint16_t index);
    // Deletes the section's linked tracks and empties its patterns.
    virtual void clearSection(uint16_t index);
    // Deletes every section, then creates one.
    virtual void clearAllSections();
    // The pattern of a cell; a section index past the end grows the grid first. None for a
    // channel of 16 or more.
    virtual PatternNodePtr getPattern(uint16_t sectionIndex, uint8_t channelIndex);
    // Puts `patternNode` itself into the cell; a linked pattern it replaces loses its track
    // and its events.
    virtual void setPattern(const PatternNodePtr& patternNode, uint16_t sectionIndex, uint8_t channelIndex);
    // Only a linked pattern loses its track and its events.
    virtual void clearPattern(uint16_t sectionIndex, uint8_t channelIndex);
    // These do nothing, whatever they are given.
    virtual void moveSection(uint16_t, uint16_t) {}
    virtual void muteSection(uint16_t) {}
    virtual void soloSection(uint16_t) {}
    virtual void copyPattern(const PatternNodePtr&, uint16_t, uint8_t) {}
    virtual void movePattern(uint16_t, uint8_t, uint16_t, uint8_t) {}
    virtual void soloPattern(uint16_t, uint8_t, uint16_t, uint8_t) {}
    virtual void mutePattern(uint16_t, uint8_t, uint16_t, uint8_t) {}
    virtual void muteTrack(uint8_t) {}
    virtual void soloTrack(uint8_t) {}

    // --- Grid writer ---
    virtual void patternsToMusicSequence();
    // Empties every track, then writes every section.
    virtual void updateSequence();
    // Writes the section's non-empty patterns, each onto a new track.
    virtual void updateSection(uint16_t sectionIndex);
    // Writes one column of every section, empty patterns too.
    virtual void updateTrack(uint8_t channelIndex);
    virtual void updatePattern(uint16_t) {}
    // Writes every event of the pattern into `musicTrack` itself.
    void patternNodeToMusicTrack(const PatternNodePtr& patternNode, MusicTrack musicTrack) override;
    // The node tree is never written for a grid.
    void sequenceNodeToMusicSequence() override {}
    void saveToFile(const URL& url) override;

    // --- Grid reader ---
    // Empties the grid and reads the platform sequence into it.
    virtual void musicTrackToPatterns();
    void musicSequenceToSequenceNode() override;
    void iterateEvents(MusicTrack track, int64_t index) override;
    void loadFromFile(const URL& url) override;
    // The linked tracks belong to the platform sequence being replaced: they are forgotten.
    void setMusicSequence(MusicSequence sequence) override;

    void create(uint16_t numberOfTracks = 1) override;
    // While a pattern is written, every event goes into its track.
    MusicTrack getTrack(int64_t trackIndex) override;

protected:
    MIDIPatternSequence();

    bool fileReadNode(const EventNodePtr& node, ReadRoute route, int64_t index) override;
    void reportReaderLine(const std::string& text) override;
    std::string readerPrefix(int code) override;

private:
    // Marks the pattern for cell (section, column) and writes it onto a new track.
    void writePattern(const PatternNodePtr& pattern, uint16_t section, uint8_t column);
    // Deletes the pattern's track, if it has one, and forgets it; true when it had one.
    bool unlink(const PatternNodePtr& pattern);
    void forgetLinks();

    bool gridMade_ = false;
    MusicTrack writeTarget_ = nullptr;
};

using MIDIPatternSequencePtr = std::shared_ptr<MIDIPatternSequence>;
