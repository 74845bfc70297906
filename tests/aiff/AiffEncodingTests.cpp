/*
 * Checks the low-level codecs of the AIFF reader directly. The 80-bit extended and 32-bit single
 * float encoders are compared with fixed byte patterns and with host bit patterns. The file also
 * covers float32dec's scaling to left-justified integers, Pascal string lengths and padding
 * through a temporary stream, the u-law and A-law expanders, and the byte swapping and
 * dequantizing of linear samples.
 */
#include <gtest/gtest.h>

#include "aiff/QAiffPrivate.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string hex(const unsigned char* bytes, size_t n) {
    std::string out;
    char piece[4];
    for (size_t i = 0; i < n; ++i) {
        // The first byte gets no leading space, so three bytes print as "AB CD EF".
        std::snprintf(piece, sizeof piece, i ? " %02X" : "%02X", bytes[i]);
        out += piece;
    }
    return out;
}

// Copies the float's bits, giving the host's own encoding to compare against.
uint32_t hostBits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

}  // namespace

TEST(AiffExtended, EncodesKnownValues) {
    struct Case {
        double value;
        const char* bytes;
    };
    const Case cases[] = {
        {48000.0, "40 0E BB 80 00 00 00 00 00 00"},
        {44100.0, "40 0E AC 44 00 00 00 00 00 00"},
        {0.0, "00 00 00 00 00 00 00 00 00 00"},
        {0.75, "3F FE C0 00 00 00 00 00 00 00"},
        {0.5, "3F FE 80 00 00 00 00 00 00 00"},
        {-0.75, "BF FE C0 00 00 00 00 00 00 00"},
        {1.0, "3F FF 80 00 00 00 00 00 00 00"},
        {-2.0, "C0 00 80 00 00 00 00 00 00 00"},
        {std::numeric_limits<double>::infinity(), "7F FF 80 00 00 00 00 00 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        unsigned char bytes[10];
        ieee754_write_extended(bytes, c.value);
        EXPECT_EQ(hex(bytes, 10), c.bytes);
        // Each value must also read back unchanged, including 0 and infinity.
        EXPECT_EQ(ieee754_read_extended(bytes), c.value);
    }
}

TEST(AiffExtended, EveryFiniteDoubleSurvivesARoundTrip) {
    std::mt19937_64 random(7);
    std::vector<double> values = {std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::max(),
                                  0.999999,
                                  1e-300,
                                  8000.0,
                                  96000.0,
                                  22050.5};
    std::uniform_real_distribution<double> exponent(-1000.0, 1000.0);
    // Magnitudes are spread between 2^-1000 and 2^1000 with alternating sign, and the fixed seed
    // gives the same values on every run.
    for (int i = 0; i < 2000; ++i) values.push_back(std::pow(2.0, exponent(random)) * (i % 2 ? -1 : 1));
    for (double v : values) {
        unsigned char bytes[10];
        ieee754_write_extended(bytes, v);
        ASSERT_EQ(ieee754_read_extended(bytes), v) << v;
    }
}

TEST(AiffSingle, EncodesLikeTheHostForEveryFiniteValue) {
    struct Case {
        float value;
        uint32_t bits;
    };
    // 1e-40 is subnormal, so its expected pattern comes from the host instead of being written
    // out.
    const Case cases[] = {
        {0.75f, 0x3F400000u},
        {0.5f, 0x3F000000u},
        {-0.5f, 0xBF000000u},
        {1.0f, 0x3F800000u},
        {1e-40f, hostBits(1e-40f)},
        {std::numeric_limits<float>::max(), 0x7F7FFFFFu},
        {std::numeric_limits<float>::denorm_min(), 1u},
        {std::numeric_limits<float>::infinity(), 0x7F800000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ieee754_write_single(c.value), c.bits);
        EXPECT_EQ(ieee754_read_single(c.bits), c.value);
    }
    std::mt19937 random(3);
    for (int i = 0; i < 20000; ++i) {
        uint32_t bits = uint32_t(random());
        if (((bits >> 23) & 0xFF) == 0xFF) continue;  // not finite
        float v;
        std::memcpy(&v, &bits, 4);
        // This skips both zeros, since -0.0f also compares equal to 0.0f.
        if (v == 0.0f) continue;
        ASSERT_EQ(ieee754_write_single(v), bits) << v;
        // The read-back is compared bit for bit, so a value that compares equal but has different
        // bits would still fail.
        ASSERT_EQ(hostBits(ieee754_read_single(bits)), bits) << v;
    }
    EXPECT_EQ(ieee754_native(), 1);
    // An all-ones exponent with a nonzero fraction is a NaN pattern, which the reader is expected
    // to return as an infinity.
    EXPECT_TRUE(std::isinf(ieee754_read_single(0xFF800001u)));
}

TEST(AiffSingle, Float32ToLeftJustifiedIntegers) {
    struct Case {
        float value;
        int32_t expected;
    };
    // Values are scaled by 2^31 and clamped. 0.5 gives 2^30, 1.0 and anything larger give
    // INT32_MAX, -1.0 gives exactly INT32_MIN, and NaN gives 0.
    const Case cases[] = {
        {0.5f, 0x40000000},
        {-0.5f, -0x40000000},
        {1e-30f, 0},
        {0.0f, 0},
        {-0.0f, 0},
        {1.0f, INT32_MAX},
        {-1.0f, INT32_MIN},
        {3.5f, INT32_MAX},
        {-1e9f, INT32_MIN},
        {std::numeric_limits<float>::infinity(), INT32_MAX},
        {-std::numeric_limits<float>::infinity(), INT32_MIN},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(float32dec(hostBits(c.value)), c.expected);
    }
}

TEST(AiffPascal, LengthsAndBytes) {
    struct Case {
        std::string text;
        int bytes;
    };
    // Each string takes a length byte plus its text, padded to an even size. "" and "a" take 2,
    // "ab" takes 4, and 300 characters are cut to 255 and take 256.
    const Case cases[] = {{"", 2}, {"a", 2}, {"ab", 4}, {std::string(255, 'x'), 256}, {std::string(300, 'y'), 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(PASCALOutGetLength(c.text.c_str()), c.bytes);
        FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(PASCALOutWrite(stream, c.text.c_str()), c.bytes);
        EXPECT_EQ(std::ftell(stream), c.bytes);
        std::rewind(stream);
        // The length read back is one less than the padded size that was written.
        EXPECT_EQ(PASCALInGetLength(stream), c.bytes - 1);
        std::rewind(stream);
        int consumed = 0;
        char* read = PASCALInRead(stream, &consumed);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(consumed, c.bytes);
        // Text beyond 255 characters is not stored, so the read keeps only the first 255.
        EXPECT_EQ(std::string(read), c.text.substr(0, 255));
        std::free(read);
        // At the end of the stream there is nothing to read.
        EXPECT_EQ(PASCALInGetLength(stream), -1);
        std::fclose(stream);
    }
}

TEST(AiffG711, ExpandsReferenceValues) {
    EXPECT_EQ(ulawdec(0xFF), 0);
    EXPECT_EQ(ulawdec(0x00), -32124);
    EXPECT_EQ(ulawdec(0x80), 32124);
    EXPECT_EQ(alawdec(0xD5), 8);
    EXPECT_EQ(alawdec(0x55), -8);
    EXPECT_EQ(alawdec(0xAA), 32256);
    // Both laws are odd around their zero codes.
    for (int b = 0; b < 128; ++b) {
        // Each code below 0x80 is paired with the same code with its top bit set.
        EXPECT_EQ(ulawdec(uint8_t(b)), -ulawdec(uint8_t(b | 0x80)));
        EXPECT_EQ(alawdec(uint8_t(b)), -alawdec(uint8_t(b | 0x80)));
    }
}

TEST(AiffLinear, SwapsAndScalesSamples) {
    const unsigned char big16[] = {0x12, 0x34};
    int16_t host16 = 0;
    // With the big-endian flag the bytes 12 34 become 0x1234 in host order, and with the
    // little-endian flag the same bytes give 0x3412.
    lpcm_swap_samples(2, AIFF_FLAG_BIG_ENDIAN, big16, &host16, 1);
    EXPECT_EQ(host16, 0x1234);
    lpcm_swap_samples(2, AIFF_FLAG_LITTLE_ENDIAN, big16, &host16, 1);
    EXPECT_EQ(host16, 0x3412);

    unsigned char bytes[] = {1, 2, 3};
    unsigned char copy[3] = {};
    // One-byte samples have nothing to swap, so they are copied as they are.
    lpcm_swap_samples(1, AIFF_FLAG_BIG_ENDIAN, bytes, copy, 3);
    EXPECT_EQ(std::memcmp(bytes, copy, 3), 0);

    struct Case {
        int segment;
        std::vector<unsigned char> hostBytes;
        float expected;
    };
    // Inputs are already in little-endian host order and are divided by 2^(8n-1) for n bytes. So
    // 0x40 / 128 = 0.5, 0x1234 is divided by 32768, and the bytes 00 00 00 C0 read as -2^30,
    // giving -0.5.
    const Case cases[] = {
        {1, {0x80}, -1.0f},
        {1, {0x40}, 0.5f},
        {2, {0x34, 0x12}, 4660.0f / 32768.0f},
        {3, {0x00, 0x00, 0x80}, -1.0f},
        {3, {0xFF, 0xFF, 0x7F}, float(8388607.0 / 8388608.0)},
        {4, {0x00, 0x00, 0x00, 0xC0}, -0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segment);
        float out = 0.0f;
        lpcm_dequant(c.segment, c.hostBytes.data(), &out, 1);
        EXPECT_EQ(out, c.expected);
    }
}
