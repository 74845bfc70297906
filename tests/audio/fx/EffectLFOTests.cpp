/*
 * Checks EffectLFO: its defaults, the rate in Hz and the per-call phase step, the wave shapes and
 * the value mapped into 0..1, the stereo phase offset, and the random amplitudes. The bytes are
 * set directly and UpdateParameters derives the rest; each process call advances the phase by the
 * frames in SOUND_BUFFER_SIZE at SAMPLE_RATE. The fixture resets those engine globals around every
 * test because some tests change them.
 */
#include <gtest/gtest.h>

#include "audio/fx/effects/EffectLFO.h"
#include "audio/fx/misc/Globals.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

class EffectLFOTest : public testing::Test {
protected:
    void SetUp() override { resetEffectEngineGlobals(); }
    void TearDown() override { resetEffectEngineGlobals(); }

    // Writes the four bytes and calls UpdateParameters, since the derived fields only follow the
    // bytes after that call.
    static EffectLFO& configure(EffectLFO& lfo, int frequency, int randomness, int shape, int stereo) {
        lfo.frequency = static_cast<unsigned char>(frequency);
        lfo.randomness = static_cast<unsigned char>(randomness);
        lfo.shape = static_cast<unsigned char>(shape);
        lfo.stereo = static_cast<unsigned char>(stereo);
        lfo.UpdateParameters();
        return lfo;
    }
};

}  // namespace

TEST_F(EffectLFOTest, ConstructionDefaults) {
    EffectLFO lfo;
    EXPECT_EQ(lfo.frequency, 40);
    EXPECT_EQ(lfo.randomness, 0);
    EXPECT_EQ(lfo.shape, 0);
    EXPECT_EQ(lfo.stereo, 96);
    EXPECT_STREQ(lfo.getName(), "*");
    EXPECT_EQ(lfo.getParameter(3), 0.0f);
    // Randomness 0: every amplitude is exactly 1.
    EXPECT_EQ(lfo.ampLeftStart, 1.0f);
    EXPECT_EQ(lfo.ampRightEnd, 1.0f);
    // Cosine at phase 0 gives the control value 1.
    float left = 0, right = 0;
    lfo.process(&left, &right);
    EXPECT_FLOAT_EQ(left, 1.0f);
}

// Worked cap: 5.859375 Hz times 4096 frames over 48000 Hz gives exactly 0.5 of a cycle.
TEST_F(EffectLFOTest, RateAndStepAt4096FramePieces) {
    struct Case {
        int frequency;
        double rateHz;
        float step;
    } cases[] = {
        {0, 0.0, 0.0f},
        {40, 0.2362, 0.2362f * 4096 / 48000},
        {127, 30.69, 0.5f},  // capped: above 5.859375 Hz a 4096-frame piece moves half a cycle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        EffectLFO lfo;
        configure(lfo, c.frequency, 0, 0, 64);
        EXPECT_NEAR(lfo.rateHz, c.rateHz, 0.005);
        EXPECT_NEAR(lfo.phaseStep, c.step, 1e-4);
    }
}

TEST_F(EffectLFOTest, StandingLFOGivesTheSameValues) {
    EffectLFO lfo;
    // At frequency 0 the step is 0, so every call gives the same pair.
    configure(lfo, 0, 0, 1, 80);
    float firstLeft, firstRight;
    lfo.process(&firstLeft, &firstRight);
    for (int i = 0; i < 5; ++i) {
        float left, right;
        lfo.process(&left, &right);
        EXPECT_EQ(left, firstLeft);
        EXPECT_EQ(right, firstRight);
    }
}

TEST_F(EffectLFOTest, ShapeValues) {
    EffectLFO lfo;
    configure(lfo, 0, 0, 1, 64);
    struct Case {
        float phase;
        float wave;
        float control;
    } cases[] = {{0.0f, 0.0f, 0.5f}, {0.25f, 1.0f, 1.0f}, {0.5f, 0.0f, 0.5f}, {0.75f, -1.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        EXPECT_FLOAT_EQ(lfo.getLFOShape(c.phase), c.wave);
        lfo.phaseLeft = c.phase;
        // UpdateParameters sets the right phase from the left one again, so both channels start
        // from the phase under test.
        lfo.UpdateParameters();
        float left, right;
        lfo.process(&left, &right);
        EXPECT_FLOAT_EQ(left, c.control);
        EXPECT_FLOAT_EQ(right, c.control);  // stereo 64: the same phase
    }
    configure(lfo, 0, 0, 0, 64);
    EXPECT_FLOAT_EQ(lfo.getLFOShape(0.5f), -1.0f);

    // Shape 5 is clamped to 1, and shapeType follows the clamped value.
    configure(lfo, 0, 0, 5, 64);
    EXPECT_EQ(lfo.shape, 1);
    EXPECT_EQ(lfo.shapeType, 1);
}

TEST_F(EffectLFOTest, StereoOffset) {
    struct Case {
        int stereo;
        float rightPhase;
    } cases[] = {{64, 0.0f}, {96, 32.0f / 127}, {0, 63.0f / 127}, {127, 63.0f / 127}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stereo);
        EffectLFO lfo;
        configure(lfo, 0, 0, 0, c.stereo);
        EXPECT_NEAR(lfo.phaseRight, c.rightPhase, 1e-6);
    }
}

TEST_F(EffectLFOTest, RandomAmplitudesStayInRange) {
    // A fixed seed keeps the run repeatable.
    std::srand(7);
    EffectLFO lfo;
    configure(lfo, 127, 127, 0, 64);
    EXPECT_FLOAT_EQ(lfo.randomDepth, 1.0f);
    for (int i = 0; i < 200; ++i) {
        float left, right;
        lfo.process(&left, &right);
        for (float amp : {lfo.ampLeftStart, lfo.ampLeftEnd, lfo.ampRightStart, lfo.ampRightEnd}) {
            EXPECT_GE(amp, 0.0f);
            EXPECT_LE(amp, 1.0f);
        }
        EXPECT_GE(left, 0.0f);
        EXPECT_LE(left, 1.0f);
    }
    configure(lfo, 127, 64, 0, 64);
    for (int i = 0; i < 50; ++i) {
        float left, right;
        lfo.process(&left, &right);
        // At randomness 64 an amplitude never falls below 1 - 64/127.
        EXPECT_GE(lfo.ampLeftEnd, 1.0f - 64.0f / 127 - 1e-6f);
    }
}

// The kernel sets SOUND_BUFFER_SIZE to every piece's length; the LFO must keep its rate
// in Hz whatever those lengths are.
TEST_F(EffectLFOTest, RateInHzHoldsForAnyPieceLength) {
    struct Case {
        const char* name;
        std::vector<int> pieces;
    } cases[] = {
        {"4096", {4096}},
        {"512", {512}},
        {"varying", {100, 37, 512, 4096, 1, 999, 2048, 64}},
    };
    // Three seconds of frames at 48000 Hz.
    const int totalFrames = 48000 * 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EffectLFO lfo;
        configure(lfo, 40, 0, 0, 64);
        int done = 0;
        size_t k = 0;
        while (done < totalFrames) {
            // The piece lengths are taken from the list in turn and repeat, and the last piece is
            // cut so the total comes to exactly three seconds.
            const int piece = std::min(c.pieces[k++ % c.pieces.size()], totalFrames - done);
            SOUND_BUFFER_SIZE = piece;
            float left, right;
            lfo.process(&left, &right);
            done += piece;
        }
        // After three seconds the phase must equal the fractional part of rate times three,
        // whatever the piece lengths were.
        const double expected = std::fmod(lfo.rateHz * 3.0, 1.0);
        EXPECT_NEAR(lfo.phaseLeft, expected, 1e-3);
    }
}

TEST_F(EffectLFOTest, StepFollowsTheSampleRate) {
    EffectLFO lfo;
    configure(lfo, 40, 0, 0, 64);
    SAMPLE_RATE = 96000;
    SOUND_BUFFER_SIZE = 4096;
    float left, right;
    lfo.process(&left, &right);
    // One 4096-frame call at 96 kHz advances the phase by rate * 4096 / 96000.
    EXPECT_NEAR(lfo.phaseLeft, lfo.rateHz * 4096 / 96000, 1e-6);
}

// Every instance draws its amplitudes from a generator of its own: the sequence rand()
// gives after srand(1), whatever other instances or the library's generator do meanwhile.
TEST_F(EffectLFOTest, EachInstanceDrawsTheLibrarySequenceOfSeedOneOnItsOwn) {
    std::srand(1);
    std::vector<float> expected;
    // The first 16 values of rand() after srand(1), scaled by 2^31 into [0, 1).
    for (int i = 0; i < 16; ++i) expected.push_back(static_cast<float>(std::rand() / 2147483648.0));

    EffectLFO first, second;
    configure(first, 127, 127, 0, 64);
    configure(second, 127, 127, 0, 64);
    // The four start amplitudes were drawn by the constructor; each wrap draws left, then right.
    std::vector<float> drawn[2];
    EffectLFO* lfos[2] = {&first, &second};
    // The loop runs until the first instance has made six wraps, or 12 draws; a wrap is seen as
    // the left phase falling.
    for (int call = 0; drawn[0].size() < 12; ++call) {
        std::srand(static_cast<unsigned>(call));  // the library's generator plays no part
        for (int i = 0; i < 2; ++i) {
            if (i == 1 && call % 3 == 0) continue;  // the second instance runs less often
            const float before = lfos[i]->phaseLeft;
            float left, right;
            lfos[i]->process(&left, &right);
            if (lfos[i]->phaseLeft < before) {
                drawn[i].push_back(lfos[i]->ampLeftEnd);
                drawn[i].push_back(lfos[i]->ampRightEnd);
            }
        }
    }
    // Values 0 to 3 went to the constructor's start amplitudes, so the wraps must give values 4 to
    // 15.
    const std::vector<float> wanted(expected.begin() + 4, expected.begin() + 16);
    EXPECT_EQ(drawn[0], wanted);
    ASSERT_GE(drawn[1].size(), 6u);
    // The second instance runs less often and falls behind, but its first six draws are still the
    // same values.
    EXPECT_EQ(std::vector<float>(drawn[1].begin(), drawn[1].begin() + 6),
              std::vector<float>(wanted.begin(), wanted.begin() + 6));
}
