#pragma once
// Block length shared by the effects and the block filters.
//
// Buffers made at construction hold kMaxBlockFrames frames, the kernel's block limit, not the
// SOUND_BUFFER_SIZE of that moment: the kernel later raises SOUND_BUFFER_SIZE to the length of
// each block, and a buffer made while it was small must not be overrun. A `process` call runs
// over blockFrames() samples, which never exceeds what those buffers hold.

#include "audio/fx/misc/Globals.h"

constexpr int kMaxBlockFrames = kMaxPieceFrames;

// [render] Samples per process call: SOUND_BUFFER_SIZE, kept within 0..kMaxBlockFrames.
inline int blockFrames() {
    const int n = SOUND_BUFFER_SIZE;
    if (n < 0) return 0;
    return n > kMaxBlockFrames ? kMaxBlockFrames : n;
}
