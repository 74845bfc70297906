#pragma once
// The handle and the pieces shared by the reader, the writer and the decoders.

#include "aiff/QAiff.h"

#include <cstdio>
#include <string>

struct AIFF_Decoder {
    uint32_t format;
    int (*construct)(AIFF_Handle*);
    size_t (*readLpcm)(AIFF_Handle*, void* buffer, size_t bytes);
    int (*readFloat32)(AIFF_Handle*, float* out, int count);
    int (*seek)(AIFF_Handle*, uint64_t frame);
    void (*destroy)(AIFF_Handle*);
};

struct AIFF_Handle {
    FILE* stream = nullptr;
    uint32_t flags = 0;
    int state = 0;
    int segmentSize = 0;
    int bitsPerSample = 0;
    int markerCount = 0;
    int channels = 0;
    double sampleRate = 0.0;
    uint64_t frameCount = 0;
    uint32_t markerIndex = 0;
    uint64_t formLength = 0;
    uint64_t soundLength = 0;
    uint64_t soundPosition = 0;
    uint64_t sampleBytes = 0;
    uint64_t commOffset = 0;
    uint64_t ssndOffset = 0;
    uint64_t markOffset = 0;
    uint32_t formType = 0;
    uint32_t audioFormat = 0;
    const AIFF_Decoder* decoder = nullptr;
    void* decoderData = nullptr;
    void* convBuffer = nullptr;
    uint64_t convBufferSize = 0;
    void* readBuffer = nullptr;
    uint64_t readBufferSize = 0;
    int shrinkCount = 0;
    // Bytes in the file when it is seekable and was opened for reading; kUnknownSize otherwise.
    uint64_t fileSize = 0;
};

constexpr uint64_t kUnknownSize = ~uint64_t(0);
// The largest value a 32-bit chunk size or frame count can hold.
constexpr uint64_t kMaxChunkSize = 0xFFFFFFFFu;

constexpr uint32_t AIFF_FORM = AIFF_ID("FORM");
constexpr uint32_t AIFF_AIFF = AIFF_ID("AIFF");
constexpr uint32_t AIFF_AIFC = AIFF_ID("AIFC");
constexpr uint32_t AIFF_FVER = AIFF_ID("FVER");
constexpr uint32_t AIFF_COMM = AIFF_ID("COMM");
constexpr uint32_t AIFF_SSND = AIFF_ID("SSND");
constexpr uint32_t AIFF_MARK = AIFF_ID("MARK");
constexpr uint32_t AIFF_INST = AIFF_ID("INST");
constexpr uint32_t AIFC_NONE = AIFF_ID("NONE");
constexpr uint32_t AIFC_TWOS = AIFF_ID("twos");
constexpr uint32_t AIFC_LPCM = AIFF_ID("lpcm");
constexpr uint32_t AIFC_SOWT = AIFF_ID("sowt");
constexpr uint32_t AIFC_FL32 = AIFF_ID("FL32");
constexpr uint32_t AIFC_FL32_LOWER = AIFF_ID("fl32");
constexpr uint32_t AIFC_ULAW = AIFF_ID("ULAW");
constexpr uint32_t AIFC_ULAW_LOWER = AIFF_ID("ulaw");
constexpr uint32_t AIFC_ALAW = AIFF_ID("ALAW");
constexpr uint32_t AIFC_ALAW_LOWER = AIFF_ID("alaw");
constexpr uint32_t AIFC_UNKNOWN = 0xFFFFFFFFu;
constexpr uint32_t AIFC_VERSION_1 = 0xA2805140u;

// Big-endian numbers in memory.
inline uint16_t readBE16(const unsigned char* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t readBE32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void writeBE16(unsigned char* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void writeBE32(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Stream helpers: whole reads and writes, 64-bit seeks, skipping by seek or by reading.
bool readExact(FILE* stream, void* out, size_t bytes);
bool writeExact(FILE* stream, const void* data, size_t bytes);
bool seekTo(FILE* stream, uint64_t offset);
bool seekBy(FILE* stream, int64_t offset);
// Skips `bytes`: a seek, or reading and discarding on a stream that cannot seek.
bool skipBytes(AIFF_Handle* handle, uint64_t bytes);

int find_iff_chunk(uint32_t id, AIFF_Handle* handle, uint32_t* size);
int PASCALInGetLength(FILE* stream);
char* PASCALInRead(FILE* stream, int* length);
int PASCALOutGetLength(const char* text);
int PASCALOutWrite(FILE* stream, const char* text);
const char* get_aifx_enc_name(uint32_t code);
const AIFF_Decoder* FindDecoder(uint32_t code);

// Reader pieces.
AIFF_Handle* AIFF_ReadOpen(const char* path, int flags);
void AIFF_ReadClose(AIFF_Handle* handle);
char* get_iff_attribute(AIFF_Handle* handle, uint32_t id);
int read_aifx_marker(AIFF_Handle* handle, int* id, uint64_t* position, char** name);
int Prepare(AIFF_Handle* handle);
void Unprepare(AIFF_Handle* handle);

// Writer pieces.
AIFF_Handle* AIFF_WriteOpen(const char* path, int flags);
int AIFF_WriteClose(AIFF_Handle* handle);
int set_iff_attribute(AIFF_Handle* handle, uint32_t id, const char* text);

// Records why an open failed, for AIFF_LastOpenError.
void setOpenError(std::string text);

// Releases the handle's buffers, the decoder's data, the stream and the handle.
void releaseHandle(AIFF_Handle* handle);
// Grows the decoders' read buffer to at least `bytes`; false when that fails.
bool growReadBuffer(AIFF_Handle* handle, uint64_t bytes);

// Decoders.
extern const AIFF_Decoder* const decoders[];
void lpcm_swap_samples(int segmentSize, int flags, const void* src, void* dst, size_t count);
void lpcm_dequant(int segmentSize, const void* samples, float* out, size_t count);
int32_t float32dec(uint32_t bits);
void float32_swap_samples(uint32_t* words, size_t count);
void float32_decode(int32_t* out, const uint32_t* words, size_t count);
int16_t ulawdec(uint8_t b);
int16_t alawdec(uint8_t b);
