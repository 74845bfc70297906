/*
 * Checks the note-name tables: exact-name lookup of key numbers, black-key tests, the pitch-class
 * enum, single notes that transpose with wraparound, and the shared 128-note table. noteNames()
 * and MIDINotes::sharedInstance() each return the same pointer on every call, and their tables
 * must match MIDIKeyNames() entry for entry. Octave numbers in the shared table put key 0 at C-2
 * and key 60 at C3, since 60 / 12 - 2 = 3.
 */
#include <gtest/gtest.h>

#include "midi/vocabulary/MIDINames.h"
#include "midi/vocabulary/NoteNames.h"

TEST(NoteNames, KeyNumberOfExactNamesOnly) {
    struct Case {
        const char* key;
        int64_t number;
    };
    // Only names spelled exactly as in the table map to a key. Lowercase, H, flats, a trailing
    // space, the empty string and G#8 (which would be key 128) all give -1. G8 is 127 because 127
    // / 12 - 2 = 8 and 127 % 12 = 7, the G.
    const Case cases[] = {
        {"C3", 60}, {"C-2", 0},  {"B-2", 11}, {"C#1", 37}, {"G8", 127}, {"c3", -1},
        {"H3", -1}, {"Db3", -1}, {"", -1},    {"G#8", -1}, {"C3 ", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(noteNames()->getKeyNumber(c.key), c.number) << '"' << c.key << '"';
}

TEST(NoteNames, BlackKeysInsideTheKeyRangeOnly) {
    struct Case {
        int64_t key;
        bool black;
    };
    // 61 % 12 = 1 and 126 % 12 = 6 fall on sharps. Keys outside 0–127 are never black, so -1 and
    // 128 give false rather than wrapping.
    const Case cases[] = {{61, true}, {1, true}, {126, true}, {60, false}, {127, false}, {-1, false}, {128, false}};
    for (const auto& c : cases) EXPECT_EQ(noteNames()->isBlackKey(c.key), c.black) << c.key;
}

TEST(NoteNames, SharedTablesAgreeWithTheKeyNameTable) {
    const auto& values = noteNames()->values;
    const auto& notes = MIDINotes::sharedInstance()->notes;
    ASSERT_EQ(values.size(), 128u);
    ASSERT_EQ(notes.size(), 128u);
    EXPECT_EQ(values, MIDIKeyNames());
    for (size_t i = 0; i < 128; ++i) {
        EXPECT_EQ(notes[i]->name, values[i]);
        EXPECT_EQ(notes[i]->index, int64_t(i));
    }
    EXPECT_EQ(noteNames().get(), noteNames().get());
    EXPECT_EQ(MIDINotes::sharedInstance().get(), MIDINotes::sharedInstance().get());
}

TEST(EnumMIDINotes, NamesAndCases) {
    EXPECT_EQ(EnumMIDINotes::getName(0), "C");
    EXPECT_EQ(EnumMIDINotes::getName(1), "C#");
    EXPECT_EQ(EnumMIDINotes::getName(10), "A#");
    EXPECT_EQ(EnumMIDINotes::getName(11), "B");
    // Pitch-class indices outside 0–11 give an empty name. isBlackKey knows only sharp spellings,
    // so Bb is not black.
    EXPECT_EQ(EnumMIDINotes::getName(12), "");
    EXPECT_EQ(EnumMIDINotes::getName(-1), "");
    EXPECT_TRUE(EnumMIDINotes::isBlackKey("A#"));
    EXPECT_FALSE(EnumMIDINotes::isBlackKey("Bb"));
    EXPECT_EQ(EnumMIDINotes::init(6), EnumMIDINotes(EnumMIDINotes::F_));
    EXPECT_EQ(EnumMIDINotes::init(11), EnumMIDINotes(EnumMIDINotes::B));
    EXPECT_FALSE(EnumMIDINotes::init(12));
    EXPECT_FALSE(EnumMIDINotes::init(-1));
}

TEST(MIDINote, TransposeWrapsOnceAroundTheKeys) {
    MIDINote fresh;
    // A default note sits at index -1 with octave -3, yet it already names C.
    EXPECT_EQ(fresh.index, -1);
    EXPECT_EQ(fresh.octaveIndex, -3);
    EXPECT_EQ(fresh.noteIndex, 0);
    EXPECT_EQ(fresh.name, "C");
    EXPECT_FALSE(fresh.isSharp());

    struct Case {
        const char* name;
        int64_t from;
        int64_t by;
        int64_t index, noteIndex, octaveIndex;
        const char* noteName;
    };
    // Transpose wraps by 128 once. It then sets noteIndex to index % 12 and octaveIndex to index /
    // 12 with no -2 shift, and the name becomes the bare pitch class. Example: 60 + 100 = 160,
    // minus 128 is 32, giving noteIndex 8 (G#) and octave 2. Likewise 60 - 70 = -10, plus 128 is
    // 118, giving noteIndex 10 and octave 9.
    const Case cases[] = {
        {"octave up", 60, 12, 72, 0, 6, "C"},       {"wraps above", 60, 100, 32, 8, 2, "G#"},
        {"wraps below", 60, -70, 118, 10, 9, "A#"}, {"fresh note by 0", -1, 0, 127, 7, 10, "G"},
        {"to the top", 0, 127, 127, 7, 10, "G"},    {"to the bottom", 127, -127, 0, 0, 0, "C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MIDINote note;
        note.index = c.from;
        note.transpose(c.by);
        EXPECT_EQ(note.index, c.index);
        EXPECT_EQ(note.noteIndex, c.noteIndex);
        EXPECT_EQ(note.octaveIndex, c.octaveIndex);
        EXPECT_EQ(note.name, c.noteName);
        EXPECT_EQ(note.isSharp(), std::string(c.noteName).find('#') != std::string::npos);
    }
}

TEST(MIDINote, TransposeByAFullRangeOrMoreChangesNothing) {
    // Shifts of 128 or more either way leave index, octave, noteIndex and even the octave-suffixed
    // name untouched, unlike the wrapping cases.
    for (int64_t by : {128, -128, 1000, -1000}) {
        MIDINote note;
        note.index = 60;
        note.octaveIndex = 3;
        note.name = std::string("C3");
        note.transpose(by);
        EXPECT_EQ(note.index, 60) << by;
        EXPECT_EQ(note.octaveIndex, 3) << by;
        EXPECT_EQ(note.noteIndex, 0) << by;
        EXPECT_EQ(note.name, "C3") << by;
    }
}

TEST(MIDIOctave, TwelveNotesOfTheLowestKeysWithOctaveTwo) {
    MIDIOctave octave;
    ASSERT_EQ(octave.notes.size(), 12u);
    for (int64_t i = 0; i < 12; ++i) {
        EXPECT_EQ(octave.notes[i]->index, i);
        EXPECT_EQ(octave.notes[i]->noteIndex, i);
        // A standalone octave holds keys 0–11 with octave 2, not the -2 that the shared table
        // gives the same keys.
        EXPECT_EQ(octave.notes[i]->octaveIndex, 2);
    }
    EXPECT_EQ(octave.notes[1]->name, "C#");
    EXPECT_EQ(octave.notes[11]->name, "B");
}

TEST(MIDINotes, NotesCarryPitchClassAndOctave) {
    const auto& notes = MIDINotes::sharedInstance()->notes;
    struct Case {
        size_t i;
        const char* name;
        int64_t noteIndex, octaveIndex;
    };
    // Here octaves do carry the -2 shift: key 13 gives 13 / 12 - 2 = -1 with pitch class 1, so it
    // is named C#-1.
    const Case cases[] = {
        {0, "C-2", 0, -2},
        {13, "C#-1", 1, -1},
        {60, "C3", 0, 3},
        {127, "G8", 7, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(notes[c.i]->name, c.name);
        EXPECT_EQ(notes[c.i]->noteIndex, c.noteIndex);
        EXPECT_EQ(notes[c.i]->octaveIndex, c.octaveIndex);
    }
}
