/*
 * Tests the phaser kernel through its public calls. A parameter write is stored and printed at
 * once, but it reaches the effect as a byte only when applyParameterChanges or the next render
 * applies it; a reset likewise waits for the next render call. Other tests cover how the two split
 * points clamp and in what order, the sample rate, the bypass and pass-through paths, long calls
 * cut into pieces by the frame limit, the dry/wet mix with its clamping and subnormal flushing,
 * and the lifetime of shared and lazily made resources. Most tests start from a fresh
 * KernelFixture and wrap writes in StdoutCapture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "audio/fx/effects/EffectManager.h"
#include "audio/fx/misc/Globals.h"
#include "dispatch/Dispatch.h"
#include "extension/kernel/KernelTestSupport.h"
#include "extension/kernel/ParameterTable.h"
#include "extension/kernel/Quolt_Brin_Phaser_Extension_DSPKernel.h"
#include "foundation/Print.h"

namespace {

using Kernel = Quolt_Brin_Phaser_Extension_DSPKernel;

// A kernel as the adapter leaves it: initialised for stereo at 48000 Hz with the audio
// unit's defaults sent.
struct KernelFixture : testing::Test {
    // Runs before each test; the tests that loop over cases call it again so each case starts from
    // a fresh default kernel.
    void SetUp() override { kernel = makeDefaultKernel(); }

    // Renders `in` through the kernel in one call; returns the output.
    StereoBuffers render(StereoBuffers& in, unsigned frames, const AURenderEvent* events = nullptr) {
        StereoBuffers out(frames);
        // The final 0 is passed to setBuffers unchanged in every call in these tests.
        kernel->setBuffers(in.list(), out.list(), 0);
        AudioTimeStamp time;
        kernel->processWithEvents(&time, frames, events, nullptr);
        return out;
    }

    // Owned by the fixture and replaced on each SetUp, so a case never sees the state of the one
    // before it.
    std::unique_ptr<Kernel> kernel;
};

// Each case gives an address, the value written, the effect parameter it feeds (-1 for none) and
// the byte expected there. The mix bytes truncate value × 127: 0.5 gives 63.5, so 63; 0.25 gives
// 31.75, so 31. getParameter returns the raw value even when the byte is clamped: -0.5 is stored
// as -0.5 while its byte is 0.
TEST_F(KernelFixture, ParameterWritesStoreTheValueAndPassTheEffectItsByte) {
    struct Case {
        unsigned long long address;
        float value;
        int effectIndex;  // -1: no effect parameter
        int byte;
    } cases[] = {
        // clang-format off
        {7, 0.5f, 6, 63},    {9, 1.0f, 7, 127},  {11, 0.5f, 1, 63},  {12, 0.25f, 2, 31},
        {13, 0.0f, 3, 0},    {15, 0.75f, 5, 95}, {10, 0.2f, 9, 25},  {8, 0.5f, 8, 6},
        {8, 1.0f, 8, 6},     {8, 0.05f, 8, 6},   {8, 0.99f, 8, 11},  {14, 0.99f, 4, 0},
        {14, 1.0f, 4, 1},    {7, -0.5f, 6, 0},   {0, 0.7f, -1, 0},   {16, 0.25f, -1, 0},
        {4, 1.0f, -1, 0},    {28, 127.0f, -1, 0},
        // clang-format on
        // Beyond the range the byte saturates instead of wrapping (2.1 × 127 would give 10).
        {7, 2.1f, 6, 127},
        {9, 1.5f, 7, 127},
        {8, 3.0f, 8, 11},
        {14, 5.0f, 4, 1},
        {10, INFINITY, 9, 127},
        {11, NAN, 1, 0},
    };
    // Cases run in sequence on one kernel, so each case also checks that a new write replaces the
    // earlier one.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.address) + " = " + std::to_string(c.value));
        StdoutCapture capture;
        kernel->setParameter(c.address, c.value);
        char line[96];
        // The expected echo uses the same %llu and %f formatting, so a value such as 0.25 appears
        // as 0.250000.
        std::snprintf(line, sizeof line, "unit received parameter : address:%llu, value:%f\n", c.address,
                      double(c.value));
        EXPECT_EQ(capture.text(), line);
        // NaN never compares equal, so it is checked by class instead of by value.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(kernel->getParameter(c.address)));
        } else {
            EXPECT_EQ(kernel->getParameter(c.address), c.value);
        }
        // The write only stores the value; the render thread applies it at its next piece.
        kernel->applyParameterChanges();
        // Addresses 0, 4, 16 and 28 feed no effect byte, so for them only the stored value and the
        // printed line are checked.
        if (c.effectIndex >= 0) {
            EXPECT_EQ(kernel->effect()->getParameter_Char(c.effectIndex), c.byte);
        }
    }
}

// Writes at address 29 and above print nothing and are not stored; ~0ull tests the largest
// address, and a read at 40 gives 0.
TEST_F(KernelFixture, AddressesOf29AndAboveAreIgnored) {
    StdoutCapture capture;
    kernel->setParameter(29, 1);
    kernel->setParameter(~0ull, 1);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(kernel->getParameter(40), 0.0f);
}

// Address 5 is the low split point and 6 the high one. The stored value stays as written, but the
// applied cutoff is the square root of the value after clamping: low 0.9 against high 0.4 gives
// sqrt(0.4). The high point is held at or above the low one, and both are held to 0..1, so 7 gives
// 1 and -3 gives 0.
TEST_F(KernelFixture, SplitPointsClampAgainstEachOtherBeforeTheSquareRoot) {
    StdoutCapture quiet;
    kernel->setParameter(6, 0.4f);
    kernel->setParameter(5, 0.9f);
    kernel->applyParameterChanges();
    EXPECT_EQ(kernel->getParameter(5), 0.9f);
    EXPECT_EQ(kernel->crossover().cutoff1(), std::sqrt(0.4f));

    kernel->setParameter(5, 0.1f);
    kernel->setParameter(6, 0.05f);
    kernel->applyParameterChanges();
    EXPECT_EQ(kernel->crossover().cutoff2(), std::sqrt(0.1f));
    kernel->setParameter(6, 7.0f);
    kernel->applyParameterChanges();
    EXPECT_EQ(kernel->crossover().cutoff2(), 1.0f);
    kernel->setParameter(5, -3.0f);
    kernel->applyParameterChanges();
    EXPECT_EQ(kernel->crossover().cutoff1(), 0.0f);
}

// The low point is written before the reset, so the check after it shows that reset restores the
// points last sent, not initial values.
TEST_F(KernelFixture, ResetKeepsTheSplitPointsTheUnitSent) {
    {
        // The unit sends every value again after allocating: written after the high
        // point, the low one no longer clamps against the high point's initial 0.
        StdoutCapture quiet;
        kernel->setParameter(5, 0.33f);
    }
    kernel->effect()->setParameterChar(0, 64);
    kernel->effect()->setParameterChar(10, 1);
    // reset only marks the kernel; the effect still holds byte 0 = 64 until a render runs the
    // reset.
    kernel->reset();
    // The reset is the render thread's: it runs at the start of the next call.
    EXPECT_EQ(kernel->effect()->getParameter_Char(0), 64);
    StereoBuffers silence(64);
    render(silence, 64);
    // After the render both the crossover and each channel's splitter ask for sqrt(0.33) and
    // sqrt(0.66), while the effect's bytes 0 and 10 go back to 127 and 0.
    EXPECT_EQ(kernel->crossover().cutoff1(), std::sqrt(0.33f));
    EXPECT_EQ(kernel->crossover().lowSplitter(0).requestedCutoff(), std::sqrt(0.33f));
    EXPECT_EQ(kernel->crossover().highSplitter(1).requestedCutoff(), std::sqrt(0.66f));
    EXPECT_EQ(kernel->effect()->getParameter_Char(0), 127);
    EXPECT_EQ(kernel->effect()->getParameter_Char(10), 0);
}

// init passes the new rate to the engine, the crossover and the analyser. The engine keeps an
// integer rate, so 44100.5 becomes 44100.
TEST_F(KernelFixture, SampleRateReachesTheEngineTheCrossoverAndTheAnalyser) {
    StdoutCapture quiet;
    kernel->init(2, 96000);
    EXPECT_EQ(kernel->getSamplerate(), 96000.0f);
    EXPECT_EQ(kernel->getEngineSamplerate(), 96000);
    EXPECT_EQ(kernel->crossover().samplerate(), 96000.0f);
    EXPECT_EQ(kernel->analyser().getSamplerate(), 96000.0f);
    kernel->setSamplerate(44100.5f);
    EXPECT_EQ(kernel->getEngineSamplerate(), 44100);
}

// Each case switches to a path that must copy the input exactly: the bypass flag, a value of 1 at
// address 1, or a channel count other than two.
TEST_F(KernelFixture, BypassParameterOneAndOtherChannelCountsCopyBitForBit) {
    struct Case {
        const char* name;
        void (*apply)(Kernel&);
        unsigned channels;
    } cases[] = {
        {"bypass flag", [](Kernel& k) { k.setBypassed(true); }, 2},
        {"parameter 1",
         [](Kernel& k) {
             StdoutCapture q;
             k.setParameter(1, 1.0f);
         },
         2},
        {"mono kernel", [](Kernel& k) { k.init(1, 48000); }, 1},
        {"four-channel kernel", [](Kernel& k) { k.init(4, 48000); }, 4},
    };
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh kernel per case, since init and bypass change state that would carry over.
        SetUp();
        c.apply(*kernel);
        StereoBuffers in(700, c.channels);
        in.fillNoise(rng);
        StereoBuffers out(700, c.channels);
        kernel->setBuffers(in.list(), out.list(), 0);
        AudioTimeStamp time;
        kernel->processWithEvents(&time, 700, nullptr, nullptr);
        for (unsigned ch = 0; ch < c.channels; ++ch) EXPECT_EQ(out.samples[ch], in.samples[ch]) << ch;
    }
}

// The work rows hold the frame limit of their allocation: a longer call is cut into
// pieces of that length, exactly as calls of that length would render it; a kernel whose
// rows were never made passes its input through.
TEST(KernelRows, SizedByTheFrameLimitTheyCutLongerCallsIntoPiecesAndNoRowsPassThrough) {
    StdoutCapture quiet;
    const auto make = [](int limit) {
        auto k = std::make_unique<Kernel>();
        k->init(2, 48000);
        k->setMaximumFramesToRender(limit);
        if (limit > 0) k->allocateRenderResources();
        for (const auto& row : kQuoltParameters) k->setParameter(row.address, row.defaultValue);
        return k;
    };
    std::mt19937 rng(12);
    StereoBuffers in(1300);
    in.fillNoise(rng, 0.5f);
    AudioTimeStamp time{};

    // 1300 frames with a limit of 512 are rendered as pieces of 512, 512 and 276.
    auto whole = make(512);
    EXPECT_EQ(whole->maximumPieceFrames(), 512u);
    StereoBuffers out(1300);
    whole->setBuffers(in.list(), out.list(), 0);
    whole->processWithEvents(&time, 1300, nullptr, nullptr);

    auto pieces = make(512);
    // A second kernel with the same state renders those pieces one call each; its output must
    // match the long call bit for bit at the same offsets.
    for (unsigned start : {0u, 512u, 1024u}) {
        const unsigned frames = std::min(512u, 1300u - start);
        StereoBuffers pieceIn(frames), pieceOut(frames);
        for (unsigned c = 0; c < 2; ++c) std::copy_n(in.samples[c].begin() + start, frames, pieceIn.samples[c].begin());
        pieces->setBuffers(pieceIn.list(), pieceOut.list(), 0);
        pieces->processWithEvents(&time, frames, nullptr, nullptr);
        for (unsigned c = 0; c < 2; ++c)
            EXPECT_TRUE(
                std::equal(pieceOut.samples[c].begin(), pieceOut.samples[c].end(), out.samples[c].begin() + start))
                << "channel " << c << " from " << start;
    }
    // Makes sure the long call really processed the audio, so the piece comparison is not passing
    // on two plain copies.
    EXPECT_NE(out.samples, in.samples);

    auto bare = make(0);
    EXPECT_EQ(bare->maximumPieceFrames(), 0u);
    StereoBuffers passed(1300);
    bare->setBuffers(in.list(), passed.list(), 0);
    bare->processWithEvents(&time, 1300, nullptr, nullptr);
    EXPECT_EQ(passed.samples, in.samples);
}

// Address 16 is the dry/wet mix; at 0 the output equals the input exactly, although the bands
// still run.
TEST_F(KernelFixture, MixZeroGivesTheDryInput) {
    StdoutCapture quiet;
    kernel->setParameter(16, 0.0f);
    std::mt19937 rng(6);
    StereoBuffers in(2048);
    in.fillNoise(rng);
    StereoBuffers out = render(in, 2048);
    EXPECT_EQ(out.samples, in.samples);
}

// The mix is held to 0..1 and a value that is not finite counts as 0, so the output stays
// the dry input or the full effect instead of turning into NaN.
TEST_F(KernelFixture, MixOutsideZeroToOneIsHeldAndNonFiniteCountsAsZero) {
    const auto mix = quoltParameterAddress("kPhaserDryWet");
    struct Case {
        const char* name;
        float value;
        float heldTo;
    } cases[] = {{"NaN", NAN, 0},
                 {"infinity", INFINITY, 0},
                 {"minus infinity", -INFINITY, 0},
                 {"below 0", -0.5f, 0},
                 {"above 1", 2.0f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reseeded per case so every case renders the same noise.
        std::mt19937 rng(9);
        StereoBuffers in(1500);
        in.fillNoise(rng);
        SetUp();
        StdoutCapture quiet;
        kernel->setParameter(mix, c.heldTo);
        const StereoBuffers expected = render(in, 1500);
        SetUp();
        kernel->setParameter(mix, c.value);
        const StereoBuffers out = render(in, 1500);
        EXPECT_EQ(out.samples, expected.samples);
    }
}

// The kernel's arithmetic runs with subnormals flushed: at mix 0 a subnormal input sample
// comes out as 0 and every other sample unchanged; the bypass stays a plain copy, and the
// caller's floating-point mode is back when the render returns.
TEST_F(KernelFixture, SubnormalsFlushOnlyInsideTheKernelsArithmetic) {
    const float tiny = 1e-40f;
    ASSERT_EQ(std::fpclassify(tiny), FP_SUBNORMAL);
    std::mt19937 rng(10);
    StereoBuffers in(600);
    in.fillNoise(rng);
    for (int i = 0; i < 600; i += 7) in.samples[0][i] = in.samples[1][i] = i % 2 ? tiny : -tiny;

    StdoutCapture quiet;
    kernel->setParameter(quoltParameterAddress("kPhaserDryWet"), 0.0f);
    const StereoBuffers mixZero = render(in, 600);
    // At mix 0 the kernel's blend returns the dry sample, but a flushed subnormal comes out as 0
    // while every other sample is unchanged.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 600; ++i)
            ASSERT_EQ(mixZero.samples[ch][i], i % 7 == 0 ? 0.0f : in.samples[ch][i]) << ch << ":" << i;

    kernel->setParameter(quoltParameterAddress("kBypass"), 1.0f);
    const StereoBuffers bypassed = render(in, 600);
    EXPECT_EQ(bypassed.samples, in.samples);

    // volatile stops the compiler folding the product; 1e-38 × 0.01 = 1e-40 must still be
    // subnormal, which shows flushing was switched off again when the render returned.
    volatile float small = 1e-38f;
    EXPECT_EQ(std::fpclassify(small * 0.01f), FP_SUBNORMAL);
}

// At full mix each output sample must equal (LP + BP) + HP added in that order; with float
// rounding a different grouping could differ in the last bit.
TEST_F(KernelFixture, FullMixIsTheSumOfTheBandsWithTheEffectOnTheMiddle) {
    StdoutCapture quiet;
    kernel->setParameter(16, 1.0f);
    std::mt19937 rng(7);
    StereoBuffers in(1024);
    in.fillNoise(rng);
    StereoBuffers out = render(in, 1024);
    std::vector<float> expected(1024);
    BandSplitFilter3& bands = kernel->crossover();
    for (int i = 0; i < 1024; ++i) {
        // The bands still hold the last render's data, since the crossover is read after
        // processWithEvents returns.
        const float sum = (bands.bandLP(0)[i] + bands.bandBP(0)[i]) + bands.bandHP(0)[i];
        ASSERT_EQ(out.samples[0][i], sum) << i;
    }
    EXPECT_NE(out.samples[0], in.samples[0]);
}

// The same list serves as input and output; the result must differ from the dry copy and stay
// finite.
TEST_F(KernelFixture, InPlaceBuffersAreProcessedWithoutACopy) {
    std::mt19937 rng(8);
    StereoBuffers in(512);
    in.fillNoise(rng);
    const auto dry = in.samples;
    kernel->setBuffers(in.list(), in.list(), 0);
    AudioTimeStamp time;
    kernel->processWithEvents(&time, 512, nullptr, nullptr);
    EXPECT_NE(in.samples, dry);
    for (float x : in.samples[1]) ASSERT_TRUE(std::isfinite(x));
}

// A note-on and a timing-clock byte are queued at frame 0 with an output block attached; the count
// stays 0, so nothing is forwarded.
TEST_F(KernelFixture, MidiIsDroppedSinceThruIsOff) {
    int forwarded = 0;
    auto block = std::make_shared<const AUMIDIOutputEventBlock>(
        [&](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) { return ++forwarded, 0; });
    EventList events;
    events.midi(0, 0x90);
    events.midi(0, 0xF8);
    StereoBuffers in(64), out(64);
    kernel->setBuffers(in.list(), out.list(), 0);
    AudioTimeStamp time;
    kernel->processWithEvents(&time, 64, events.head(), block.get());
    EXPECT_EQ(forwarded, 0);
}

// A parameter event at frame 10 writes 0.5 to address 7. Its print goes through the main queue, so
// the text appears only after drain, and the effect byte 6 becomes 63 within the same render.
TEST_F(KernelFixture, ParameterEventsInsideABufferPrintOnTheMainQueue) {
    EventList events;
    events.parameter(10, 7, 0.5f);
    StereoBuffers in(32);
    StdoutCapture capture;
    render(in, 32, events.head());
    DispatchQueue::main().drain();
    EXPECT_EQ(capture.text(), "unit received parameter : address:7, value:0.500000\n");
    EXPECT_EQ(kernel->effect()->getParameter_Char(6), 63);
}

// denormalkillbuf is shared by all kernels: the second kernel reuses the first one's buffer, the
// buffer survives until the last kernel is destroyed, then goes back to null, and a new kernel
// makes one again.
TEST(KernelLifetime, TheDenormalBufferLivesWhileAnyKernelLives) {
    StdoutCapture quiet;
    auto first = std::make_unique<Kernel>();
    float* shared = denormalkillbuf;
    ASSERT_NE(shared, nullptr);
    // The buffer must hold at least 4096 frames.
    ASSERT_GE(denormalKillBufferFrames(), 4096);
    auto second = std::make_unique<Kernel>();
    EXPECT_EQ(denormalkillbuf, shared);
    first.reset();
    EXPECT_EQ(denormalkillbuf, shared);
    // The survivor still renders with it.
    second->init(2, 48000);
    second->allocateRenderResources();
    std::mt19937 rng(9);
    StereoBuffers in(256), out(256);
    in.fillNoise(rng);
    second->setBuffers(in.list(), out.list(), 0);
    AudioTimeStamp time;
    second->processWithEvents(&time, 256, nullptr, nullptr);
    second.reset();
    EXPECT_EQ(denormalkillbuf, nullptr);
    for (int i = 0; i < 1; ++i) {
        auto again = std::make_unique<Kernel>();
        EXPECT_NE(denormalkillbuf, nullptr);
    }
}

// Nothing on the render road uses the analyser: a kernel makes it (and prints its line)
// only when asked, once, at the kernel's rate of that moment, which it then follows.
TEST(KernelLifetime, TheAnalyserIsMadeOnFirstAskAndFollowsTheRate) {
    StdoutCapture capture;
    Kernel kernel;
    kernel.init(2, 96000);
    EXPECT_EQ(capture.text(), "");
    SPECTRO::Analyzer& analyser = kernel.analyser();
    EXPECT_EQ(&kernel.analyser(), &analyser);
    const std::string text = capture.text();
    // rfind with position 0 matches only at the start, so this checks the text opens with the
    // prefix; the find from 1 checks it appears only once.
    EXPECT_EQ(text.rfind("DIAGNOSTICS: FFT Analyzer loaded. [ ", 0), 0u) << text;
    EXPECT_EQ(text.find("DIAGNOSTICS", 1), std::string::npos);
    EXPECT_EQ(analyser.getSamplerate(), 96000.0f);
    kernel.setSamplerate(44100);
    EXPECT_EQ(analyser.getSamplerate(), 44100.0f);
}

}  // namespace

// Each case restores 0.33 and 0.66, writes one split point and then the other, and checks the
// cutoffs. Each write clamps against the other point's stored value at the time it is applied. For
// example, high 0.2 is held to low 0.33, then low 0.1 applies as written, giving sqrt(0.1) and
// sqrt(0.33). Rendering between the writes changes nothing.
TEST_F(KernelFixture, SplitPointsWrittenTogetherApplyInTheOrderWritten) {
    struct Case {
        const char* name;
        unsigned first;
        float firstValue;
        float secondValue;
        bool renderBetween;
        float cutoff1, cutoff2;
    };
    const Case cases[] = {
        {"high then low", 6, 0.4f, 0.9f, false, std::sqrt(0.4f), std::sqrt(0.4f)},
        {"high, render, low", 6, 0.4f, 0.9f, true, std::sqrt(0.4f), std::sqrt(0.4f)},
        {"low then high", 5, 0.9f, 0.4f, false, std::sqrt(0.66f), std::sqrt(0.9f)},
        {"low, render, high", 5, 0.9f, 0.4f, true, std::sqrt(0.66f), std::sqrt(0.9f)},
        // The low point moves above the old high one: it must wait for the high one.
        {"high then low, both raised", 6, 0.9f, 0.8f, false, std::sqrt(0.8f), std::sqrt(0.9f)},
        {"high, render, low, both raised", 6, 0.9f, 0.8f, true, std::sqrt(0.8f), std::sqrt(0.9f)},
        {"low then high, both lowered", 5, 0.1f, 0.2f, false, std::sqrt(0.1f), std::sqrt(0.2f)},
        {"high then low, both lowered", 6, 0.2f, 0.1f, false, std::sqrt(0.1f), std::sqrt(0.33f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StdoutCapture quiet;
        kernel->setParameter(5, 0.33f);
        kernel->setParameter(6, 0.66f);
        kernel->applyParameterChanges();
        kernel->setParameter(c.first, c.firstValue);
        if (c.renderBetween) kernel->applyParameterChanges();
        kernel->setParameter(c.first == 5 ? 6 : 5, c.secondValue);
        kernel->applyParameterChanges();
        EXPECT_EQ(kernel->crossover().cutoff1(), c.cutoff1);
        EXPECT_EQ(kernel->crossover().cutoff2(), c.cutoff2);
    }
}

// The input is the ramp 0, 0.1 … 0.6 repeated, to load the filters. Without a reset, silence
// afterwards still rings above 1e-6. With a reset it stays below 1e-12, because the cleared state
// is in place before the next call.
TEST_F(KernelFixture, AResetClearsTheFiltersBeforeTheNextCall) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset);
        StereoBuffers loud(512);
        for (auto& channel : loud.samples)
            for (size_t i = 0; i < channel.size(); ++i) channel[i] = float(i % 7) * 0.1f;
        render(loud, 512);
        if (reset) kernel->reset();
        // Cleared filters and effect leave silence silent; without the reset the bands ring on.
        StereoBuffers silence(512);
        const auto out = render(silence, 512);
        float peak = 0;
        for (const auto& channel : out.samples)
            for (float s : channel) peak = std::max(peak, std::fabs(s));
        if (reset) EXPECT_LT(peak, 1e-12f);
        else EXPECT_GT(peak, 1e-6f);
    }
}
