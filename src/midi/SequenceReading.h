#pragma once
// Reads a sequence's platform events into its node tree.

#include "midi/MIDISequence.h"

template <class S>
void readSequenceNodes(S& sequence) {
    if constexpr (requires { sequence.musicSequenceToSequenceNode(); }) sequence.musicSequenceToSequenceNode();
}
