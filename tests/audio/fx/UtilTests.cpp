/*
 * Tests helpers from the engine's Util: the velocity curve, detune in cents, fileExists, the
 * FFTFREQS pair allocator, and the debug wave writers. writeWave and writeWave2 take their folders
 * from QUOLTFX_DEBUG_WAVE_FOLDER. Written files are read back with the AIFF library to check
 * format, scaled 16-bit samples and loop markers. Printed paths and errors are checked through
 * stdout capture.
 */
#include <gtest/gtest.h>

#include "aiff/QAiff.h"
#include "audio/fx/misc/Util.h"
#include "foundation/Print.h"
#include "support/TempFolder.h"

#include <cmath>
#include <cstdlib>
#include <string>

TEST(EngineUtil, VelocityCurve) {
    struct Case {
        float velocity;
        unsigned char scaling;
        float expected;
    };
    // Compared exactly. Scaling 64 keeps velocity, 0 raises it to the 8th power, 127 gives 1, and
    // 96 uses exponent 8^-0.5. Velocity 0.995 gives 1 at both 0 and 64.
    const Case cases[] = {
        {0.5f, 64, 0.5f},   {0.5f, 0, std::pow(0.5f, 8.0f)},
        {0.5f, 127, 1.0f},  {0.995f, 0, 1.0f},
        {0.995f, 64, 1.0f}, {0.25f, 96, std::pow(0.25f, float(std::pow(8.0, -0.5)))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.velocity) + " " + std::to_string(c.scaling));
        EXPECT_EQ(VelF(c.velocity, c.scaling), c.expected);
    }
}

TEST(EngineUtil, DetuneInCents) {
    struct Case {
        unsigned char type;
        unsigned short coarse;
        unsigned short fine;
        float expected;
    };
    // Worked values for type 1: coarse 1024 is +1200, 1023 is -50 and 8192 is -9600. Fine 8192
    // adds nothing and fine 0 gives -35.
    const Case cases[] = {
        {1, 0, 8192, 0.0f},      {1, 1024, 8192, 1200.0f}, {1, 8192, 8192, -9600.0f},
        {1, 1023, 8192, -50.0f}, {1, 0, 0, -35.0f},        {4, 1, 8192, float(701.95500087)},
        {2, 3, 16384, 40.0f},    {3, 1, 8192, 100.0f},     {0, 512, 8192, 25600.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.coarse) + " " + std::to_string(c.fine));
        EXPECT_EQ(getDetune(c.type, c.coarse, c.fine), c.expected);
    }
}

TEST(EngineUtil, FileTestAndSpectrumPairs) {
    TempFolder folder;
    std::string present = folder.write("here", "x").string();
    std::string absent = (folder.path() / "gone").string();
    EXPECT_TRUE(fileExists(present.data()));
    EXPECT_FALSE(fileExists(absent.data()));

    FFTFREQS pair;
    // Both arrays of a 16-entry pair must come back zero-filled, and deletion must null both
    // pointers.
    newFFTFREQS(&pair, 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(pair.partOne[i], 0.0f);
        EXPECT_EQ(pair.partTwo[i], 0.0f);
    }
    deleteFFTFREQS(&pair);
    EXPECT_EQ(pair.partOne, nullptr);
    EXPECT_EQ(pair.partTwo, nullptr);
}

namespace {

class DebugWave : public testing::Test {
protected:
    // Creates root/test for writeWave and root/out for writeWave2, and points the variable at the
    // first; it is unset after each test.
    void SetUp() override {
        std::filesystem::create_directory(first);
        std::filesystem::create_directory(second);
        setenv("QUOLTFX_DEBUG_WAVE_FOLDER", first.c_str(), 1);
    }
    void TearDown() override { unsetenv("QUOLTFX_DEBUG_WAVE_FOLDER"); }

    StdoutCapture capture;
    TempFolder root;
    const std::filesystem::path first = root.path() / "test";  // writeWave's
    const std::filesystem::path second = root.path() / "out";  // writeWave2's, beside it
};

}  // namespace

TEST_F(DebugWave, WritesScaledSamplesNamedByNoteAndFrequency) {
    float samples[3] = {2.0f, -0.5f, -3.0f};
    // Clamps to ±1 and scales in-range samples by 0.7 in place, then prints the path of P-0
    // N-<note>.aif.
    writeWave(samples, 3, 60, 0.0f);
    const std::string plain = first.string() + "/P-0 N-60.aif";
    EXPECT_EQ(capture.take(), plain + "\n");
    EXPECT_EQ(samples[0], 1.0f);
    EXPECT_EQ(samples[1], -0.5f * 0.7f);
    EXPECT_EQ(samples[2], -1.0f);

    // Read back: one channel, 16 bits, 48000 Hz and three frames. Clamped samples become ±32767,
    // and loop markers sit on the first and last frame.
    AIFF_Handle* h = AIFF_OpenFile(plain.c_str(), AIFF_FLAG_READ);
    ASSERT_NE(h, nullptr) << AIFF_LastOpenError();
    uint64_t frames = 0;
    int channels = 0, bits = 0;
    double rate = 0.0;
    ASSERT_EQ(AIFF_GetAudioFormat(h, &frames, &channels, &rate, &bits, nullptr), 1);
    EXPECT_EQ(frames, 3u);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(bits, 16);
    short written[3];
    ASSERT_EQ(AIFF_ReadSamples(h, written, sizeof written), sizeof written);
    EXPECT_EQ(written[0], 32767);
    EXPECT_EQ(written[1], short(-0.5f * 0.7f * 32767.0));
    EXPECT_EQ(written[2], -32767);
    uint64_t loop[2] = {};
    ASSERT_EQ(AIFF_ReadMarker(h, nullptr, &loop[0], nullptr), 1);
    ASSERT_EQ(AIFF_ReadMarker(h, nullptr, &loop[1], nullptr), 1);
    EXPECT_EQ(loop[0], 0u);
    EXPECT_EQ(loop[1], 2u);
    AIFF_CloseFile(h);

    // A non-zero frequency is appended with six decimals; writeWave2 names the file by number only
    // and writes into out.
    writeWave(samples, 3, 60, 440.0f);
    EXPECT_EQ(capture.take(), first.string() + "/P-0 N-60 (440.000000 Hz).aif\n");
    writeWave2(samples, 3, 7);
    EXPECT_EQ(capture.take(), second.string() + "/P-7.aif\n");
    EXPECT_TRUE(std::filesystem::exists(first / "P-0 N-60 (440.000000 Hz).aif"));
    EXPECT_TRUE(std::filesystem::exists(second / "P-7.aif"));
    EXPECT_FALSE(std::filesystem::exists(first / "P-7.aif"));
}

TEST_F(DebugWave, SecondExportFolderIsOutBesideTheFirst) {
    struct Case {
        std::string setting, first, second;
    };
    const std::string temporary = std::filesystem::temp_directory_path().string();
    // With or without a trailing slash the second folder is the sibling out; an empty setting
    // falls back to the system temp directory.
    const Case cases[] = {
        {"/data/dbg/test", "/data/dbg/test", "/data/dbg/out"},
        {"/data/dbg/test/", "/data/dbg/test/", "/data/dbg/out"},
        {"", temporary + "/test", temporary + "/out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        setenv("QUOLTFX_DEBUG_WAVE_FOLDER", c.setting.c_str(), 1);
        EXPECT_EQ(std::string(debugWaveFolder()), c.first);
        EXPECT_EQ(std::string(debugWave2Folder()), c.second);
    }
}

TEST_F(DebugWave, ReportsAFolderItCannotWriteInto) {
    const std::string missing = (root.path() / "missing").string();
    setenv("QUOLTFX_DEBUG_WAVE_FOLDER", missing.c_str(), 1);
    float samples[2] = {0.1f, 0.2f};
    writeWave(samples, 2, 1, 0.0f);
    // A missing folder prints the path followed by the error, yet the samples are still scaled.
    // The second writer scales them again, to 0.2 × 0.7 × 0.7.
    EXPECT_EQ(capture.take(), missing + "/P-0 N-1.aif\n-> ERROR: A wave file could not be exported (created).");
    EXPECT_FLOAT_EQ(samples[1], 0.2f * 0.7f);
    std::filesystem::remove(second);
    writeWave2(samples, 2, 1);
    EXPECT_EQ(capture.take(), second.string() + "/P-1.aif\n-> ERROR: A wave file could not be exported (created).");
    EXPECT_FLOAT_EQ(samples[1], 0.2f * 0.7f * 0.7f);
}
