#pragma once
// The chord catalogue: 103 chord types, each with a long name, a short name (the suffix
// after a root name in a chord symbol) and a rule, the chord's tones in semitones above
// its root (ascending from 0; values of 12 and more lie above the octave).
//
// The catalogue is read by row number through the static operations of `EnumMIDIChords`;
// a row outside 0-102 reads as empty. The cases name only the first chord types; from row
// 6 on the rows keep their own order (row 6 is the suspended second, `C7` has raw value 6
// but the dominant seventh is row 11). `NUMBEROFCHORDSINKEY` (14) is the number of rows,
// 0-13, from which the chord rules are made. Some rows repeat others' names or intervals;
// they are kept as they are. Constant data; every operation may run on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class EnumMIDIChords {
public:
    enum Case : int64_t {
        // clang-format off
        C8 = 0, C5 = 1, CM = 2, Cm = 3, Cd = 4, Ca = 5, C7 = 6, CM7 = 7, Cm7 = 8, CSus2 = 9, CSus4 = 10,
        C_5 = 11, C6 = 12, Cm6 = 13, NUMBEROFCHORDSINKEY = 14,
        // clang-format on
    };

    constexpr EnumMIDIChords(Case c) : value_(c) {}
    // The case for 0-14, nothing otherwise.
    static std::optional<EnumMIDIChords> init(int64_t rawValue);
    constexpr int64_t rawValue() const { return value_; }
    constexpr operator Case() const { return value_; }

    // "Major", "Minor 7th", ...; empty outside 0-102.
    static std::string getLongName(int64_t row);
    // "M", "m7", ...; empty outside 0-102.
    static std::string getShortName(int64_t row);
    // The row's intervals, e.g. 0, 4, 7; empty outside 0-102.
    static std::vector<int64_t> getRule(int64_t row);
    // The entries in order, each of 12 or more less 12 (once only), negative ones left out.
    static std::vector<int64_t> limitToOctave(const std::vector<int64_t>& array);

private:
    Case value_;
};
