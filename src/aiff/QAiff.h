#pragma once
// QAIFF: the effect library's reader and writer of AIFF and AIFF-C files.
//
// Plain functions on an opaque handle. A reading handle parses the header at open, then
// reports the format, texts, markers and instrument data, and delivers samples (the file's
// own integers in host order, left-justified 32-bit integers or floats) with seeking by
// frame. A writing handle accepts, in this order only: the format, the samples, then any
// number of marker chunks; text attributes go wherever the file stands. Sizes and the frame
// count are patched at the end.
//
// Results: 1 success, 0 nothing done (wrong state, not found, end of data), -1 misuse or
// an input/output failure. Nothing is printed. A handle is used by one thread at a time.
//
// Reading is lenient only where it is safe: a file whose chunks run past its end, whose
// COMM gives no channels, an unusable sample size or more frames than the file holds, or
// whose SSND offset lies past its chunk is refused at open; `AIFF_LastOpenError` says why.

#include <cstddef>
#include <cstdint>

#define AIFF_VERSION_TEXT "QAIFF 5.0"

enum : int {
    AIFF_FLAG_READ = 1,
    AIFF_FLAG_WRITE = 2,
    AIFF_FLAG_BIG_ENDIAN = 4,
    AIFF_FLAG_LITTLE_ENDIAN = 8,
    AIFF_FLAG_AIFC = 16,
    AIFF_FLAG_NOT_SEEKABLE = 32,
    AIFF_FLAG_FLOAT_TESTED = 0x08000000,
    AIFF_FLAG_FLOAT_NATIVE = 0x10000000,
    AIFF_FLAG_AT_SOUND_DATA = 0x20000000,
};

// Four-character codes in file byte order, compared as numbers.
constexpr uint32_t AIFF_ID(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

constexpr uint32_t AIFF_NAME = AIFF_ID("NAME");
constexpr uint32_t AIFF_AUTH = AIFF_ID("AUTH");
constexpr uint32_t AIFF_COPY = AIFF_ID("(c) ");
constexpr uint32_t AIFF_ANNO = AIFF_ID("ANNO");

struct AIFF_Handle;

struct AIFF_Loop {
    uint16_t playMode;
    uint64_t beginLoop;  // sample frame of the begin marker, 0 when it is missing
    uint64_t endLoop;
};

struct AIFF_Instrument {
    uint8_t baseNote;
    int8_t detune;
    uint8_t lowNote;
    uint8_t highNote;
    uint8_t lowVelocity;
    uint8_t highVelocity;
    int16_t gain;
    AIFF_Loop sustainLoop;
    AIFF_Loop releaseLoop;
};

// Opening and closing.
AIFF_Handle* AIFF_OpenFile(const char* path, int flags);
int AIFF_CloseFile(AIFF_Handle* handle);
// Why the last failed open on this thread failed (empty after a successful open).
const char* AIFF_LastOpenError();

// Reading.
int AIFF_GetAudioFormat(AIFF_Handle* handle, uint64_t* frames, int* channels, double* sampleRate, int* bitsPerSample,
                        int* segmentSize);
// A new text the caller releases with free(); null when absent.
char* AIFF_GetAttribute(AIFF_Handle* handle, uint32_t id);
// `name`, when given, receives a new text the caller releases with free().
int AIFF_ReadMarker(AIFF_Handle* handle, int* id, uint64_t* position, char** name);
int AIFF_GetInstrumentData(AIFF_Handle* handle, AIFF_Instrument* instrument);
// Bytes delivered, 0 at the end of the data or on failure.
size_t AIFF_ReadSamples(AIFF_Handle* handle, void* buffer, size_t bytes);
int AIFF_ReadSamplesFloat(AIFF_Handle* handle, float* buffer, int count);
int AIFF_ReadSamples32Bit(AIFF_Handle* handle, int32_t* samples, int count);
int AIFF_Seek(AIFF_Handle* handle, uint64_t frame);

// Writing.
int AIFF_SetAudioFormat(AIFF_Handle* handle, int channels, int bitsPerSample, double sampleRate);
int AIFF_StartWritingSamples(AIFF_Handle* handle);
int AIFF_WriteSamples(AIFF_Handle* handle, const void* samples, size_t bytes);
int AIFF_WriteSamples32Bit(AIFF_Handle* handle, const int32_t* samples, int count);
int AIFF_EndWritingSamples(AIFF_Handle* handle);
int AIFF_StartWritingMarkers(AIFF_Handle* handle);
int AIFF_WriteMarker(AIFF_Handle* handle, uint64_t position, const char* name);
int AIFF_EndWritingMarkers(AIFF_Handle* handle);
int AIFF_SetAttribute(AIFF_Handle* handle, uint32_t id, const char* text);
int AIFF_CloneAttributes(AIFF_Handle* handle, AIFF_Handle* source, int withMarkers);

// Number encodings of the file format, independent of the host's float format.
double ieee754_read_extended(const unsigned char bytes[10]);
void ieee754_write_extended(unsigned char bytes[10], double value);
float ieee754_read_single(uint32_t bits);
uint32_t ieee754_write_single(float value);
int ieee754_native();

// Writes the version and a report line to standard error and aborts.
[[noreturn]] void AIFFAssertionFailed(const char* file, int line);
