/*
 * Checks six name tables for statuses, controllers, keys, patches, drums and meta events. Each
 * function returns a reference to one list of fixed length, and rows are read by position. Key
 * names put key 0 at C-2, so key 60 is C3, and the drum table reuses key names outside keys 35 to
 * 81.
 */
#include <gtest/gtest.h>

#include "midi/vocabulary/MIDINames.h"

namespace {

using Table = const std::vector<std::string>& (*)();

// Pairs a table function with the row count it must have.
struct TableCase {
    const char* name;
    Table table;
    size_t rows;
};

const TableCase tables[] = {
    {"status", MIDIStatusNames, 18}, {"controller", MIDIControllerNames, 128},
    {"key", MIDIKeyNames, 128},      {"patch", MIDIPatchNames, 128},
    {"drum", MIDIDrumNames, 128},    {"meta", MIDIMetaNames, 18},
};

}  // namespace

TEST(MIDINames, EveryTableHasItsRowCountAndNoEmptyRow) {
    for (const auto& c : tables) {
        SCOPED_TRACE(c.name);
        const auto& names = c.table();
        ASSERT_EQ(names.size(), c.rows);
        for (const auto& text : names) EXPECT_FALSE(text.empty());
        // Built once: every use sees the same list.
        EXPECT_EQ(&c.table(), &names);
    }
}

// Key names rise a semitone per row and the octave number every 12 rows, so row 12 is C-1 and row
// 24 is C0; controller rows 32 to 63 read LSB 0 to LSB 31, the row less 32.
TEST(MIDINames, RowsAtTheEndsAndAtIrregularPlaces) {
    struct Case {
        Table table;
        size_t row;
        const char* text;
    };
    const Case cases[] = {
        {MIDIKeyNames, 0, "C-2"},
        {MIDIKeyNames, 11, "B-2"},
        {MIDIKeyNames, 12, "C-1"},
        {MIDIKeyNames, 24, "C0"},
        {MIDIKeyNames, 37, "C#1"},
        {MIDIKeyNames, 60, "C3"},
        {MIDIKeyNames, 126, "F#8"},
        {MIDIKeyNames, 127, "G8"},
        {MIDIDrumNames, 0, "C-2"},
        {MIDIDrumNames, 34, "A#0"},
        {MIDIDrumNames, 35, "Acoustic Bass Drum"},
        {MIDIDrumNames, 42, "Closed Hi Hat"},
        {MIDIDrumNames, 44, "Pedal Hi-Hat"},
        {MIDIDrumNames, 81, "Open Triangle"},
        {MIDIDrumNames, 82, "A#4"},
        {MIDIDrumNames, 127, "G8"},
        {MIDIControllerNames, 0, "Bank Select"},
        {MIDIControllerNames, 3, "Controller No. 3"},
        {MIDIControllerNames, 6, "Data Entry (MSB)"},
        {MIDIControllerNames, 9, "Controller No. 9"},
        {MIDIControllerNames, 31, "Controller No. 31"},
        {MIDIControllerNames, 32, "Controller LSB 0"},
        {MIDIControllerNames, 63, "Controller LSB 31"},
        {MIDIControllerNames, 64, "Damper/Sustain Pedal"},
        {MIDIControllerNames, 66, "Sustenuto On/Off"},
        {MIDIControllerNames, 70, "Sound Controller 1"},
        {MIDIControllerNames, 79, "Sound Controller 10"},
        {MIDIControllerNames, 85, "Controller No. 85"},
        {MIDIControllerNames, 90, "Controller No. 90"},
        {MIDIControllerNames, 91, "Effect 1 Depth"},
        {MIDIControllerNames, 95, "Effect 5 Depth"},
        {MIDIControllerNames, 101, "RPN MSB"},
        {MIDIControllerNames, 102, "Controller No. 102"},
        {MIDIControllerNames, 119, "Controller No. 119"},
        {MIDIControllerNames, 120, "All Sound Off"},
        {MIDIControllerNames, 127, "Poly Mode"},
        {MIDIPatchNames, 0, "Acoustic Grand Piano"},
        {MIDIPatchNames, 31, "Guitar harmonics"},
        {MIDIPatchNames, 87, "Lead 8 (bass + lead)"},
        {MIDIPatchNames, 109, "Bag pipe"},
        {MIDIPatchNames, 127, "Gunshot"},
        {MIDIStatusNames, 0, "NOTE OFF"},
        {MIDIStatusNames, 10, "TUNE REQUEST"},
        {MIDIStatusNames, 11, "SYSTEM EXCLUSIVE"},
        {MIDIStatusNames, 17, "SYSTEM RESET"},
        {MIDIMetaNames, 0, "SEQUENCE NUMBER"},
        {MIDIMetaNames, 13, "TEMPO"},
        {MIDIMetaNames, 14, "SMTP OFFSET"},
        {MIDIMetaNames, 17, "SEQUENCER SPECIFIC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.table().at(c.row), c.text);
    }
}

// Keys 35 to 81 carry drum names that differ from the key names, and every other key falls back to
// its key name.
TEST(MIDINames, DrumTableNamesKeysOutsideThePercussionRange) {
    const auto& drums = MIDIDrumNames();
    const auto& keys = MIDIKeyNames();
    for (size_t k = 0; k < 128; ++k) {
        if (k >= 35 && k <= 81) EXPECT_NE(drums[k], keys[k]) << k;
        else EXPECT_EQ(drums[k], keys[k]) << k;
    }
}
