/*
 * Compares the AIFF reader with two other tools on the same files. libsndfile writes files in
 * several formats. The samples this reader returns as floats must match libsndfile's own
 * normalized reading within 1e-6. As 32-bit integers they must match the written values once the
 * bits the format drops are cleared. When sox is installed, it checks files written through this
 * library's writer and also writes files for the reader to open.
 */
#include <gtest/gtest.h>

#include "aiff/QAiff.h"
#include "support/CommandOutput.h"
#include "support/TempFolder.h"

#include <sndfile.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Writes a ramp of `frames` frames with libsndfile and returns the samples as its integers.
std::vector<int> writeWithLibsndfile(const std::string& path, int format, int channels, int frames, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(sf, nullptr) << sf_strerror(nullptr);
    std::vector<int> samples(static_cast<size_t>(frames * channels));
    // The mask keeps the low 8 bits of every value at zero, so a 24-bit file loses nothing of it.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int((i * 2654435761u) & 0xFFFFFF00u);
    // The samples are returned even when the file could not be opened, and the EXPECT above
    // reports that case.
    if (sf) {
        sf_write_int(sf, samples.data(), sf_count_t(samples.size()));
        sf_close(sf);
    }
    return samples;
}

}  // namespace

TEST(AiffInterop, ReadsWhatLibsndfileWrites) {
    struct Case {
        const char* name;
        int format;
        int channels;
        int bits;
        int shift;  // bits of each left-justified sample the file keeps
    };
    // A negative shift marks a format whose integer samples are not compared: the float and u-law
    // files.
    const Case cases[] = {
        {"AIFF 8-bit", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 1, 8, 24},
        {"AIFF 16-bit", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 16, 16},
        {"AIFF 24-bit", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 24, 8},
        {"AIFF 32-bit", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, 1, 32, 0},
        {"AIFF-C float", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, 32, -1},
        {"AIFF-C little-endian", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 2, 16, 16},
        {"AIFF-C u-law", SF_FORMAT_AIFF | SF_FORMAT_ULAW, 1, 14, -2},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder.path() / "theirs.aif").string();
        const int frames = 256;  // even: libsndfile counts an odd 8-bit pad byte as a frame
        std::vector<int> written = writeWithLibsndfile(path, c.format, c.channels, frames, 32000);
        AIFF_Handle* h = AIFF_OpenFile(path.c_str(), AIFF_FLAG_READ);
        ASSERT_NE(h, nullptr) << AIFF_LastOpenError();
        uint64_t gotFrames = 0;
        int channels = 0, bits = 0;
        double rate = 0.0;
        ASSERT_EQ(AIFF_GetAudioFormat(h, &gotFrames, &channels, &rate, &bits, nullptr), 1);
        EXPECT_EQ(gotFrames, uint64_t(frames));
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(rate, 32000.0);
        EXPECT_EQ(bits, c.bits);

        // Their own reading of the file is the reference for the samples.
        SF_INFO info{};
        SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr);
        std::vector<float> theirs(written.size());
        // Normalized floats make libsndfile's values comparable with AIFF_ReadSamplesFloat.
        sf_command(sf, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
        EXPECT_EQ(sf_read_float(sf, theirs.data(), sf_count_t(theirs.size())), sf_count_t(theirs.size()));
        sf_close(sf);

        std::vector<float> ours(written.size());
        ASSERT_EQ(AIFF_ReadSamplesFloat(h, ours.data(), int(ours.size())), int(ours.size()));
        for (size_t i = 0; i < ours.size(); ++i) ASSERT_NEAR(ours[i], theirs[i], 1e-6) << i;
        if (c.shift >= 0) {
            // The float read has used up every frame, so the handle is rewound first.
            ASSERT_EQ(AIFF_Seek(h, 0), 1);
            std::vector<int32_t> wide(written.size());
            ASSERT_EQ(AIFF_ReadSamples32Bit(h, wide.data(), int(wide.size())), int(wide.size()));
            // The shift clears the bits the file does not keep. For 8-bit data 24 bits are
            // cleared, so only the top 8 bits of each written value are compared.
            for (size_t i = 0; i < wide.size(); ++i)
                ASSERT_EQ(wide[i], int32_t(uint32_t(written[i]) >> c.shift << c.shift)) << i;
        }
        AIFF_CloseFile(h);
    }
}

TEST(AiffInterop, SoxAgreesWithOurFiles) {
    if (!haveCommand("sox")) GTEST_SKIP() << "sox is not installed: the sox checks are skipped";
    TempFolder folder;
    const struct {
        int flags;
        int channels;
        int bits;
    } ours[] = {{0, 1, 16}, {0, 2, 24}, {AIFF_FLAG_AIFC, 2, 8}, {AIFF_FLAG_AIFC | AIFF_FLAG_LITTLE_ENDIAN, 2, 32}};
    for (const auto& c : ours) {
        SCOPED_TRACE(std::to_string(c.flags) + " " + std::to_string(c.bits));
        const std::string path = (folder.path() / "ours.aif").string();
        AIFF_Handle* h = AIFF_OpenFile(path.c_str(), AIFF_FLAG_WRITE | c.flags);
        ASSERT_EQ(AIFF_SetAudioFormat(h, c.channels, c.bits, 44100.0), 1);
        ASSERT_EQ(AIFF_StartWritingSamples(h), 1);
        // 4410 frames of silence, 0.1 s at 44100 Hz. The byte count is frames times channels times
        // bytes per sample.
        std::vector<unsigned char> zeros(size_t(4410 * c.channels * (c.bits / 8)));
        ASSERT_EQ(AIFF_WriteSamples(h, zeros.data(), zeros.size()), 1);
        ASSERT_EQ(AIFF_EndWritingSamples(h), 1);
        ASSERT_EQ(AIFF_CloseFile(h), 1);
        // Each sox --i query prints one property of the file, and the sample count is expected to
        // be 4410 for mono and stereo alike.
        EXPECT_EQ(commandOutput("sox --i -r '" + path + "'"), "44100\n");
        EXPECT_EQ(commandOutput("sox --i -c '" + path + "'"), std::to_string(c.channels) + "\n");
        EXPECT_EQ(commandOutput("sox --i -b '" + path + "'"), std::to_string(c.bits) + "\n");
        EXPECT_EQ(commandOutput("sox --i -s '" + path + "'"), "4410\n");
    }
    const struct {
        const char* options;
        int bits;
        int channels;
    } theirs[] = {{"-b 16 -c 2", 16, 2}, {"-b 24 -c 1", 24, 1}, {"-e floating-point -b 32 -c 2 -t aifc", 32, 2}};
    for (const auto& c : theirs) {
        SCOPED_TRACE(c.options);
        const std::string path = (folder.path() / "sox.aif").string();
        // A 0.1 s sine at 48000 Hz, so sox writes 4800 frames.
        ASSERT_EQ(
            std::system(("sox -n -r 48000 " + std::string(c.options) + " '" + path + "' synth 0.1 sine 440").c_str()),
            0);
        AIFF_Handle* h = AIFF_OpenFile(path.c_str(), AIFF_FLAG_READ);
        ASSERT_NE(h, nullptr) << AIFF_LastOpenError();
        uint64_t frames = 0;
        int channels = 0, bits = 0;
        double rate = 0.0;
        ASSERT_EQ(AIFF_GetAudioFormat(h, &frames, &channels, &rate, &bits, nullptr), 1);
        EXPECT_EQ(frames, 4800u);
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(rate, 48000.0);
        EXPECT_EQ(bits, c.bits);
        std::vector<float> samples(size_t(4800 * c.channels));
        // Every sample must read back as a float, including from the AIFF-C float file.
        EXPECT_EQ(AIFF_ReadSamplesFloat(h, samples.data(), int(samples.size())), int(samples.size()));
        AIFF_CloseFile(h);
    }
}
