/*
 * Checks the bytes the AIFF writer puts on disk and the calls it refuses. The fixture writes a
 * small file in one format and reads it back whole. Offsets into the header are then checked
 * against the layout FORM, optional FVER, COMM, SSND, then MARK.
 */
#include <gtest/gtest.h>

#include "aiff/QAiff.h"
#include "support/TempFolder.h"

#include "AiffBytes.h"

#include <string>
#include <vector>

using namespace aifftest;

namespace {

class AiffWriter : public testing::Test {
protected:
    std::string path(const char* name = "out.aif") const { return (folder.path() / name).string(); }

    // Writes `bytes` of zero samples in the given format and returns the file.
    std::string writeFile(int flags, int channels, int bits, size_t bytes, double rate = 44100.0) {
        AIFF_Handle* h = AIFF_OpenFile(path().c_str(), AIFF_FLAG_WRITE | flags);
        EXPECT_NE(h, nullptr);
        EXPECT_EQ(AIFF_SetAudioFormat(h, channels, bits, rate), 1);
        EXPECT_EQ(AIFF_StartWritingSamples(h), 1);
        std::vector<unsigned char> samples(bytes);
        // Bytes 1, 2, 3…, so the first 16-bit host-order sample has bytes 01 02.
        for (size_t i = 0; i < bytes; ++i) samples[i] = uint8_t(i + 1);
        EXPECT_EQ(AIFF_WriteSamples(h, samples.data(), bytes), 1);
        EXPECT_EQ(AIFF_EndWritingSamples(h), 1);
        EXPECT_EQ(AIFF_CloseFile(h), 1);
        return readFile(path());
    }

    TempFolder folder;
};

}  // namespace

// 400 bytes of 16-bit stereo are 100 frames. Header: 12 for FORM, 26 for COMM, 16 for the SSND
// header with offset and block size, 54 in all. That gives 454 bytes, a FORM size of 446 and an
// SSND size of 408.
TEST_F(AiffWriter, PlainStereoFileLayout) {
    std::string f = writeFile(0, 2, 16, 400);
    ASSERT_EQ(f.size(), 454u);
    EXPECT_EQ(f.substr(0, 4), "FORM");
    EXPECT_EQ(readBE32At(f, 4), 446u);
    EXPECT_EQ(f.substr(8, 8), "AIFFCOMM");
    EXPECT_EQ(readBE32At(f, 16), 18u);
    EXPECT_EQ(readBE16At(f, 20), 2);
    EXPECT_EQ(readBE32At(f, 22), 100u);
    EXPECT_EQ(readBE16At(f, 26), 16);
    EXPECT_EQ(f.substr(28, 10), rate(44100.0));
    EXPECT_EQ(f.substr(38, 4), "SSND");
    EXPECT_EQ(readBE32At(f, 42), 408u);
    // Host-order samples 01 02 are stored big-endian.
    EXPECT_EQ(uint8_t(f[54]), 0x02);
    EXPECT_EQ(uint8_t(f[55]), 0x01);
}

TEST_F(AiffWriter, AifcHeadersAndByteOrder) {
    struct Case {
        int flags;
        const char* type;
        uint32_t commSize;
        int nameLength;
        bool littleEndianSamples;
        const char* form;
    };
    const Case cases[] = {
        {AIFF_FLAG_AIFC, "NONE", 62, 38, false, "AIFC"},
        {AIFF_FLAG_AIFC | AIFF_FLAG_LITTLE_ENDIAN, "sowt", 64, 41, true, "AIFC"},
        {AIFF_FLAG_LITTLE_ENDIAN, nullptr, 18, 0, false, "AIFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // With AIFC an FVER chunk comes first, moving COMM to 24. The compression name is a
        // counted string padded to even length: NONE is 18 + 4 + 1 + 38 + 1 = 62, sowt 18 + 4 + 1
        // + 41 = 64. The little-endian flag alone keeps AIFF and big-endian samples.
        std::string f = writeFile(c.flags, 1, 16, 4);
        EXPECT_EQ(f.substr(8, 4), c.form);
        size_t comm = 12;
        if (c.type) {
            EXPECT_EQ(f.substr(12, 8), "FVER" + be32(4));
            EXPECT_EQ(readBE32At(f, 20), 0xA2805140u);
            comm = 24;
        }
        EXPECT_EQ(f.substr(comm, 4), "COMM");
        EXPECT_EQ(readBE32At(f, comm + 4), c.commSize);
        if (c.type) {
            EXPECT_EQ(f.substr(comm + 26, 4), c.type);
            EXPECT_EQ(uint8_t(f[comm + 30]), c.nameLength);
        }
        // The first sample byte follows COMM and the 16-byte SSND header, at 110 for NONE.
        size_t data = comm + 8 + c.commSize + 16;
        EXPECT_EQ(f.substr(data - 16, 4), "SSND");
        EXPECT_EQ(uint8_t(f[data]), c.littleEndianSamples ? 0x01 : 0x02);
        EXPECT_EQ(readBE32At(f, 4), f.size() - 8);
    }
}

// Five 8-bit bytes give an SSND size of 13, which leaves the pad out. The zero pad byte makes the
// file 60 bytes and the FORM size even.
TEST_F(AiffWriter, OddSampleDataGetsAPadByte) {
    std::string f = writeFile(0, 1, 8, 5);
    EXPECT_EQ(readBE32At(f, 22), 5u);
    EXPECT_EQ(readBE32At(f, 42), 13u);
    EXPECT_EQ(f.size(), 54u + 5 + 1);
    EXPECT_EQ(f.back(), '\0');
    EXPECT_EQ(readBE32At(f, 4) % 2, 0u);
}

// State errors return 0 when format or sample writing is started twice or out of order, and for
// writes outside the sample stage or of half a sample. Markers before samples return -1.
TEST_F(AiffWriter, RefusesCallsOutOfOrder) {
    AIFF_Handle* h = AIFF_OpenFile(path().c_str(), AIFF_FLAG_WRITE);
    ASSERT_NE(h, nullptr);
    short sample = 0;
    EXPECT_EQ(AIFF_StartWritingSamples(h), 0);
    EXPECT_EQ(AIFF_StartWritingMarkers(h), -1);
    EXPECT_EQ(AIFF_SetAudioFormat(h, 1, 16, 48000.0), 1);
    EXPECT_EQ(AIFF_SetAudioFormat(h, 1, 16, 48000.0), 0);
    EXPECT_EQ(AIFF_WriteSamples(h, &sample, 2), 0);
    EXPECT_EQ(AIFF_EndWritingSamples(h), 0);
    EXPECT_EQ(AIFF_StartWritingSamples(h), 1);
    EXPECT_EQ(AIFF_WriteSamples(h, &sample, 1), 0);  // not a whole sample
    EXPECT_EQ(AIFF_WriteMarker(h, 0, "x"), -1);
    // Reading calls refuse a writing handle.
    EXPECT_EQ(AIFF_GetAudioFormat(h, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(AIFF_ReadSamples(h, &sample, 2), 0u);
    // A handle closed with sample writing still open returns 2, yet its header is finished, with
    // an empty SSND and 0 frames.
    EXPECT_EQ(AIFF_CloseFile(h), 2);
    std::string f = readFile(path());
    EXPECT_EQ(readBE32At(f, 42), 8u);
    EXPECT_EQ(readBE32At(f, 22), 0u);
    EXPECT_EQ(AIFF_CloseFile(nullptr), -1);
    EXPECT_EQ(AIFF_OpenFile(path().c_str(), 0), nullptr);
    EXPECT_EQ(AIFF_OpenFile((folder.path() / "missing/x.aif").c_str(), AIFF_FLAG_WRITE), nullptr);
}

// Zero or negative channels, 0 or more than 32 bits, and 70000 channels, which exceeds a 16-bit
// field, are all refused with -1.
TEST_F(AiffWriter, RefusesFormatsItCannotStore) {
    const struct {
        int channels;
        int bits;
    } cases[] = {{0, 16}, {-1, 16}, {1, 0}, {1, 33}, {70000, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " " + std::to_string(c.bits));
        AIFF_Handle* h = AIFF_OpenFile(path().c_str(), AIFF_FLAG_WRITE);
        EXPECT_EQ(AIFF_SetAudioFormat(h, c.channels, c.bits, 44100.0), -1);
        AIFF_CloseFile(h);
    }
}

// The FORM size would need 0xFFFFFFF0 plus the 46 bytes after it, more than 32 bits hold. The
// handle still takes the next write.
TEST_F(AiffWriter, SoundDataBeyondThe32BitSizesFails) {
    AIFF_Handle* h = AIFF_OpenFile(path().c_str(), AIFF_FLAG_WRITE);
    ASSERT_EQ(AIFF_SetAudioFormat(h, 1, 16, 44100.0), 1);
    ASSERT_EQ(AIFF_StartWritingSamples(h), 1);
    short samples[4] = {1, 2, 3, 4};
    // Refused before a byte is read from the caller's buffer.
    EXPECT_EQ(AIFF_WriteSamples(h, samples, 0xFFFFFFF0u), -1);
    EXPECT_EQ(AIFF_WriteSamples(h, samples, sizeof samples), 1);
    EXPECT_EQ(AIFF_EndWritingSamples(h), 1);
    EXPECT_EQ(AIFF_CloseFile(h), 1);
    EXPECT_EQ(readBE32At(readFile(path()), 22), 4u);
}

// Each unnamed marker takes 8 bytes: id 2, position 4, and an empty padded name 2. The 65536th
// marker is refused with 0, and the last one has id 65535 and position 65534.
TEST_F(AiffWriter, MarkersAreNumberedAndLimited) {
    AIFF_Handle* h = AIFF_OpenFile(path().c_str(), AIFF_FLAG_WRITE);
    ASSERT_EQ(AIFF_SetAudioFormat(h, 1, 8, 8000.0), 1);
    ASSERT_EQ(AIFF_StartWritingSamples(h), 1);
    ASSERT_EQ(AIFF_EndWritingSamples(h), 1);
    ASSERT_EQ(AIFF_StartWritingMarkers(h), 1);
    for (int i = 0; i < 65535; ++i) ASSERT_EQ(AIFF_WriteMarker(h, uint64_t(i), nullptr), 1);
    EXPECT_EQ(AIFF_WriteMarker(h, 1, nullptr), 0);
    ASSERT_EQ(AIFF_EndWritingMarkers(h), 1);
    EXPECT_EQ(AIFF_CloseFile(h), 1);
    std::string f = readFile(path());
    // Header 54 bytes with SSND, then MARK: 2 + 8 bytes per unnamed marker.
    EXPECT_EQ(f.substr(54, 4), "MARK");
    EXPECT_EQ(readBE32At(f, 58), 2u + 65535u * 8u);
    EXPECT_EQ(readBE16At(f, 62), 65535);
    EXPECT_EQ(readBE16At(f, 64 + 8 * 65534), 65535);
    EXPECT_EQ(readBE32At(f, 64 + 8 * 65534 + 2), 65534u);
    EXPECT_EQ(f.size(), 64u + 65535u * 8u);
}
