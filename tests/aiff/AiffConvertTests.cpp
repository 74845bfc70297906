/*
 * Runs the AiffConvert functions end to end on files in a temporary folder. convert2Aiff writes a
 * file whose bytes are checked at fixed offsets. loadAiffFile fills channel buffers that are read
 * back through getters, and findMarkers and convertToMonoFiles read marker positions and split
 * channels. Captured standard output shows what each call printed. Loaded state stays behind the
 * getters between calls, so the fixture releases it with cleanAiffFile after each test.
 */
#include <gtest/gtest.h>

#include "aiff/AiffConvert.h"
#include "foundation/Print.h"
#include "support/TempFolder.h"

#include "AiffBytes.h"

#include <cstring>
#include <string>
#include <vector>

using namespace aifftest;

namespace {

class AiffConvert : public testing::Test {
protected:
    void TearDown() override { cleanAiffFile(); }

    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    std::string write(const std::string& name, const std::string& bytes) const {
        return folder.write(name, bytes).string();
    }

    StdoutCapture capture;
    TempFolder folder;
};

// Packs the values as big-endian 16-bit sample bytes, the way a 16-bit AIFF file stores them.
std::string samples16(std::initializer_list<int16_t> values) {
    std::string out;
    for (int16_t v : values) out += be16(uint16_t(v));
    return out;
}

}  // namespace

TEST_F(AiffConvert, WritesMonoBlockWithLoopMarkers) {
    std::vector<int16_t> samples(1000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i * 37);
    ASSERT_EQ(convert2Aiff(path("loop.aif").c_str(), samples.data(), 1000, 1, 16, 0, 999, 48000.0f), 0);
    std::string f = readFile(path("loop.aif"));
    // The offsets follow the layout: a 12-byte FORM header, the COMM ID and size at 12 and 16,
    // then channels at 20, frames at 22, bits at 26 and the 10-byte rate at 28.
    EXPECT_EQ(readBE32At(f, 22), 1000u);
    EXPECT_EQ(f.substr(28, 10), rate(48000.0));
    EXPECT_EQ(f.substr(38, 4), "SSND");
    // The SSND size of 2008 is 8 bytes of offset and block size plus 1000 samples of 2 bytes each,
    // so its data ends at 46 + 2008 = 2054, where MARK begins.
    EXPECT_EQ(readBE32At(f, 42), 2008u);
    EXPECT_EQ(f.substr(2054, 4), "MARK");
    EXPECT_EQ(readBE16At(f, 2062), 2);
    EXPECT_EQ(f.substr(2064, 6), be16(1) + be32(0));
    // Each marker is an ID, a 32-bit position and a length-prefixed name. Here 1 + 10 name bytes
    // is odd, so a pad byte puts the second marker at 2070 + 12 = 2082.
    EXPECT_EQ(f.substr(2070, 11), std::string("\x0aloop begin", 11));
    EXPECT_EQ(f.substr(2082, 6), be16(2) + be32(999));
    EXPECT_EQ(f.substr(2088, 9), std::string("\x08loop end", 9));
    EXPECT_EQ(readBE32At(f, 4), f.size() - 8);
    // The markers reported right after the write already match the loop that was passed in.
    EXPECT_EQ(getMarker1(), 0);
    EXPECT_EQ(getMarker2(), 999);

    ASSERT_EQ(findMarkers(path("loop.aif").c_str()), 0);
    EXPECT_EQ(getMarker1(), 0);
    EXPECT_EQ(getMarker2(), 999);
    EXPECT_EQ(getSampleLen(), 1000);
    EXPECT_EQ(capture.take(), "");
}

TEST_F(AiffConvert, WritesNoMarkersWithoutALoop) {
    int16_t samples[4] = {1, 2, 3, 4};
    // A negative start, an empty loop and a start past the end each produce a file without
    // markers.
    const struct {
        int start;
        unsigned end;
    } cases[] = {{-1, 3}, {2, 2}, {3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        ASSERT_EQ(convert2Aiff(path("plain.aif").c_str(), samples, 4, 2, 16, c.start, c.end, 44100.0f), 0);
        std::string f = readFile(path("plain.aif"));
        // The file is 54 header bytes (12 for FORM, 26 for COMM, 16 for the SSND header and its
        // fields) plus 8 bytes of samples, with no MARK chunk.
        EXPECT_EQ(f.size(), 54u + 8u);
        EXPECT_EQ(f.find("MARK"), std::string::npos);
    }
}

TEST_F(AiffConvert, ReportsFailures) {
    int16_t samples[2] = {1, 2};
    // A path in a folder that does not exist, zero channels and 40 bits per sample each make the
    // write fail with -1.
    EXPECT_EQ(convert2Aiff(path("missing/x.aif").c_str(), samples, 2, 1, 16, 0, 1, 48000.0f), -1);
    EXPECT_EQ(convert2Aiff(path("zero.aif").c_str(), samples, 2, 0, 16, 0, 1, 48000.0f), -1);
    EXPECT_EQ(convert2Aiff(path("wide.aif").c_str(), samples, 2, 1, 40, 0, 1, 48000.0f), -1);
    EXPECT_EQ(setMarkers(nullptr, 0, 1), -1);
    EXPECT_EQ(convert2Aiff2(nullptr, nullptr, 0), 0);
}

TEST_F(AiffConvert, LoadsMonoAndStereoFiles) {
    std::string stereo = write(
        "stereo.aif",
        form("AIFF", chunk("COMM", comm(2, 3, 16)) + chunk("SSND", ssnd(samples16({-32767, 32767, -32768, 0, 1, 2})))));
    ASSERT_EQ(loadAiffFile(stereo.c_str()), 3);
    EXPECT_EQ(getAiffFileSize(), 3);
    ASSERT_NE(getAiffFileRight(), nullptr);
    // Stereo samples are interleaved, so left gets -32767, -32768, 1 and right gets 32767, 0, 2.
    EXPECT_EQ(getAiffFileLeft()[0], -1.0f);
    EXPECT_EQ(getAiffFileRight()[0], 1.0f);
    // The scale is 1/32767 and -32768 is not clamped, so it comes out just below -1.
    EXPECT_EQ(getAiffFileLeft()[1], float(-32768 / 32767.0));
    EXPECT_EQ(getAiffFileRight()[2], float(2 / 32767.0));
    cleanAiffFile();
    EXPECT_EQ(getAiffFileLeft(), nullptr);
    EXPECT_EQ(getAiffFileSize(), 0);

    std::string mono =
        write("mono.aif", form("AIFF", chunk("COMM", comm(1, 2, 16)) + chunk("SSND", ssnd(samples16({100, -100})))));
    ASSERT_EQ(loadAiffFile(mono.c_str()), 2);
    EXPECT_EQ(getAiffFileRight(), nullptr);
    EXPECT_EQ(getAiffFileLeft()[1], float(-100 / 32767.0));
    cleanAiffFile();

    std::string floats;
    for (float v : {0.25f, -0.5f}) floats += be32(ieee754_write_single(v));
    std::string fl =
        write("float.aif", form("AIFC", chunk("COMM", commC(2, 1, 32, "FL32")) + chunk("SSND", ssnd(floats))));
    // FL32 samples in an AIFF-C file come through as floats without scaling.
    ASSERT_EQ(loadAiffFile(fl.c_str()), 1);
    EXPECT_EQ(getAiffFileLeft()[0], 0.25f);
    EXPECT_EQ(getAiffFileRight()[0], -0.5f);
    cleanAiffFile();

    std::string mono24 =
        write("mono24.aif", form("AIFF", chunk("COMM", comm(1, 2, 24)) + chunk("SSND", ssnd(std::string(6, '\1')))));
    // A 24-bit file still returns its 2 frames, but it leaves no buffer and a size of 0.
    EXPECT_EQ(loadAiffFile(mono24.c_str()), 2);
    EXPECT_EQ(getAiffFileLeft(), nullptr);
    EXPECT_EQ(getAiffFileSize(), 0);
    EXPECT_EQ(capture.take(), "");
}

TEST_F(AiffConvert, PrintsWhyALoadFails) {
    struct Case {
        const char* name;
        std::string file;
        const char* line;
    };
    // In the second case the COMM chunk promises 4 frames, but SSND holds only 2 samples.
    const Case cases[] = {
        {"not AIFF", "nothing", "ERROR: File '%s' could not be opened.\n"},
        {"samples missing", form("AIFF", chunk("COMM", comm(1, 4, 16)) + chunk("SSND", ssnd(samples16({1, 2})))),
         "ERROR: The file could not be read completely.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = write("bad.aif", c.file);
        EXPECT_EQ(loadAiffFile(p.c_str()), -1);
        char expected[1024];
        std::snprintf(expected, sizeof expected, c.line, p.c_str());
        EXPECT_EQ(capture.take(), expected);
        // The case name is passed as a path that does not exist, so findMarkers cannot open it.
        EXPECT_EQ(findMarkers(c.name), -1);
        EXPECT_EQ(capture.take(), std::string("ERROR: File '") + c.name + "' could not be opened.\n");
    }
}

TEST_F(AiffConvert, WarnsOnceAboutAThirdMarker) {
    std::string marks = be16(3) + marker(1, 10, "a") + marker(2, 20, "b") + marker(3, 30, "c");
    std::string p = write("three.aif", form("AIFF", chunk("COMM", comm(1, 40, 8)) + chunk("MARK", marks) +
                                                        chunk("SSND", ssnd(std::string(40, '\0')))));
    // Only the first two markers are used, and the third is reported once and ignored.
    ASSERT_EQ(findMarkers(p.c_str()), 0);
    EXPECT_EQ(getMarker1(), 10);
    EXPECT_EQ(getMarker2(), 20);
    EXPECT_EQ(getSampleLen(), 40);
    EXPECT_EQ(capture.take(), "WARNING: Unsupported additional markers in audio file. Ignoring.\n");
}

TEST_F(AiffConvert, SplitsStereoIntoChannelFiles) {
    std::string marks = be16(2) + marker(1, 1, "") + marker(2, 2, "");
    std::string p = write("split.aif", form("AIFF", chunk("COMM", comm(2, 3, 16)) + chunk("MARK", marks) +
                                                        chunk("SSND", ssnd(samples16({1, -1, 2, -2, 32767, -32767})))));
    const std::string out = folder.path().string() + "/";
    struct Case {
        int outBits;
        size_t bytes;
    };
    for (const Case& c : {Case{16, 6}, Case{32, 12}}) {
        SCOPED_TRACE(c.outBits);
        // Each output file holds one channel's 3 samples in host byte order: 6 bytes at 16 bits,
        // or 12 bytes as 32-bit floats.
        ASSERT_EQ(convertToMonoFiles(p.c_str(), out.c_str(), "voice", c.outBits), 0);
        std::string left = readFile(out + "voice (L).pcm");
        std::string right = readFile(out + "voice (R).pcm");
        ASSERT_EQ(left.size(), c.bytes);
        ASSERT_EQ(right.size(), c.bytes);
        if (c.outBits == 16) {
            int16_t r[3];
            std::memcpy(r, right.data(), 6);
            EXPECT_EQ(r[0], -1);
            EXPECT_EQ(r[2], -32767);
        } else {
            float r[3];
            std::memcpy(r, right.data(), 12);
            // Right gets -1, -2 and -32767. As floats each is divided by 32767, so -32767 becomes
            // exactly -1.
            EXPECT_EQ(r[1], float(-2 / 32767.0));
            EXPECT_EQ(r[2], -1.0f);
        }
    }
    EXPECT_EQ(getMarker1(), 1);
    EXPECT_EQ(getMarker2(), 2);

    std::string mono =
        write("mono.aif", form("AIFF", chunk("COMM", comm(1, 1, 16)) + chunk("SSND", ssnd(samples16({1})))));
    // A mono file is refused with a channel-count message.
    EXPECT_EQ(convertToMonoFiles(mono.c_str(), out.c_str(), "m", 16), -1);
    EXPECT_EQ(capture.take(), "ERROR: The channel count of the file is not supported.\n");
    EXPECT_EQ(convertToMonoFiles(p.c_str(), (out + "missing/").c_str(), "voice", 16), -1);
    EXPECT_EQ(capture.take(), "ERROR: The file for left channel could not be opened.\n");
    // A base name of 1100 characters fails too, and only the word ERROR is checked in its message.
    EXPECT_EQ(convertToMonoFiles(p.c_str(), out.c_str(), std::string(1100, 'n').c_str(), 16), -1);
    EXPECT_NE(capture.take().find("ERROR"), std::string::npos);
}
