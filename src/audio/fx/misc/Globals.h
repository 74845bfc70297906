#pragma once
// The effect engine's process-wide globals.
//
// The render kernel writes them (sample rate when it is set, the piece length just before
// the effect slot runs); effects, the LFO and the filters read them at the moment of use.
// They are shared by every kernel in the process and unguarded: they must not change while
// an effect runs.

// Sample rate in Hz, truncated to an integer. 48000 at start.
extern int SAMPLE_RATE;
// Frames of the piece being processed. 4096 at start.
extern int SOUND_BUFFER_SIZE;
// Read by nothing; 4096.
extern int OSCIL_SIZE;
// Tiny random values the effect slot adds to its inputs against denormals; null while no
// kernel holds it (see acquireDenormalKillBuffer).
extern float* denormalkillbuf;

// The longest piece any kernel processes; engine buffers never hold fewer frames.
constexpr int kMaxPieceFrames = 4096;

// One shared denormal buffer lives while any kernel holds it: the first acquisition
// creates it (at least kMaxPieceFrames values, one rand() draw each) and sets
// `denormalkillbuf`; the last release frees it and sets the global to null.  [main]
float* acquireDenormalKillBuffer();
void releaseDenormalKillBuffer();
// Number of values in the current buffer (0 when none), and of its holders.
int denormalKillBufferFrames();
int denormalKillBufferHolders();

// Puts the globals back to their start values and empties the registry of named objects
// with its instance counter, for tests. Leaves the denormal buffer to its holders.
void resetEffectEngineGlobals();
