/*
 * Builds the read-only name tables declared in MIDINames.h, each held in a function-local static
 * so that it is made once, on the first call. The status, patch and meta tables are literal lists;
 * the key table comes from keyNameFor, and the helpers below assemble the controller and drum
 * tables. In every table the position is the number looked up: key, program or controller, or, for
 * status and meta, a row index in the table's own order.
 */
#include "midi/vocabulary/MIDINames.h"

#include <utility>

#include "midi/vocabulary/NoteNames.h"

namespace {

using Names = std::vector<std::string>;

// Both ends are included, so keyNames(0, 34) gives 35 names, keys 0 to 34.
Names keyNames(int64_t from, int64_t to) {
    Names names;
    for (int64_t k = from; k <= to; ++k) names.push_back(keyNameFor(k));
    return names;
}

// Fills the table in layers, each later write overriding earlier ones: generic text for all 128,
// LSB text for 32-63, the named list, then the numbered sound and effect controllers; so 3 stays
// "Controller No. 3" and 40 reads "Controller LSB 8".
Names buildControllerNames() {
    // Sized to 128 first, so the indexed writes below land on existing entries.
    Names names(128);
    for (int n = 0; n < 128; ++n) names[n] = "Controller No. " + std::to_string(n);
    for (int n = 32; n < 64; ++n) names[n] = "Controller LSB " + std::to_string(n - 32);
    const std::pair<int, const char*> named[] = {
        {0, "Bank Select"},
        {1, "Modulation"},
        {2, "Breath Controller"},
        {4, "Foot Controller"},
        {5, "Portamento Time"},
        {6, "Data Entry (MSB)"},
        {7, "Volume"},
        {8, "Balance"},
        {10, "Pan"},
        {11, "Expression"},
        {12, "Effect Controller 1"},
        {13, "Effect Controller 2"},
        {16, "General Purpose 1"},
        {17, "General Purpose 2"},
        {18, "General Purpose 3"},
        {19, "General Purpose 4"},
        {64, "Damper/Sustain Pedal"},
        {65, "Portamento On/Off"},
        {66, "Sustenuto On/Off"},
        {67, "Soft Pedal On/Off"},
        {68, "Legato Switch"},
        {69, "Hold 2"},
        {80, "General Purpose 5"},
        {81, "General Purpose 6"},
        {82, "General Purpose 7"},
        {83, "General Purpose 8"},
        {84, "Portamento Control"},
        {96, "Data Increment"},
        {97, "Data Decrement"},
        {98, "NRPN LSB"},
        {99, "NRPN MSB"},
        {100, "RPN LSB"},
        {101, "RPN MSB"},
        {120, "All Sound Off"},
        {121, "Reset All Controllers"},
        {122, "Local On/Off"},
        {123, "All Notes Off"},
        {124, "Omni Mode Off"},
        {125, "Omni Mode On"},
        {126, "Mono Mode"},
        {127, "Poly Mode"},
    };
    // Every named number lies within 0-127, so each write stays inside the 128 entries.
    for (const auto& [n, text] : named) names[n] = text;
    // Writes 70-79: i = 1 lands on 70 as "Sound Controller 1", and i = 10 lands on 79.
    for (int i = 1; i <= 10; ++i) names[69 + i] = "Sound Controller " + std::to_string(i);
    // Writes 91-95, "Effect 1 Depth" to "Effect 5 Depth".
    for (int i = 1; i <= 5; ++i) names[90 + i] = "Effect " + std::to_string(i) + " Depth";
    return names;
}

// Assembles 35 key names, 47 percussion names and 46 key names, 128 in all, so each position
// equals its key number.
Names buildDrumNames() {
    static const char* const percussion[] = {
        "Acoustic Bass Drum", "Bass Drum 1",   "Side Stick",     "Acoustic Snare", "Hand Clap",      "Electric Snare",
        "Low Floor Tom",      "Closed Hi Hat", "High Floor Tom", "Pedal Hi-Hat",   "Low Tom",        "Open Hi-Hat",
        "Low-Mid Tom",        "Hi-Mid Tom",    "Crash Cymbal 1", "High Tom",       "Ride Cymbal 1",  "Chinese Cymbal",
        "Ride Bell",          "Tambourine",    "Splash Cymbal",  "Cowbell",        "Crash Cymbal 2", "Vibraslap",
        "Ride Cymbal 2",      "Hi Bongo",      "Low Bongo",      "Mute Hi Conga",  "Open Hi Conga",  "Low Conga",
        "High Timbale",       "Low Timbale",   "High Agogo",     "Low Agogo",      "Cabasa",         "Maracas",
        "Short Whistle",      "Long Whistle",  "Short Guiro",    "Long Guiro",     "Claves",         "Hi Wood Block",
        "Low Wood Block",     "Mute Cuica",    "Open Cuica",     "Mute Triangle",  "Open Triangle",
    };
    // Keys 0-34 have no percussion sound and keep their key names.
    Names names = keyNames(0, 34);
    // The 47 names take positions 35-81, with Acoustic Bass Drum at 35 and Open Triangle at 81.
    names.insert(names.end(), std::begin(percussion), std::end(percussion));
    // Resumes the key names at 82, so the table ends at 127.
    Names high = keyNames(82, 127);
    names.insert(names.end(), high.begin(), high.end());
    return names;
}

}  // namespace

const std::vector<std::string>& MIDIStatusNames() {
    // Positions are not status bytes and follow their own order: 7 is MIDI TIME CODE and 11 is
    // SYSTEM EXCLUSIVE.
    static const Names names = {
        "NOTE OFF",         "NOTE ON",          "POLYPHONIC PRESSURE", "CONTROL CHANGE",        "PROGRAM CHANGE",
        "CHANNEL PRESSURE", "PITCH BEND",       "MIDI TIME CODE",      "SONG POSITION POINTER", "SONG SELECT",
        "TUNE REQUEST",     "SYSTEM EXCLUSIVE", "TIMING CLOCK",        "START SEQUENCE",        "CONTINUE SEQUENCE",
        "STOP SEQUENCE",    "ACTIVE SENSING",   "SYSTEM RESET",
    };
    return names;
}

const std::vector<std::string>& MIDIControllerNames() {
    static const Names names = buildControllerNames();
    return names;
}

const std::vector<std::string>& MIDIKeyNames() {
    // 128 names, each at the position of its key number.
    static const Names names = keyNames(0, 127);
    return names;
}

const std::vector<std::string>& MIDIPatchNames() {
    // 32 rows of four give 128 names; position 0 is program 0, so a program number counted from 1
    // must be lowered by one before the lookup.
    static const Names names = {
        // clang-format off
        "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-tonk Piano",
        "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavi",
        "Celesta", "Glockenspiel", "Music Box", "Vibraphone",
        "Marimba", "Xylophone", "Tubular Bells", "Dulcimer",
        "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church Organ",
        "Reed Organ", "Accordion", "Harmonica", "Tango Accordion",
        "Acoustic Guitar (nylon)", "Acoustic Guitar (steel)", "Electric Guitar (jazz)", "Electric Guitar (clean)",
        "Electric Guitar (muted)", "Overdriven Guitar", "Distortion Guitar", "Guitar harmonics",
        "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)", "Fretless Bass",
        "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2",
        "Violin", "Viola", "Cello", "Contrabass",
        "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp", "Timpani",
        "String Ensemble 1", "String Ensemble 2", "SynthStrings 1", "SynthStrings 2",
        "Choir Aahs", "Voice Oohs", "Synth Voice", "Orchestra Hit",
        "Trumpet", "Trombone", "Tuba", "Muted Trumpet",
        "French Horn", "Brass Section", "SynthBrass 1", "SynthBrass 2",
        "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax",
        "Oboe", "English Horn", "Bassoon", "Clarinet",
        "Piccolo", "Flute", "Recorder", "Pan Flute",
        "Blown Bottle", "Shakuhachi", "Whistle", "Ocarina",
        "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)", "Lead 4 (chiff)",
        "Lead 5 (charang)", "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (bass + lead)",
        "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)", "Pad 4 (choir)",
        "Pad 5 (bowed)", "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)",
        "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)",
        "FX 5 (brightness)", "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)",
        "Sitar", "Banjo", "Shamisen", "Koto",
        "Kalimba", "Bag pipe", "Fiddle", "Shanai",
        "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock",
        "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal",
        "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet",
        "Telephone Ring", "Helicopter", "Applause", "Gunshot",
        // clang-format on
    };
    return names;
}

const std::vector<std::string>& MIDIDrumNames() {
    static const Names names = buildDrumNames();
    return names;
}

const std::vector<std::string>& MIDIMetaNames() {
    // Position 12 is END OF TRACK and 13 is TEMPO; the index is a position in this list, not a
    // meta-event byte.
    static const Names names = {
        "SEQUENCE NUMBER", "TEXT",      "COPYRIGHT",    "TRACK NAME",     "INSTRUMENT NAME", "LYRICS",
        "MARKER",          "CUE POINT", "PROGRAM NAME", "DEVICE NAME",    "CHANNEL PREFIX",  "MIDI PORT",
        "END OF TRACK",    "TEMPO",     "SMTP OFFSET",  "TIME SIGNATURE", "KEY SIGNATURE",   "SEQUENCER SPECIFIC",
    };
    return names;
}
