/*
 * Defines the engine's globals and the shared denormal buffer. Acquire, release and the two
 * queries all lock one mutex, so the holder count, the pointer and the frame count change
 * together. EngineScope only swaps the calling thread's two thread-locals.
 */
#include "audio/fx/misc/Globals.h"

#include "audio/fx/misc/BaseClass.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

[[gnu::tls_model("initial-exec")]] thread_local constinit int SAMPLE_RATE = 48000;
[[gnu::tls_model("initial-exec")]] thread_local constinit int SOUND_BUFFER_SIZE = 4096;
int OSCIL_SIZE = 4096;
float* denormalkillbuf = nullptr;

namespace {
int denormalHolders = 0;
int denormalFrames = 0;
std::mutex denormalMutex;
}  // namespace

// The thread's current values are saved before they are overwritten, so nested scopes unwind to
// the outer scope's rate and size.
EngineScope::EngineScope(int sampleRate, int blockFrames) : savedRate(SAMPLE_RATE), savedFrames(SOUND_BUFFER_SIZE) {
    SAMPLE_RATE = sampleRate;
    SOUND_BUFFER_SIZE = blockFrames;
}

EngineScope::~EngineScope() {
    SAMPLE_RATE = savedRate;
    SOUND_BUFFER_SIZE = savedFrames;
}

float* acquireDenormalKillBuffer() {
    std::lock_guard lock(denormalMutex);
    // The buffer is built for the first holder. Its size is the larger of the thread's block size
    // and kMaxPieceFrames, e.g. a SOUND_BUFFER_SIZE of 8192 gives 8192 frames.
    if (denormalHolders++ == 0 || !denormalkillbuf) {
        const int frames = std::max(SOUND_BUFFER_SIZE, kMaxPieceFrames);
        delete[] denormalkillbuf;
        denormalkillbuf = new float[frames];
        for (int i = 0; i < frames; ++i) {
            // rand() never exceeds a 32-bit INT_MAX, so r lies in [0, 1) and each value lies in
            // [-5e-17, 5e-17).
            const double r = std::rand() / 2147483648.0;
            denormalkillbuf[i] = static_cast<float>((static_cast<float>(r) - 0.5) * 1e-16);
        }
        denormalFrames = frames;
    }
    return denormalkillbuf;
}

void releaseDenormalKillBuffer() {
    std::lock_guard lock(denormalMutex);
    // A release without a holder is ignored, so the count never goes negative.
    if (denormalHolders <= 0) return;
    if (--denormalHolders == 0) {
        delete[] denormalkillbuf;
        denormalkillbuf = nullptr;
        denormalFrames = 0;
    }
}

int denormalKillBufferFrames() {
    std::lock_guard lock(denormalMutex);
    return denormalkillbuf ? denormalFrames : 0;
}

int denormalKillBufferHolders() {
    std::lock_guard lock(denormalMutex);
    return denormalHolders;
}

void resetEffectEngineGlobals() {
    SAMPLE_RATE = 48000;
    SOUND_BUFFER_SIZE = 4096;
    OSCIL_SIZE = 4096;
    BaseClass::resetRegistry();
}
