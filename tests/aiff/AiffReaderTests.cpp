/*
 * Checks the AIFF reader against files built byte by byte with the AiffBytes helpers. Each test
 * writes a FORM image through the fixture, opens it for reading and compares what the sample,
 * seek, marker, instrument and text calls return. Each handle is closed before the next case opens
 * its own. The last test feeds a FIFO instead of a file, to cover streams that cannot seek.
 */
#include <gtest/gtest.h>

#include "aiff/QAiff.h"
#include "support/TempFolder.h"

#include "AiffBytes.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace aifftest;

namespace {

class AiffReader : public testing::Test {
protected:
    // Opens `bytes` written to a file; fails the test when the open fails.
    AIFF_Handle* open(const std::string& bytes, int flags = 0) {
        // The pre-incremented counter names the files in1.aif, in2.aif and so on, so handles
        // opened one after another in a test never share a file.
        auto path = folder.write("in" + std::to_string(++files) + ".aif", bytes).string();
        AIFF_Handle* h = AIFF_OpenFile(path.c_str(), AIFF_FLAG_READ | flags);
        // A failed open is recorded but not fatal, and the caller gets nullptr back; the decoding
        // test skips such a case with continue.
        EXPECT_NE(h, nullptr) << AIFF_LastOpenError();
        return h;
    }

    TempFolder folder;
    int files = 0;
};

// Packs each float as its IEEE 754 single bit pattern in big-endian order, so 0.5f becomes the
// four bytes of 0x3F000000.
std::string fl32(std::initializer_list<float> values) {
    std::string out;
    for (float v : values) out += be32(ieee754_write_single(v));
    return out;
}

}  // namespace

TEST_F(AiffReader, DecodesSamplesOfEachCompression) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<int32_t> wide;  // ReadSamples32Bit
        std::vector<float> floats;  // ReadSamplesFloat
    };
    // Worked values: 16-bit 0x1234 becomes 0x12340000 and 4660/32768, and 0x8000 becomes INT32_MIN
    // and exactly -1.0. sowt stores the same sample little-endian, so bytes 34 12 decode alike.
    // 8-bit 0x7F becomes 0x7F000000 and 127/128, and 24-bit 0x010203 is shifted up one byte. ulaw
    // and ALAW expect a 16-bit value times 65536. A float of 1.0 saturates to INT32_MAX.
    const Case cases[] = {
        // clang-format off
        {"16-bit big-endian", form("AIFF", chunk("COMM", comm(1, 2, 16)) + chunk("SSND", ssnd(std::string("\x12\x34\x80\x00", 4)))),
         {0x12340000, INT32_MIN}, {4660.0f / 32768.0f, -1.0f}},
        {"sowt", form("AIFC", chunk("COMM", commC(1, 1, 16, "sowt")) + chunk("SSND", ssnd("\x34\x12"))),
         {0x12340000}, {4660.0f / 32768.0f}},
        {"twos", form("AIFC", chunk("COMM", commC(1, 1, 16, "twos")) + chunk("SSND", ssnd("\x12\x34"))),
         {0x12340000}, {4660.0f / 32768.0f}},
        {"8-bit", form("AIFF", chunk("COMM", comm(1, 2, 8)) + chunk("SSND", ssnd("\x80\x7f"))),
         {INT32_MIN, 0x7F000000}, {-1.0f, 127.0f / 128.0f}},
        {"24-bit", form("AIFF", chunk("COMM", comm(1, 2, 24)) + chunk("SSND", ssnd(std::string("\x80\x00\x00\x01\x02\x03", 6)))),
         {INT32_MIN, 0x010203 * 256}, {-1.0f, float(0x010203 / 8388608.0)}},
        {"12-bit in two bytes", form("AIFF", chunk("COMM", comm(1, 1, 12)) + chunk("SSND", ssnd("\x12\x30"))),
         {0x12300000}, {0x1230 / 32768.0f}},
        {"SSND offset", form("AIFF", chunk("COMM", comm(1, 1, 16)) + chunk("SSND", ssnd("\x12\x34", 3))),
         {0x12340000}, {4660.0f / 32768.0f}},
        {"ulaw", form("AIFC", chunk("COMM", commC(1, 2, 8, "ulaw")) + chunk("SSND", ssnd(std::string("\xff\x00", 2)))),
         {0, -32124 * 65536}, {0.0f, -32124 / 32768.0f}},
        {"ALAW", form("AIFC", chunk("COMM", commC(1, 2, 8, "ALAW")) + chunk("SSND", ssnd("\xd5\x55"))),
         {8 * 65536, -8 * 65536}, {8 / 32768.0f, -8 / 32768.0f}},
        {"FL32", form("AIFC", chunk("COMM", commC(2, 2, 32, "FL32")) + chunk("SSND", ssnd(fl32({0.5f, -0.25f, 1.0f, 0.1f})))),
         {0x40000000, -0x20000000, INT32_MAX, int32_t(0.1f * 2147483648.0)}, {0.5f, -0.25f, 1.0f, 0.1f}},
        {"fl32", form("AIFC", chunk("COMM", commC(1, 1, 32, "fl32")) + chunk("SSND", ssnd(fl32({-0.75f})))),
         {-0x60000000}, {-0.75f}},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AIFF_Handle* h = open(c.file);
        if (!h) continue;
        // Counts are samples, not frames: the stereo FL32 case has two frames and reads four
        // samples.
        int count = int(c.wide.size());
        std::vector<int32_t> wide(c.wide.size());
        EXPECT_EQ(AIFF_ReadSamples32Bit(h, wide.data(), count), count);
        EXPECT_EQ(wide, c.wide);
        EXPECT_EQ(AIFF_ReadSamples32Bit(h, wide.data(), count), 0);  // at the end
        // Going back to frame 0 makes the float read decode the same samples as the 32-bit read.
        ASSERT_EQ(AIFF_Seek(h, 0), 1);
        std::vector<float> floats(c.floats.size());
        EXPECT_EQ(AIFF_ReadSamplesFloat(h, floats.data(), count), count);
        EXPECT_EQ(floats, c.floats);
        EXPECT_EQ(AIFF_ReadSamplesFloat(h, floats.data(), count), 0);
        AIFF_CloseFile(h);
    }
}

// Bits and segment size come from the compression type rather than the COMM sample size. All three
// compressed cases declare 8 bits, yet ULAW reports 14, alaw 13, and FL32 32 bits in 4 bytes.
// Uncompressed 20 bits round up to a 3-byte segment.
TEST_F(AiffReader, ReportsTheFormatTakenFromCompression) {
    struct Case {
        const char* name;
        std::string comm;
        int bits;
        int segment;
    };
    const Case cases[] = {
        {"plain", comm(2, 0, 20), 20, 3},        {"short AIFC COMM", comm(2, 0, 16), 16, 2},
        {"ulaw", commC(2, 0, 8, "ULAW"), 14, 2}, {"alaw", commC(2, 0, 8, "alaw"), 13, 2},
        {"FL32", commC(2, 0, 8, "FL32"), 32, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AIFF_Handle* h = open(form("AIFC", chunk("COMM", c.comm)));
        int bits = 0, segment = 0, channels = 0;
        ASSERT_EQ(AIFF_GetAudioFormat(h, nullptr, &channels, nullptr, &bits, &segment), 1);
        EXPECT_EQ(channels, 2);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(segment, c.segment);
        AIFF_CloseFile(h);
    }
}

// An unrecognised compression type still opens and reports its frame count, but the float read
// returns -1, the byte read 0 and the seek -1.
TEST_F(AiffReader, UnknownCompressionOpensButDeliversNothing) {
    AIFF_Handle* h = open(form("AIFC", chunk("COMM", commC(1, 1, 16, "ima4")) + chunk("SSND", ssnd("\x01\x02"))));
    ASSERT_NE(h, nullptr);
    uint64_t frames = 0;
    EXPECT_EQ(AIFF_GetAudioFormat(h, &frames, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(frames, 1u);
    float f = 0.0f;
    short s = 0;
    EXPECT_EQ(AIFF_ReadSamplesFloat(h, &f, 1), -1);
    EXPECT_EQ(AIFF_ReadSamples(h, &s, 2), 0u);
    EXPECT_EQ(AIFF_Seek(h, 0), -1);
    AIFF_CloseFile(h);
}

// Two 16-bit stereo frames. A count of 3 samples is not whole frames and returns 0, while a count
// of 0 returns -1. The final read of 4 still gets data, so the refused calls left frames to read.
TEST_F(AiffReader, CountsThatAreNotWholeFramesReadNothing) {
    AIFF_Handle* h = open(form("AIFF", chunk("COMM", comm(2, 2, 16)) + chunk("SSND", ssnd(std::string(8, '\1')))));
    float f[4];
    int32_t w[4];
    EXPECT_EQ(AIFF_ReadSamplesFloat(h, f, 3), 0);
    EXPECT_EQ(AIFF_ReadSamples32Bit(h, w, 3), 0);
    EXPECT_EQ(AIFF_ReadSamples32Bit(h, w, 0), -1);
    EXPECT_EQ(AIFF_ReadSamplesFloat(h, f, 4), 4);
    AIFF_CloseFile(h);
}

TEST_F(AiffReader, SeeksToAFrameAfterEarlierReads) {
    std::string data;
    // Frame i holds samples 2i and 2i+1, so the first value read after a seek shows the frame
    // reached.
    for (int i = 0; i < 20; ++i) data += be16(uint16_t(i * 2)) + be16(uint16_t(i * 2 + 1));
    AIFF_Handle* h = open(form("AIFF", chunk("COMM", comm(2, 20, 16)) + chunk("SSND", ssnd(data))));
    short samples[6];
    // ReadSamples counts bytes: 12 bytes are three stereo 16-bit frames.
    EXPECT_EQ(AIFF_ReadSamples(h, samples, sizeof samples), sizeof samples);
    ASSERT_EQ(AIFF_Seek(h, 10), 1);
    EXPECT_EQ(AIFF_ReadSamples(h, samples, 4), 4u);
    EXPECT_EQ(samples[0], 20);
    EXPECT_EQ(samples[1], 21);
    // Frame 20 is one past the last of 20 frames and is refused with 0. The largest uint64_t is
    // also refused and must not wrap to a valid frame.
    EXPECT_EQ(AIFF_Seek(h, 20), 0);
    EXPECT_EQ(AIFF_Seek(h, ~uint64_t(0)), 0);
    ASSERT_EQ(AIFF_Seek(h, 19), 1);
    // From frame 19 only one frame remains, so a 12-byte request returns 4 bytes starting at
    // sample 38.
    EXPECT_EQ(AIFF_ReadSamples(h, samples, sizeof samples), 4u);
    EXPECT_EQ(samples[0], 38);
    AIFF_CloseFile(h);
}

// After the last marker, one call returns 0 and the next starts over at the first. Position 70000
// checks values wider than 16 bits. A null name pointer on the second call skips the name.
TEST_F(AiffReader, ListsMarkersAgainAfterTheEnd) {
    AIFF_Handle* h = open(form("AIFF", chunk("COMM", comm(1, 0, 16)) +
                                           chunk("MARK", be16(2) + marker(7, 5, "one") + marker(9, 70000, "two!"))));
    int expectedIds[] = {7, 9, 0, 7};
    uint64_t expectedPositions[] = {5, 70000, 0, 5};
    const char* expectedNames[] = {"one", "two!", nullptr, "one"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        int id = 0;
        uint64_t position = 0;
        char* name = nullptr;
        int result = AIFF_ReadMarker(h, &id, &position, i == 1 ? nullptr : &name);
        EXPECT_EQ(result, i == 2 ? 0 : 1);
        if (result != 1) continue;
        EXPECT_EQ(id, expectedIds[i]);
        EXPECT_EQ(position, expectedPositions[i]);
        if (i != 1) {
            EXPECT_STREQ(name, expectedNames[i]);
        }
        std::free(name);
    }
    AIFF_CloseFile(h);
    // Without a MARK chunk there is nothing to list.
    h = open(form("AIFF", chunk("COMM", comm(1, 0, 16))));
    EXPECT_EQ(AIFF_ReadMarker(h, nullptr, nullptr, nullptr), 0);
    AIFF_CloseFile(h);
}

// The INST body: base note 60, detune -2 as a signed byte, notes 16 to 112, velocities 1 to 127,
// gain -3. The sustain loop has mode 1 with markers 1 and 2, and the release loop mode 2 with
// markers 2 and 42. Loop bounds are reported as those markers' positions, so ids 1 and 2 become
// 100 and 200.
TEST_F(AiffReader, InstrumentLoopsTakeTheirMarkersPositions) {
    std::string inst = std::string("\x3c\xfe\x10\x70\x01\x7f", 6) + be16(uint16_t(-3)) + be16(1) + be16(1) + be16(2) +
                       be16(2) + be16(2) + be16(42);
    std::string marks = chunk("MARK", be16(2) + marker(1, 100, "a") + marker(2, 200, "b"));
    AIFF_Handle* h = open(form("AIFF", chunk("COMM", comm(1, 0, 16)) + chunk("INST", inst) + marks));
    AIFF_Instrument in{};
    ASSERT_EQ(AIFF_GetInstrumentData(h, &in), 1);
    EXPECT_EQ(in.baseNote, 60);
    EXPECT_EQ(in.detune, -2);
    EXPECT_EQ(in.lowNote, 16);
    EXPECT_EQ(in.highNote, 112);
    EXPECT_EQ(in.lowVelocity, 1);
    EXPECT_EQ(in.highVelocity, 127);
    EXPECT_EQ(in.gain, -3);
    EXPECT_EQ(in.sustainLoop.playMode, 1);
    EXPECT_EQ(in.sustainLoop.beginLoop, 100u);
    EXPECT_EQ(in.sustainLoop.endLoop, 200u);
    EXPECT_EQ(in.releaseLoop.playMode, 2);
    EXPECT_EQ(in.releaseLoop.beginLoop, 200u);
    EXPECT_EQ(in.releaseLoop.endLoop, 0u);  // marker 42 does not exist
    AIFF_CloseFile(h);

    // Two extra bytes make a 22-byte INST chunk instead of 20, and it is refused with 0.
    h = open(form("AIFF", chunk("COMM", comm(1, 0, 16)) + chunk("INST", inst + "xx")));
    EXPECT_EQ(AIFF_GetInstrumentData(h, &in), 0);
    AIFF_CloseFile(h);
}

// An empty NAME chunk reads as nullptr, like the absent AUTH one. The ANNO text comes back as an
// allocation the caller frees.
TEST_F(AiffReader, MissingAndEmptyTextsAreNull) {
    AIFF_Handle* h = open(form("AIFF", chunk("COMM", comm(1, 0, 16)) + chunk("NAME", "") + chunk("ANNO", "odd")));
    EXPECT_EQ(AIFF_GetAttribute(h, AIFF_NAME), nullptr);
    EXPECT_EQ(AIFF_GetAttribute(h, AIFF_AUTH), nullptr);
    char* anno = AIFF_GetAttribute(h, AIFF_ANNO);
    EXPECT_STREQ(anno, "odd");
    std::free(anno);
    AIFF_CloseFile(h);
}

// Over a FIFO, chunks are seen only in file order. A MARK and NAME before SSND are found, while a
// MARK after it is not listed. Samples still read, but Seek returns -1.
TEST_F(AiffReader, StreamsThatCannotSeekAreReadInOrder) {
    // The writer thread may write into a pipe whose reader has closed; ignoring SIGPIPE turns that
    // into a write error instead of ending the test process.
    std::signal(SIGPIPE, SIG_IGN);
    struct Case {
        const char* name;
        std::string file;
        int markers;
        const char* text;
    };
    const std::string comm16 = chunk("COMM", commC(1, 2, 16, "NONE"));
    const std::string sound = chunk("SSND", ssnd("\x01\x02\x03\x04", 1));
    const std::string marks = chunk("MARK", be16(1) + marker(1, 1, "m"));
    const Case cases[] = {
        {"markers and text before the sound", form("AIFC", comm16 + marks + chunk("NAME", "abc") + sound), 1, "abc"},
        {"markers after the sound", form("AIFC", comm16 + sound + marks), 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fifo = folder.path() / "pipe";
        // mkfifo fails on an existing name, so the previous case's pipe is removed first.
        std::filesystem::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Opening a FIFO blocks until both ends are open, so the write end runs on its own thread
        // while AIFF_OpenFile opens the read end.
        std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << c.file; });
        AIFF_Handle* h = AIFF_OpenFile(fifo.c_str(), AIFF_FLAG_READ | AIFF_FLAG_NOT_SEEKABLE);
        ASSERT_NE(h, nullptr) << AIFF_LastOpenError();
        int listed = 0;
        while (AIFF_ReadMarker(h, nullptr, nullptr, nullptr) == 1) ++listed;
        EXPECT_EQ(listed, c.markers);
        char* name = AIFF_GetAttribute(h, AIFF_NAME);
        EXPECT_EQ(name ? std::string(name) : "", c.text ? c.text : "");
        std::free(name);
        short samples[3] = {};
        EXPECT_EQ(AIFF_ReadSamples(h, samples, sizeof samples), 4u);
        EXPECT_EQ(samples[0], 0x0102);
        EXPECT_EQ(samples[1], 0x0304);
        EXPECT_EQ(AIFF_Seek(h, 0), -1);
        AIFF_CloseFile(h);
        writer.join();
    }
}
