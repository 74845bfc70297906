/*
 * Builds note names and note tables for the 128 MIDI keys. `keyNameFor` joins a pitch-class name
 * to the octave key div 12 - 2, and the `NoteNames` constructor fills its table from it once.
 * Every black-key test, including `MIDINote::isSharp`, only looks for '#' in a name. `MIDINotes`
 * numbers its octaves the same way, while `MIDIOctave` gives each of its twelve notes octave 2.
 * `noteNames()` and `sharedInstance()` build their object on the first call and return that same
 * object on every later call.
 */
#include "midi/vocabulary/NoteNames.h"

namespace {

const char* const pitchClassNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

}  // namespace

// Example: key 61 gives 61 mod 12 = 1, which is "C#", and 61 div 12 - 2 = 3, so the name is "C#3".
std::string keyNameFor(int64_t key) { return pitchClassNames[key % 12] + std::to_string(key / 12 - 2); }

std::optional<EnumMIDINotes> EnumMIDINotes::init(int64_t rawValue) {
    if (rawValue < 0 || rawValue > 11) return std::nullopt;
    return EnumMIDINotes(static_cast<Case>(rawValue));
}

std::string EnumMIDINotes::getName(int64_t rawValue) {
    if (rawValue < 0 || rawValue > 11) return "";
    return pitchClassNames[rawValue];
}

bool EnumMIDINotes::isBlackKey(const std::string& name) { return name.find('#') != std::string::npos; }

NoteNames::NoteNames() {
    values.reserve(128);
    // Entry k is the name of key k, so `getKeyNumber` can answer with the index of the matching
    // entry.
    for (int64_t k = 0; k < 128; ++k) values.push_back(keyNameFor(k));
}

int64_t NoteNames::getKeyNumber(const std::string& key) const {
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] == key) return static_cast<int64_t>(i);
    return -1;
}

bool NoteNames::isBlackKey(int64_t key) const {
    // The size check also covers a caller that replaced `values` with fewer than 128 names.
    if (key < 0 || key > 127 || key >= static_cast<int64_t>(values.size())) return false;
    return EnumMIDINotes::isBlackKey(values[key]);
}

const std::shared_ptr<NoteNames>& noteNames() {
    static const std::shared_ptr<NoteNames> shared = std::make_shared<NoteNames>();
    return shared;
}

bool MIDINote::isSharp() const { return EnumMIDINotes::isBlackKey(name); }

void MIDINote::transpose(int64_t value) {
    if (value >= 128 || value <= -128) return;
    // With `index` in 0-127 and `value` within ±127, the sum lies in -127..254, so one add or
    // subtract of 128 brings it back into range. Example: 120 + 10 = 130 wraps to 2, giving
    // noteIndex 2, octaveIndex 0 and name "D".
    index = index + value;
    if (index < 0) index += 128;
    else if (index >= 128) index -= 128;
    noteIndex = index % 12;
    octaveIndex = index / 12;
    name = EnumMIDINotes::getName(noteIndex);
}

MIDIOctave::MIDIOctave() {
    notes.reserve(12);
    for (int64_t i = 0; i < 12; ++i) {
        auto note = std::make_shared<MIDINote>();
        notes.push_back(note);
        note->index = i;
        note->name = EnumMIDINotes::getName(i);
        note->octaveIndex = 2;
        note->noteIndex = i;
    }
}

MIDINotes::MIDINotes() {
    notes.reserve(128);
    // Starts one below -2 because the first pass (i = 0) increments it at once. For example, i =
    // 13 gets octave -1 and pitch class 1, named "C#-1".
    int64_t octave = -3;
    int64_t pitchClass = 0;
    for (int64_t i = 0; i < 128; ++i) {
        auto note = std::make_shared<MIDINote>();
        notes.push_back(note);
        note->index = i;
        if (i % 12 == 0) {
            ++octave;
            pitchClass = 0;
        }
        note->octaveIndex = octave;
        note->noteIndex = pitchClass++;
        note->name = EnumMIDINotes::getName(note->noteIndex) + std::to_string(octave);
    }
}

const std::shared_ptr<MIDINotes>& MIDINotes::sharedInstance() {
    static const std::shared_ptr<MIDINotes> shared = std::make_shared<MIDINotes>();
    return shared;
}
