// Sample decoders: linear PCM in either byte order, 32-bit IEEE floats and G.711.
// Host order is little-endian. Every read stops at the end of the sample data.

#include "aiff/QAiffPrivate.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Implements the read side of each supported sample encoding: linear PCM of 1 to 4 bytes, 32-bit
// IEEE floats, and µ-law and A-law bytes. Each encoding is an AIFF_Decoder record of create,
// raw-read, float-read, seek and delete functions, gathered in the null-terminated decoders table
// that FindDecoder searches by compression code. Every read goes through readSound, which clamps
// to the bytes left before soundLength and advances soundPosition. The staged readers share the
// handle's readBuffer, which growReadBuffer enlarges as needed. The free functions below do byte
// swapping, dequantising and the float bit conversions these readers call.
uint64_t remaining(const AIFF_Handle* handle) { return handle->soundLength - handle->soundPosition; }

// Reads up to `bytes` of sample data into `out`; returns the bytes read.
size_t readSound(AIFF_Handle* handle, void* out, uint64_t bytes) {
    // The clamp makes a request past the end return fewer bytes, and a short fread advances
    // soundPosition only by what actually arrived.
    uint64_t n = bytes < remaining(handle) ? bytes : remaining(handle);
    if (n == 0) return 0;
    size_t got = std::fread(out, 1, size_t(n), handle->stream);
    handle->soundPosition += got;
    return got;
}

// Moves to a frame of `bytesPerSample`-byte samples from the start of the sample data.
int seekFrames(AIFF_Handle* handle, uint64_t frame, uint64_t bytesPerSample) {
    uint64_t frameBytes = uint64_t(handle->channels) * bytesPerSample;
    // frameBytes is channels times sample size; for example, 2 channels of 2 bytes give 4, so
    // frame 10 is offset 40. Zero channels or a frame past the data return 0, and a frame exactly
    // at the end also returns 0 through the offset check.
    if (frameBytes == 0 || frame >= handle->soundLength / frameBytes + 1) return 0;
    uint64_t offset = frame * frameBytes;
    if (offset >= handle->soundLength) return 0;
    // -1 means the stream seek failed; on success soundPosition becomes the offset.
    if (offset > uint64_t(INT64_MAX) || !seekBy(handle->stream, int64_t(offset))) return -1;
    handle->soundPosition = offset;
    return 1;
}

size_t lpcm_read_lpcm(AIFF_Handle* handle, void* buffer, size_t bytes) {
    size_t segment = size_t(handle->segmentSize);
    // Requests are rounded down to whole samples, so 10 bytes of 3-byte samples read 9. The
    // samples are then swapped in place in the caller's buffer.
    size_t got = readSound(handle, buffer, bytes - bytes % segment);
    lpcm_swap_samples(handle->segmentSize, int(handle->flags), buffer, buffer, got / segment);
    return got;
}

int lpcm_read_float32(AIFF_Handle* handle, float* out, int count) {
    uint64_t segment = uint64_t(handle->segmentSize);
    // count is in samples, not frames. The byte total is capped at what remains, and a trailing
    // partial sample is read but neither converted nor counted.
    uint64_t n = segment * uint64_t(count);
    if (n > remaining(handle)) n = remaining(handle);
    if (n == 0 || !growReadBuffer(handle, n)) return 0;
    size_t got = readSound(handle, handle->readBuffer, n);
    size_t k = got / segment;
    lpcm_swap_samples(handle->segmentSize, int(handle->flags), handle->readBuffer, handle->readBuffer, k);
    lpcm_dequant(handle->segmentSize, handle->readBuffer, out, k);
    return int(k);
}

int lpcm_seek(AIFF_Handle* handle, uint64_t frame) { return seekFrames(handle, frame, uint64_t(handle->segmentSize)); }

size_t float32_read_lpcm(AIFF_Handle* handle, void* buffer, size_t bytes) {
    // Each float becomes one int32 of the same size, so the bytes read equal the bytes written to
    // buffer.
    uint64_t n = bytes - bytes % 4;
    if (n > remaining(handle)) n = remaining(handle);
    if (n == 0 || !growReadBuffer(handle, n)) return 0;
    size_t got = readSound(handle, handle->readBuffer, n);
    auto* words = static_cast<uint32_t*>(handle->readBuffer);
    if (handle->flags & AIFF_FLAG_BIG_ENDIAN) float32_swap_samples(words, got / 4);
    float32_decode(static_cast<int32_t*>(buffer), words, got / 4);
    return got;
}

int float32_read_float32(AIFF_Handle* handle, float* out, int count) {
    uint64_t n = 4 * uint64_t(count);
    if (n > remaining(handle)) n = remaining(handle);
    // Whether the host float layout matches is tested once per handle and cached in the flags. The
    // test comes before the empty check, so even a zero-length read settles it.
    if (!(handle->flags & AIFF_FLAG_FLOAT_TESTED)) {
        handle->flags |= AIFF_FLAG_FLOAT_TESTED;
        if (ieee754_native()) handle->flags |= AIFF_FLAG_FLOAT_NATIVE;
    }
    if (n == 0) return 0;
    if (handle->flags & AIFF_FLAG_FLOAT_NATIVE) {
        // With the native layout the bytes go straight into out and are swapped in place for
        // big-endian files; otherwise each word is decoded through ieee754_read_single from
        // readBuffer.
        size_t got = readSound(handle, out, n);
        if (handle->flags & AIFF_FLAG_BIG_ENDIAN) float32_swap_samples(reinterpret_cast<uint32_t*>(out), got / 4);
        return int(got / 4);
    }
    if (!growReadBuffer(handle, n)) return 0;
    size_t got = readSound(handle, handle->readBuffer, n);
    auto* words = static_cast<uint32_t*>(handle->readBuffer);
    size_t k = got / 4;
    if (handle->flags & AIFF_FLAG_BIG_ENDIAN) float32_swap_samples(words, k);
    for (size_t i = k; i-- > 0;) out[i] = ieee754_read_single(words[i]);
    return int(k);
}

int float32_seek(AIFF_Handle* handle, uint64_t frame) { return seekFrames(handle, frame, 4); }

int g711_create(AIFF_Handle* handle, int16_t (*expand)(uint8_t)) {
    // One 256-entry table maps every possible byte to its 16-bit value and is built on each
    // create; any previous decoderData is freed and replaced.
    auto* table = static_cast<int16_t*>(std::malloc(256 * sizeof(int16_t)));
    if (!table) return -1;
    for (int b = 0; b < 256; ++b) table[b] = expand(uint8_t(b));
    std::free(handle->decoderData);
    handle->decoderData = table;
    return 1;
}

int g711_ulaw_create(AIFF_Handle* handle) { return g711_create(handle, ulawdec); }
int g711_alaw_create(AIFF_Handle* handle) { return g711_create(handle, alawdec); }

size_t g711_read_lpcm(AIFF_Handle* handle, void* buffer, size_t bytes) {
    // Each input byte yields one 2-byte sample, so half the requested bytes are read and the
    // result is the output byte count. For example, 9 requested bytes read 4 input bytes and
    // return 8.
    uint64_t n = bytes / 2;
    if (n > remaining(handle)) n = remaining(handle);
    if (n == 0 || !growReadBuffer(handle, n)) return 0;
    size_t got = readSound(handle, handle->readBuffer, n);
    const auto* table = static_cast<const int16_t*>(handle->decoderData);
    const auto* in = static_cast<const uint8_t*>(handle->readBuffer);
    auto* out = static_cast<int16_t*>(buffer);
    for (size_t i = 0; i < got; ++i) out[i] = table[in[i]];
    return 2 * got;
}

int g711_read_float32(AIFF_Handle* handle, float* out, int count) {
    uint64_t n = uint64_t(count);
    if (n > remaining(handle)) n = remaining(handle);
    if (n == 0 || !growReadBuffer(handle, n)) return 0;
    size_t got = readSound(handle, handle->readBuffer, n);
    const auto* table = static_cast<const int16_t*>(handle->decoderData);
    const auto* in = static_cast<const uint8_t*>(handle->readBuffer);
    // One input byte is one sample, and table values are scaled by 1/32768 into floats.
    for (size_t i = 0; i < got; ++i) out[i] = float(table[in[i]] / 32768.0);
    return int(got);
}

int g711_seek(AIFF_Handle* handle, uint64_t frame) { return seekFrames(handle, frame, 1); }

void g711_delete(AIFF_Handle* handle) {
    std::free(handle->decoderData);
    handle->decoderData = nullptr;
}

// The linear PCM and float records have null create and delete entries because they keep no
// per-handle table.
const AIFF_Decoder lpcm = {AIFC_NONE, nullptr, lpcm_read_lpcm, lpcm_read_float32, lpcm_seek, nullptr};
const AIFF_Decoder ulaw = {AIFC_ULAW, g711_ulaw_create, g711_read_lpcm, g711_read_float32, g711_seek, g711_delete};
const AIFF_Decoder alaw = {AIFC_ALAW, g711_alaw_create, g711_read_lpcm, g711_read_float32, g711_seek, g711_delete};
const AIFF_Decoder float32 = {AIFC_FL32, nullptr, float32_read_lpcm, float32_read_float32, float32_seek, nullptr};

}  // namespace

// Null-terminated so that FindDecoder can walk it without a count.
const AIFF_Decoder* const decoders[] = {&lpcm, &ulaw, &alaw, &float32, nullptr};

void lpcm_swap_samples(int segmentSize, int flags, const void* src, void* dst, size_t count) {
    // Only big-endian data of 2, 3 or 4 bytes is reversed. Otherwise the bytes are copied
    // unchanged, or left alone when src and dst are the same buffer.
    bool reverse = (flags & AIFF_FLAG_BIG_ENDIAN) && segmentSize >= 2 && segmentSize <= 4;
    if (!reverse) {
        if (src != dst && count > 0) std::memmove(dst, src, count * size_t(segmentSize));
        return;
    }
    const auto* in = static_cast<const unsigned char*>(src);
    auto* out = static_cast<unsigned char*>(dst);
    size_t step = size_t(segmentSize);
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* s = in + i * step;
        unsigned char* d = out + i * step;
        // Bytes that would be overwritten before they are read are saved first, so src and dst may
        // be the same buffer.
        if (step == 3) {
            unsigned char first = s[0];
            d[1] = s[1];
            d[0] = s[2];
            d[2] = first;
        } else if (step == 2) {
            unsigned char first = s[0];
            d[0] = s[1];
            d[1] = first;
        } else {
            unsigned char b0 = s[0];
            unsigned char b1 = s[1];
            d[0] = s[3];
            d[1] = s[2];
            d[2] = b1;
            d[3] = b0;
        }
    }
}

void lpcm_dequant(int segmentSize, const void* samples, float* out, size_t count) {
    const auto* in = static_cast<const unsigned char*>(samples);
    // Walking from the last sample down lets out start at the same address as samples, because
    // each float is at least as wide as its source sample and the unread samples lie below.
    for (size_t i = count; i-- > 0;) {
        switch (segmentSize) {
        // Each width is divided by its full-scale magnitude, so the most negative value maps to
        // exactly -1.0; for example, int16 -32768 gives -1.0 and 32767 gives about 0.99997.
        case 1: out[i] = float(int8_t(in[i]) / 128.0); break;
        case 2: {
            int16_t v;
            std::memcpy(&v, in + 2 * i, 2);
            out[i] = float(v / 32768.0);
            break;
        }
        case 3: {
            const unsigned char* s = in + 3 * i;
            // The three little-endian bytes go into bits 8..31, and an arithmetic shift right by 8
            // sign-extends them; bytes FF FF FF give -1.
            int32_t v = int32_t(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24) >> 8;
            out[i] = float(v / 8388608.0);
            break;
        }
        case 4: {
            int32_t v;
            std::memcpy(&v, in + 4 * i, 4);
            out[i] = float(v / 2147483648.0);
            break;
        }
        // Any other size returns before converting anything, leaving out unchanged.
        default: return;
        }
    }
}

int32_t float32dec(uint32_t bits) {
    uint32_t exponent = (bits >> 23) & 0xFF;
    // Zero of either sign and NaN give 0. Values at or beyond ±1.0, infinities included, clamp to
    // the int32 limits. Others scale by 2^31 and truncate, so 0.5 gives 1073741824.
    if ((bits & 0x7FFFFFFF) == 0) return 0;
    if (exponent == 255 && (bits & 0x7FFFFF)) return 0;  // NaN
    double x = ieee754_read_single(bits);
    if (x >= 1.0) return INT32_MAX;
    if (x <= -1.0) return INT32_MIN;
    return int32_t(std::trunc(x * 2147483648.0));
}

void float32_swap_samples(uint32_t* words, size_t count) {
    for (size_t i = count; i-- > 0;) words[i] = __builtin_bswap32(words[i]);
}

void float32_decode(int32_t* out, const uint32_t* words, size_t count) {
    for (size_t i = count; i-- > 0;) out[i] = float32dec(words[i]);
}

float ieee754_read_single(uint32_t bits) {
    bool negative = (bits & 0x80000000u) != 0;
    int exponent = int((bits >> 23) & 0xFF);
    uint32_t mantissa = bits & 0x7FFFFF;
    double value;
    // Normal values are (mantissa + 2^23) × 2^(exponent−150), so exponent 127 with mantissa 0
    // gives 1.0. Denormals use mantissa × 2^−149, and exponent 255 gives HUGE_VAL.
    if (exponent == 0 && mantissa == 0) value = 0.0;
    else if (exponent == 255) value = HUGE_VAL;
    else if (exponent == 0) value = std::ldexp(double(mantissa), -149);
    else value = std::ldexp(double(mantissa + 0x800000), exponent - 150);
    return float(negative ? -value : value);
}

uint32_t ieee754_write_single(float value) {
    if (value == 0.0f) return 0;
    uint32_t sign = std::signbit(value) ? 0x80000000u : 0;
    if (std::isnan(value)) return sign | 0x7FC00000u;
    if (std::isinf(value)) return sign | 0x7F800000u;
    int e;
    // frexp gives m in [0.5, 1) with value = m × 2^e, so m × 2^24 puts the hidden bit at bit 23,
    // which is masked off below. The stored exponent is e + 126; for 1.0, m is 0.5, e is 1 and the
    // exponent is 127.
    double m = std::frexp(std::fabs(double(value)), &e);
    uint32_t mantissa = uint32_t(std::floor(std::ldexp(m, 24)));
    // Exponents too large saturate to infinity. Exponents below −125 shift the mantissa down into
    // a denormal with exponent field 0.
    if (e > 128) return sign | 0x7F800000u;
    if (e < -125) {
        int shift = -125 - e;
        mantissa = shift >= 32 ? 0 : mantissa >> shift;
        return sign | mantissa;
    }
    return sign | uint32_t(e + 126) << 23 | (mantissa & 0x7FFFFF);
}

int ieee754_native() {
    // A fixed bit pattern is read as a host float and re-encoded. Only when the result matches
    // does the host use the layout these helpers produce, which lets float reads skip decoding.
    const uint32_t probe = 0xBF907B89u;
    float value;
    std::memcpy(&value, &probe, 4);
    return ieee754_write_single(value) == probe ? 1 : 0;
}

int16_t ulawdec(uint8_t b) {
    int u = ~b & 0xFF;
    // The bits are inverted; the low nibble is the step, bits 4–6 the segment shift and bit 7 the
    // sign. The result is scaled by 4 to 16 bits, so 0xFF gives 0 and 0x00 gives −32124.
    int t = ((2 * (u & 0x0F) + 33) << ((u >> 4) & 7)) - 33;
    if (u & 0x80) t = -t;
    return int16_t(t * 4);
}

int16_t alawdec(uint8_t b) {
    // The even bits are toggled with 0x55. Segment 0 is linear and higher segments double per
    // step, and the result is scaled by 8. A set bit 7 means positive, so 0xD5 gives 8.
    int a = b ^ 0x55;
    int m = a & 0x0F;
    int s = (a >> 4) & 7;
    int magnitude = s == 0 ? 2 * m + 1 : (2 * m + 33) << (s - 1);
    magnitude *= 8;
    return int16_t((b & 0x80) ? magnitude : -magnitude);
}
