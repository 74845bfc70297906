#pragma once
// Display texts of the MIDI vocabulary: message kinds, controllers, keys, General MIDI
// programs and drum keys, meta-event kinds.
//
// Each table is built whole on its first use (safely from any thread: the first caller
// builds it, the others wait) and then lives, unchanged, for the rest of the process. A
// row is read by its position: 0-17 for the status and meta tables, 0-127 for the others;
// reading outside these is the caller's error. Nothing in the program reads the tables;
// the enumerations of MIDIEnums.h and the note names of NoteNames.h hold their own texts.

#include <string>
#include <vector>

// The 18 channel and system message kinds, "NOTE OFF" to "SYSTEM RESET".      [any]
const std::vector<std::string>& MIDIStatusNames();
// Controller number -> name; unnamed controllers read "Controller No. n", the LSB
// controllers 32-63 "Controller LSB n" (n = 0-31).                              [any]
const std::vector<std::string>& MIDIControllerNames();
// Key number -> key name with octave, "C-2" to "G8" (key 60 is "C3").          [any]
const std::vector<std::string>& MIDIKeyNames();
// Program number -> General MIDI instrument name.                               [any]
const std::vector<std::string>& MIDIPatchNames();
// Key number -> General MIDI percussion name at keys 35-81, the key name elsewhere. [any]
const std::vector<std::string>& MIDIDrumNames();
// The 18 meta-event kinds, "SEQUENCE NUMBER" to "SEQUENCER SPECIFIC", in the order of
// the first eighteen cases of `METATags`.                                        [any]
const std::vector<std::string>& MIDIMetaNames();
