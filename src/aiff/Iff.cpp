// The IFF layer: stream helpers, chunk search, counted strings, the 80-bit extended float,
// the compression names and the handle's open and close entry points.

#include "aiff/QAiffPrivate.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

#include "foundation/FatalError.h"

// Provides the IFF plumbing the AIFF reader and writer build on: exact-size reads and writes,
// 64-bit seeks, chunk lookup on seekable and non-seekable streams, padded counted strings and the
// 80-bit extended float. It also maps compression codes to display names and decoders, keeps the
// last open error per thread, and sends open and close to the read or write side according to the
// handle flags. releaseHandle frees every buffer a handle owns along with its stream, and
// growReadBuffer is the scratch allocator shared by the decoders.
bool readExact(FILE* stream, void* out, size_t bytes) {
    // A zero-byte request succeeds without touching the stream.
    return bytes == 0 || std::fread(out, 1, bytes, stream) == bytes;
}

bool writeExact(FILE* stream, const void* data, size_t bytes) {
    return bytes == 0 || std::fwrite(data, 1, bytes, stream) == bytes;
}

bool seekTo(FILE* stream, uint64_t offset) {
    // Offsets that do not fit a signed 64-bit value are refused rather than wrapped.
    if (offset > uint64_t(INT64_MAX)) return false;
    return fseeko(stream, off_t(offset), SEEK_SET) == 0;
}

bool seekBy(FILE* stream, int64_t offset) { return fseeko(stream, off_t(offset), SEEK_CUR) == 0; }

bool skipBytes(AIFF_Handle* handle, uint64_t bytes) {
    // Seekable streams jump ahead; other streams are read and discarded in 4096-byte pieces, so
    // 10000 bytes take 4096, 4096 and then 1808.
    if (!(handle->flags & AIFF_FLAG_NOT_SEEKABLE)) {
        if (bytes > uint64_t(INT64_MAX)) return false;
        return seekBy(handle->stream, int64_t(bytes));
    }
    unsigned char scratch[4096];
    while (bytes > 0) {
        size_t piece = bytes < sizeof scratch ? size_t(bytes) : sizeof scratch;
        if (!readExact(handle->stream, scratch, piece)) return false;
        bytes -= piece;
    }
    return true;
}

int find_iff_chunk(uint32_t id, AIFF_Handle* handle, uint32_t* size) {
    if (!(handle->flags & AIFF_FLAG_NOT_SEEKABLE)) {
        // Seekable streams restart after the 12-byte FORM header on every call, so chunks can be
        // found in any order.
        if (!seekTo(handle->stream, 12)) return 0;
    } else if (handle->flags & AIFF_FLAG_AT_SOUND_DATA) {
        if (id != AIFF_SSND) return 0;
        handle->flags &= ~uint32_t(AIFF_FLAG_AT_SOUND_DATA);
        *size = uint32_t(handle->soundLength);
        return 1;
    }
    for (;;) {
        unsigned char header[8];
        if (!readExact(handle->stream, header, 8)) return 0;
        uint32_t found = readBE32(header);
        uint32_t length = readBE32(header + 4);
        // A match leaves the stream just after the 8-byte header, at the start of the chunk body.
        if (found == id) {
            *size = length;
            return 1;
        }
        // Chunk bodies are padded to even length, so a 7-byte chunk skips 8.
        uint64_t skip = uint64_t(length) + (length & 1);
        // On a non-seekable stream the search ends at SSND with its header already consumed and
        // its length saved for the next SSND request.
        if ((handle->flags & AIFF_FLAG_NOT_SEEKABLE) && found == AIFF_SSND) {
            // Nothing after the sample data can be reached without losing it.
            handle->flags |= AIFF_FLAG_AT_SOUND_DATA;
            handle->soundLength = length;
            return 0;
        }
        if (!skipBytes(handle, skip)) return 0;
    }
}

int PASCALInGetLength(FILE* stream) {
    int n = std::fgetc(stream);
    if (n == EOF) return -1;
    // Returns the bytes after the count byte: the text plus a pad byte when the count is even, so
    // 4 gives 5 and 5 gives 5. It returns -1 at end of file.
    return n + ((n & 1) == 0 ? 1 : 0);
}

// Returns a malloc'd NUL-terminated string for the caller to free. length receives the bytes
// consumed including the count byte, for example 6 for a 4-character text with its pad. On failure
// length is -1 at end of file, 1 when allocation fails, or the bytes read plus one after a short
// read.
char* PASCALInRead(FILE* stream, int* length) {
    int n = std::fgetc(stream);
    if (n == EOF) {
        *length = -1;
        return nullptr;
    }
    char* text = static_cast<char*>(std::malloc(size_t(n) + 1));
    if (!text) {
        *length = 1;
        return nullptr;
    }
    size_t got = std::fread(text, 1, size_t(n), stream);
    if (got != size_t(n)) {
        std::free(text);
        *length = int(got) + 1;
        return nullptr;
    }
    text[n] = '\0';
    int consumed = n + 1;
    // The pad byte is counted only when it could actually be read.
    if ((n & 1) == 0 && std::fgetc(stream) != EOF) ++consumed;
    *length = consumed;
    return text;
}

int PASCALOutGetLength(const char* text) {
    size_t n = std::strlen(text);
    if (n > 255) n = 255;
    // Texts are capped at 255 characters. The total includes the count byte and a pad byte when
    // the count is even, so "ab" gives 4 and "abc" also gives 4.
    return int(n) + 1 + ((n & 1) == 0 ? 1 : 0);
}

int PASCALOutWrite(FILE* stream, const char* text) {
    size_t n = std::strlen(text);
    if (n > 255) n = 255;
    if (std::fputc(int(n), stream) == EOF) return -1;
    size_t written = std::fwrite(text, 1, n, stream);
    int total = int(written) + 1;
    // The pad is written only after the full text. The result counts the bytes written, or is -1
    // when even the count byte failed.
    if (written == n && (n & 1) == 0 && std::fputc(0, stream) != EOF) ++total;
    return total;
}

double ieee754_read_extended(const unsigned char bytes[10]) {
    int e = ((bytes[0] & 0x7F) << 8) | bytes[1];
    uint32_t hi = readBE32(bytes + 2);
    uint32_t lo = readBE32(bytes + 6);
    bool negative = (bytes[0] & 0x80) != 0;
    double value;
    if (e == 0 && hi == 0 && lo == 0) {
        value = 0.0;
    } else if (e == 0x7FFF) {
        value = HUGE_VAL;
    } else {
        // A 15-bit biased exponent is followed by a 64-bit mantissa with an explicit integer bit,
        // so value = hi × 2^(e−16414) + lo × 2^(e−16446); e 16383 with hi 0x80000000 gives 1.0.
        // Exponent 0x7FFF reads as HUGE_VAL.
        value = std::ldexp(double(hi), e - 16414) + std::ldexp(double(lo), e - 16446);
    }
    return negative ? -value : value;
}

void ieee754_write_extended(unsigned char bytes[10], double value) {
    std::memset(bytes, 0, 10);
    if (value == 0.0) return;
    int sign = std::signbit(value) ? 0x80 : 0;
    int stored;
    uint32_t hi;
    uint32_t lo;
    if (std::isnan(value)) {
        stored = 0x7FFF;
        hi = 0xC0000000u;
        lo = 0;
    } else if (std::isinf(value)) {
        stored = 0x7FFF;
        hi = 0x80000000u;
        lo = 0;
    } else {
        int e;
        // frexp gives m in [0.5, 1), so the top mantissa bit lands at bit 31 of hi and the stored
        // exponent is e + 16382; 1.0 gives hi 0x80000000 and 16383.
        double m = std::frexp(std::fabs(value), &e);
        double top = std::ldexp(m, 32);
        double hiValue = std::floor(top);
        hi = uint32_t(hiValue);
        lo = uint32_t(std::floor(std::ldexp(top - hiValue, 32)));
        if (e < -16382) {
            // Denormal: shift the mantissa right across both words.
            int shift = -16382 - e;
            uint64_t mantissa = uint64_t(hi) << 32 | lo;
            mantissa = shift >= 64 ? 0 : mantissa >> shift;
            hi = uint32_t(mantissa >> 32);
            lo = uint32_t(mantissa);
            e = -16382;
        }
        stored = e + 16382;
    }
    bytes[0] = uint8_t(sign | (stored >> 8));
    bytes[1] = uint8_t(stored & 0xFF);
    writeBE32(bytes + 2, hi);
    writeBE32(bytes + 6, lo);
}

namespace {

struct EncodingName {
    uint32_t code;
    const char* name;
};

// Maps each compression code to a display name; the two big-endian integer codes share one name.
const EncodingName encNames[] = {
    {AIFC_NONE, "Signed integer (big-endian) linear PCM"},
    {AIFC_TWOS, "Signed integer (big-endian) linear PCM"},
    {AIFC_SOWT, "Signed integer (little-endian) linear PCM"},
    {AIFC_FL32, "Signed IEEE-754 single precision (big-endian) floating point PCM"},
    {AIFC_ULAW, "Signed 8-bit mu-Law floating point PCM"},
    {AIFC_ALAW, "Signed 8-bit A-Law floating point PCM"},
};

// thread_local, so AIFF_LastOpenError in each thread reports that thread's own last failure.
thread_local std::string openError;

}  // namespace

const char* get_aifx_enc_name(uint32_t code) {
    for (const auto& entry : encNames)
        if (entry.code == code) return entry.name;
    return nullptr;
}

const AIFF_Decoder* FindDecoder(uint32_t code) {
    for (int i = 0; decoders[i]; ++i)
        if (decoders[i]->format == code) return decoders[i];
    return nullptr;
}

void setOpenError(std::string text) { openError = std::move(text); }

const char* AIFF_LastOpenError() { return openError.c_str(); }

AIFF_Handle* AIFF_OpenFile(const char* path, int flags) {
    // READ is checked first, so flags with both bits set open for reading; flags with neither bit
    // give null.
    if (flags & AIFF_FLAG_READ) return AIFF_ReadOpen(path, flags);
    if (flags & AIFF_FLAG_WRITE) return AIFF_WriteOpen(path, flags);
    return nullptr;
}

int AIFF_CloseFile(AIFF_Handle* handle) {
    if (!handle) return -1;
    // Read handles always report 1; write handles pass on the result of AIFF_WriteClose.
    if (handle->flags & AIFF_FLAG_READ) {
        AIFF_ReadClose(handle);
        return 1;
    }
    if (handle->flags & AIFF_FLAG_WRITE) return AIFF_WriteClose(handle);
    return -1;
}

void releaseHandle(AIFF_Handle* handle) {
    // The decoder's destroy runs first, and only when state is 1. g711_delete leaves decoderData
    // null, so the free that follows has nothing left to release.
    if (handle->decoder && handle->state == 1 && handle->decoder->destroy) handle->decoder->destroy(handle);
    std::free(handle->decoderData);
    std::free(handle->convBuffer);
    std::free(handle->readBuffer);
    if (handle->stream) std::fclose(handle->stream);
    delete handle;
}

bool growReadBuffer(AIFF_Handle* handle, uint64_t bytes) {
    // The buffer only grows: an existing one that is large enough is kept, and its contents are
    // not carried over when it grows.
    if (handle->readBuffer && handle->readBufferSize >= bytes) return true;
    std::free(handle->readBuffer);
    // On failure the buffer is null and the size 0, so the next call allocates again.
    handle->readBuffer = bytes > SIZE_MAX ? nullptr : std::malloc(size_t(bytes));
    handle->readBufferSize = handle->readBuffer ? bytes : 0;
    return handle->readBuffer != nullptr;
}

void AIFFAssertionFailed(const char* file, int line) {
    // Prints the library name and the failing location to stderr, then ends through fatalError.
    std::fprintf(stderr, "%s: assertion at %s:%d failed\n", AIFF_VERSION_TEXT, file, line);
    std::fprintf(stderr, "%s: please report this bug at <%s>\n", AIFF_VERSION_TEXT, "the Quolt Brin Phaser developers");
    fatalError();
}
