/*
 * Keeps a song as a grid of sections with 16 pattern cells each and moves it between that grid and
 * the platform sequence. Editing calls unlink a cell's pattern, deleting the platform track it was
 * last written to, before they empty or replace it. Writing empties the tracks and gives every
 * written pattern a fresh marker pair in front and a new track of its own; writeTarget_ makes
 * getTrack return that track while the base writer runs. Reading empties the grid and files each
 * node into the cell named by a cursor the markers move, linking each track to the cell it fed.
 */
#include "midi/sequence/MIDIPatternSequence.h"

#include <algorithm>
#include <string>

#include "foundation/Print.h"
#include "midi/document/MetaEvents.h"

namespace {

constexpr const char* kSectionCountError = "Fehler: Die Anzahl der Sektionen ist kleiner als der Index.";
constexpr const char* kSectionIndexError = "Fehler: Der Index ist größer als die Anzahl der verfügbaren Sektionen.";
constexpr const char* kChannelIndexError = "Fehler: Der Index ist größer als die Anzahl der verfügbaren Kanäle.";
// The grid's section indexes are 16-bit.
constexpr std::size_t kMostSections = 65536;

bool isMarker(const EventNodePtr& event) {
    if (!event) return false;
    const EventKind kind = event->kind();
    return kind == EventKind::metaChannelPrefix || kind == EventKind::metaSequenceNumber;
}

// Removes the grid markers a pattern holds from earlier writes or reads.
void removeMarkers(PatternNode& pattern) { std::erase_if(pattern.events, isMarker); }

}  // namespace

// --- Sections ---

void MIDIPatternSequence::Section::create() {
    for (int64_t channel = 0; channel < channelCount; ++channel) patterns.push_back(std::make_shared<PatternNode>());
    patterns[0]->addEvent(std::make_shared<MetaTrackNameEvent>(0.0, "New Pattern"));
}

void MIDIPatternSequence::Section::clear() {
    for (const auto& pattern : patterns) pattern->clearEvents();
}

// --- Construction ---

MIDIPatternSequence::MIDIPatternSequence() {
    // Preserving tracks on load keeps each file track a platform track of its own, so a pattern
    // written onto its own track comes back as one track that can be linked to its cell.
    maxTracks = 10000;
    loadFlag = kMusicSequenceLoadSMF_PreserveTracks;
}

void MIDIPatternSequence::create(uint16_t numberOfTracks) {
    MIDISequence::create(numberOfTracks);
    // Only the first create builds the grid; a later one gets a fresh platform sequence from the
    // base and leaves the grid unwritten until updateSequence runs.
    if (gridMade_) return;
    gridMade_ = true;
    // The grid makes its own tracks.
    for (int64_t index = getNumberOfTracks() - 1; index >= 0; --index)
        if (MusicTrack track = getTrack(index)) deleteTrack(track);
    // The base's tracks are gone by now, deleted from the last index down so the indexes still to
    // visit stay valid; the first section is then written onto tracks of its own.
    createSection();
    updateSequence();
}

// --- Grid editing ---

void MIDIPatternSequence::createSection() {
    // One section per 16-bit index at most; the reported count is clamped, so the 65536th section
    // reports 65535.
    if (sections.size() >= kMostSections) return;
    sections.push_back(std::make_shared<Section>());
    pattern_delegate.call(&PatternSequenceDelegate::onSectionCreated,
                          uint16_t(std::min<std::size_t>(sections.size(), 0xFFFF)));
}

void MIDIPatternSequence::deleteSection(uint16_t index) {
    if (index >= sections.size()) {
        print(kSectionCountError);
        return;
    }
    clearSection(index);
    sections.erase(sections.begin() + index);
    pattern_delegate.call(&PatternSequenceDelegate::onSectionDeleted, index);
}

bool MIDIPatternSequence::unlink(const PatternNodePtr& pattern) {
    if (!pattern->link) return false;
    deleteTrack(pattern->link);
    pattern->link = nullptr;
    return true;
}

void MIDIPatternSequence::clearSection(uint16_t index) {
    if (index >= sections.size()) {
        print(kSectionCountError);
        return;
    }
    for (const auto& pattern : sections[index]->patterns) unlink(pattern);
    sections[index]->clear();
}

void MIDIPatternSequence::clearAllSections() {
    while (!sections.empty()) deleteSection(uint16_t(sections.size() - 1));
    // Deleting from the back keeps each index passed valid; the one new section leaves the grid
    // non-empty, which musicTrackToPatterns needs for sections[0].
    createSection();
}

PatternNodePtr MIDIPatternSequence::getPattern(uint16_t sectionIndex, uint8_t channelIndex) {
    // The grid grows before the channel is checked, so a bad channel still adds sections: index 3
    // on a one-section grid appends three, each with the placeholder name. A 16-bit index never
    // reaches the section cap, so growing always ends.
    if (sectionIndex >= sections.size()) {
        print("Warnung: Der Index ist größer als die Anzahl der verfügbaren Sektionen.");
        while (sections.size() <= sectionIndex) createSection();
    }
    if (channelIndex >= Section::channelCount) {
        print(kChannelIndexError);
        return nullptr;
    }
    return sections[sectionIndex]->patterns[channelIndex];
}

void MIDIPatternSequence::setPattern(const PatternNodePtr& patternNode, uint16_t sectionIndex, uint8_t channelIndex) {
    if (sectionIndex >= sections.size()) return print(kSectionIndexError);
    if (channelIndex >= Section::channelCount) return print(kChannelIndexError);
    if (!patternNode) return print("Warnung: Das Pattern ist undefiniert.");
    auto& cell = sections[sectionIndex]->patterns[channelIndex];
    // Only a linked pattern is emptied; an unlinked one keeps its events for anyone else holding
    // it. The cell then shares the caller's node.
    if (unlink(cell)) cell->clearEvents();
    cell = patternNode;
}

void MIDIPatternSequence::clearPattern(uint16_t sectionIndex, uint8_t channelIndex) {
    if (sectionIndex >= sections.size()) return print(kSectionIndexError);
    if (channelIndex >= Section::channelCount) return print(kChannelIndexError);
    const auto& cell = sections[sectionIndex]->patterns[channelIndex];
    if (unlink(cell)) cell->clearEvents();
}

// --- Grid writer ---

void MIDIPatternSequence::saveToFile(const URL& url) {
    patternsToMusicSequence();
    MIDISequence::saveToFile(url);
}

void MIDIPatternSequence::patternsToMusicSequence() { updateSequence(); }

void MIDIPatternSequence::updateSequence() {
    // Emptying every track first leaves nothing of earlier writes behind; each written pattern
    // then unlinks its old track before getting a new one.
    clear();
    for (std::size_t index = 0; index < sections.size(); ++index) updateSection(uint16_t(index));
}

void MIDIPatternSequence::updateSection(uint16_t sectionIndex) {
    if (sectionIndex >= sections.size()) return print("Fehler: Mit der Anzahl der Sektionen stimmt etwas nicht.");
    const auto patterns = sections[sectionIndex]->patterns;
    for (std::size_t column = 0; column < patterns.size(); ++column) {
        // Markers alone (read back into a neighbouring cell, say) do not make a pattern.
        removeMarkers(*patterns[column]);
        if (patterns[column]->isEmpty()) continue;
        writePattern(patterns[column], sectionIndex, uint8_t(column));
    }
}

void MIDIPatternSequence::updateTrack(uint8_t channelIndex) {
    // Unlike updateSection, every cell of the column is written, so an empty pattern still gets a
    // track holding just its markers.
    if (channelIndex >= Section::channelCount)
        return print("Fehler: Mit dem Pattern Index (Kanal) stimmt etwas nicht.");
    for (std::size_t index = 0; index < sections.size(); ++index) {
        auto pattern = getPattern(uint16_t(index), channelIndex);
        removeMarkers(*pattern);
        writePattern(pattern, uint16_t(index), channelIndex);
    }
}

void MIDIPatternSequence::writePattern(const PatternNodePtr& pattern, uint16_t section, uint8_t column) {
    // One marker pair, ahead of the pattern's own events at beat 0, so that a reader
    // meets the markers before anything they place.
    pattern->addEvent(std::make_shared<MetaChannelPrefixEvent>(0.0, column));
    pattern->addEvent(std::make_shared<MetaSequenceNumberEvent>(0.0, section));
    // The markers were appended last; rotating them to the front keeps their order: [A, B] becomes
    // [A, B, P, S], then [P, S, A, B]. Sections are four beats apart, so section 2 starts at beat
    // 8.
    std::rotate(pattern->events.begin(), pattern->events.end() - 2, pattern->events.end());
    pattern->channel = column;
    pattern->offset = 4.0 * section;
    // The old track is deleted before the new one is made, so each pattern owns at most one track.
    unlink(pattern);
    pattern->link = createTrack();
    patternNodeToMusicTrack(pattern, pattern->link);
}

void MIDIPatternSequence::patternNodeToMusicTrack(const PatternNodePtr& patternNode, MusicTrack musicTrack) {
    if (!musicSequence) return print("Fehler: Die Ziel Sequenz ist undefiniert.");
    if (!patternNode) return print("Fehler: Das Quell Pattern ist undefiniert.");
    if (!musicTrack) return print("Fehler: Die Ziel Spur ist undefiniert.");
    // The base writer asks getTrack for its target; writeTarget_ answers that for any index until
    // it is reset after the loop.
    writeTarget_ = musicTrack;
    for (const auto& event : patternNode->eventChildren()) eventsToMusicTrack(event, musicTrack, 0.0);
    writeTarget_ = nullptr;
}

MusicTrack MIDIPatternSequence::getTrack(int64_t trackIndex) {
    return writeTarget_ ? writeTarget_ : MIDISequence::getTrack(trackIndex);
}

// --- Grid reader ---

void MIDIPatternSequence::forgetLinks() {
    for (const auto& section : sections)
        for (const auto& pattern : section->patterns) pattern->link = nullptr;
}

void MIDIPatternSequence::setMusicSequence(MusicSequence sequence) {
    forgetLinks();
    MIDISequence::setMusicSequence(sequence);
}

void MIDIPatternSequence::loadFromFile(const URL& url) {
    // Links are dropped before the base loads, since the load replaces the tracks they name; the
    // grid is then rebuilt from the file.
    forgetLinks();
    MIDISequence::loadFromFile(url);
    musicTrackToPatterns();
}

void MIDIPatternSequence::musicTrackToPatterns() {
    clearAllSections();
    // The file brings its own names: the new section's placeholder would double them.
    sections[0]->clear();
    musicSequenceToSequenceNode();
}

void MIDIPatternSequence::musicSequenceToSequenceNode() {
    if (!musicSequence) return print("Fehler: Die Sequenz ist undefiniert.");
    currentPattern = nullptr;
    currentChannelIndex = 0;
    currentPatternIndex = 0;
    sequenceLength = 0.0;
    if (sequenceNode) sequenceNode->clear();
    print("\nDiagnose:");
    print("--------------------------------- Pattern Sequence ------------------------------------START");
    readTracks(true);
    print("\nDiagnose:");
    print("--------------------------------- Pattern Sequence -------------------------------------STOP\n");
}

void MIDIPatternSequence::iterateEvents(MusicTrack track, int64_t index) {
    // currentPattern is the cell that took the track's last node, so the track links to that cell,
    // and only when the cell has no link yet; a track with a negative index is never linked.
    walkTrack(track, index, WalkMode{false, true});
    // A track read into a cell is that cell's track: the next write replaces it.
    if (index >= 0 && track && currentPattern && !currentPattern->link) currentPattern->link = track;
}

bool MIDIPatternSequence::fileReadNode(const EventNodePtr& node, ReadRoute route, int64_t index) {
    if (route == ReadRoute::tempo) return MIDISequence::fileReadNode(node, route, index);
    if (route == ReadRoute::user) return MIDISequence::fileReadNode(node, ReadRoute::walkedTrack, index);
    // Markers move the cursor before they are stored, so each lands in a cell with the other
    // cursor half unchanged: a track with prefix 3 then sequence number 2 puts the prefix in (0,
    // 3) and the number and all after it in (2, 3). That stray prefix is why the writer strips
    // markers first.
    if (auto number = eventAs<MetaSequenceNumberEvent>(node)) currentPatternIndex = number->getSequenceNumber();
    else if (auto prefix = eventAs<MetaChannelPrefixEvent>(node)) currentChannelIndex = prefix->getPrefix();
    const std::size_t before = sections.size();
    // A sequence number past the last section grows the grid; a channel prefix above 15 gets no
    // cell, with the printed error.
    currentPattern = getPattern(currentPatternIndex, currentChannelIndex);
    // Sections grown for a read take what the file holds, without placeholder names.
    for (std::size_t index = before; index < sections.size(); ++index) sections[index]->clear();
    // A cursor past the last channel names no cell: the node is dropped.
    if (!currentPattern) return false;
    currentPattern->addEvent(node);
    return true;
}

void MIDIPatternSequence::reportReaderLine(const std::string& text) { print(text); }

// A zero code gives no prefix, any other its number and a space: 5 gives "5 ".
std::string MIDIPatternSequence::readerPrefix(int code) { return code ? std::to_string(code) + " " : ""; }
