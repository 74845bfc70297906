#pragma once
// The effect engine's process-wide globals.
//
// The sample rate and block size belong to the calling thread: a render kernel sets its
// own (EngineScope) around every call into its effect, so kernels rendering on different
// threads never see each other's values. Effects, the LFO and the filters read them at
// the moment of use; a thread that sets neither sees the start values.
//
// They live in the threads' static TLS block (the initial-exec model), which every thread
// is given whole when it starts, even where the plug-in carrying this engine is a library
// loaded at run time: there the default model would have the thread's first touch
// allocate the library's block, and that first touch is a render thread's first block.
//
// What it costs: a library loaded at run time draws them from the C library's small static
// reserve, shared by every such library in the process (512 bytes on glibc, unless the
// glibc.rtld.optional_static_tls tunable says otherwise); a load that finds it spent fails
// ("cannot allocate memory in static TLS block"). So they stay two ints. Any thread-local
// of the plug-in's own that the render road touches takes the same model; one that only
// other threads touch needs none, nor does one of the platform's libraries, which a host
// loads as it starts.

// Sample rate in Hz, truncated to an integer. 48000 at start.
[[gnu::tls_model("initial-exec")]] extern thread_local constinit int SAMPLE_RATE;
// Frames of the piece being processed. 4096 at start.
[[gnu::tls_model("initial-exec")]] extern thread_local constinit int SOUND_BUFFER_SIZE;
// Read by nothing; 4096.
extern int OSCIL_SIZE;
// Tiny random values the effect slot adds to its inputs against denormals; null while no
// kernel holds it (see acquireDenormalKillBuffer).
extern float* denormalkillbuf;

// The longest piece any kernel processes; engine buffers never hold fewer frames.
constexpr int kMaxPieceFrames = 4096;

// The calling thread's rate and block size while an instance lives; the previous values
// come back when it ends.
class EngineScope {
public:
    EngineScope(int sampleRate, int blockFrames);
    ~EngineScope();
    EngineScope(const EngineScope&) = delete;
    EngineScope& operator=(const EngineScope&) = delete;

private:
    int savedRate;
    int savedFrames;
};

// One shared denormal buffer lives while any kernel holds it: the first acquisition
// creates it (at least kMaxPieceFrames values, one rand() draw each) and sets
// `denormalkillbuf`; the last release frees it and sets the global to null. Both
// are serialised with each other, from whatever thread a kernel is made or destroyed.
float* acquireDenormalKillBuffer();
void releaseDenormalKillBuffer();
// Number of values in the current buffer (0 when none), and of its holders.
int denormalKillBufferFrames();
int denormalKillBufferHolders();

// Puts the calling thread's rate and block size back to their start values and empties the registry of named objects
// with its instance counter, for tests. Leaves the denormal buffer to its holders.
void resetEffectEngineGlobals();
