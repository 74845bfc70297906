#pragma once
// Note names and note tables.
//
// Key k (0-127) is named by its pitch class k mod 12 ("C", "C#", ... "B"; sharps only)
// followed directly by its octave k div 12 - 2: key 0 is "C-2", key 60 "C3", key 127 "G8".
//
// `EnumMIDINotes` names the twelve pitch classes; the chord rules build their chord names
// from it. `NoteNames` holds the 128 key names with a name -> key lookup, `noteNames()` one
// shared instance. `MIDINote` is one note that can be transposed, `MIDIOctave` the twelve
// notes of the lowest octave, `MIDINotes` the 128 notes of the key range with a shared
// instance. The shared instances are made on first use (safely from any thread) and kept
// for the rest of the process; otherwise an object belongs to one thread at a time.
// The note records are plain mutable data: only `transpose(value:)` and the table
// initialisers keep their fields consistent.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The name of key `key` (0-127) by the rule above.
std::string keyNameFor(int64_t key);

class EnumMIDINotes {
public:
    enum Case : int64_t { C = 0, C_ = 1, D = 2, D_ = 3, E = 4, F = 5, F_ = 6, G = 7, G_ = 8, A = 9, A_ = 10, B = 11 };

    constexpr EnumMIDINotes(Case c) : value_(c) {}
    // `init(rawValue:)`: the case for 0-11, nothing for any other integer.
    static std::optional<EnumMIDINotes> init(int64_t rawValue);
    constexpr int64_t rawValue() const { return value_; }
    constexpr operator Case() const { return value_; }

    // The pitch-class name of `rawValue` ("C" ... "B"); the empty text outside 0-11.
    static std::string getName(int64_t rawValue);
    // Yes when `name` contains "#".
    static bool isBlackKey(const std::string& name);

private:
    Case value_;
};

class NoteNames {
public:
    NoteNames();
    virtual ~NoteNames() = default;

    // The position of the first entry equal to `key` (exact, case-sensitive); -1 if none.
    virtual int64_t getKeyNumber(const std::string& key) const;
    // No outside 0-127; otherwise yes when that key's name contains "#".
    virtual bool isBlackKey(int64_t key) const;

    // Name of each key number; a caller that replaces it supplies 128 names.
    std::vector<std::string> values;
};

// The shared key-name table.                                                    [any]
const std::shared_ptr<NoteNames>& noteNames();

class MIDINote {
public:
    MIDINote() = default;
    virtual ~MIDINote() = default;

    // Yes when `name` contains "#".
    virtual bool isSharp() const;
    // Moves the note by `value` semitones, wrapping once around the 128 keys; sets
    // `noteIndex`, `octaveIndex` (index div 12, 0-10) and `name` (pitch class only).
    // A `value` of magnitude 128 or more changes nothing.
    virtual void transpose(int64_t value);

    int64_t index = -1;        // key number 0-127
    int64_t octaveIndex = -3;  // octave number, as numbered by whoever set it last
    int64_t noteIndex = 0;     // pitch class 0-11
    std::string name = "C";
};
using MIDINotePtr = std::shared_ptr<MIDINote>;

// The twelve notes of keys 0-11, named by pitch class alone, each with octave number 2.
class MIDIOctave {
public:
    MIDIOctave();
    virtual ~MIDIOctave() = default;

    std::vector<MIDINotePtr> notes;
};

// The 128 notes of the key range: note i has `noteIndex` i mod 12, `octaveIndex`
// i div 12 - 2 and the key name of key i.
class MIDINotes {
public:
    MIDINotes();
    virtual ~MIDINotes() = default;

    // The shared note table.                                                    [any]
    static const std::shared_ptr<MIDINotes>& sharedInstance();

    std::vector<MIDINotePtr> notes;
};
