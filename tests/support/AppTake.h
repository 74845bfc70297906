#pragma once
// The take the app writes offline, as a test sees it from outside: 48 kHz stereo 32-bit
// float, written through a ring of four seconds, so that the file on disk lags the sound by
// what the ring holds.

#include <cstddef>

namespace AppTake {

inline constexpr std::size_t kRate = 48000;
inline constexpr std::size_t kFrameBytes = 2 * sizeof(float);
// The WAV header before the sound: RIFF, a float format chunk, fact and the data chunk's head.
inline constexpr std::size_t kHeaderBytes = 58;
inline constexpr std::size_t kRingSeconds = 4;
inline constexpr std::size_t kRingFrames = kRingSeconds * kRate;

}  // namespace AppTake
