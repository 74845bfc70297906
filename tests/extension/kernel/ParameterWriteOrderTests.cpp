// Every parameter write takes effect by itself, in the order written: a kernel given a
// batch of writes before one piece ends in the state, and renders the audio, of a kernel
// that applies each write on its own — in range, out of range, NaN and stage counts the
// phaser ignores alike — whether the batch comes from another thread, partly from render
// events, or all as render events at one sample time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio/fx/effects/EffectManager.h"
#include "dispatch/Dispatch.h"
#include "extension/kernel/KernelTestSupport.h"
#include "extension/kernel/ParameterTable.h"
#include "extension/kernel/Quolt_Brin_Phaser_Extension_DSPKernel.h"
#include "foundation/Print.h"

namespace {

using Kernel = Quolt_Brin_Phaser_Extension_DSPKernel;

constexpr unsigned kFrames = 64;
// Where a render call's events sit when they come in the middle of the call.
constexpr unsigned kEventFrame = 16;
constexpr unsigned kStagesAddress = quoltParameterAddress("kPhaserStages");
constexpr unsigned kLowSplitAddress = quoltParameterAddress("kFrequencySplitLP");
constexpr unsigned kHighSplitAddress = quoltParameterAddress("kFrequencySplitHP");
constexpr int kEffectStages = 8;

struct Write {
    unsigned address;
    float value;
};

std::unique_ptr<Kernel> makeKernel() {
    auto kernel = makeDefaultKernel(2);
    kernel->applyParameterChanges();
    return kernel;
}

// Renders `frames` of `in` from `offset` in one call with `events`; returns the output.
std::vector<std::vector<float>> render(Kernel& kernel, const StereoBuffers& in, unsigned offset, unsigned frames,
                                       const AURenderEvent* events = nullptr) {
    StereoBuffers part(frames), out(frames);
    for (int c = 0; c < 2; ++c)
        std::copy_n(in.samples[std::size_t(c)].begin() + offset, frames, part.samples[std::size_t(c)].begin());
    kernel.setBuffers(part.list(), out.list(), 0);
    AudioTimeStamp time;
    time.mSampleTime = 0;
    kernel.processWithEvents(&time, frames, events, nullptr);
    return out.samples;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Exact: the float in hexadecimal.
std::string exact(float x) {
    char text[32];
    std::snprintf(text, sizeof text, "%a ", double(x));
    return text;
}

// The state a write can reach: every stored value, the effect's bytes, the crossover's
// points and the points its four filters were given.
std::string stateOf(Kernel& kernel) {
    std::string text;
    for (unsigned a = 0; a < Kernel::kParameterCount; ++a) text += exact(kernel.getParameter(a));
    text += "| bytes";
    for (int i = 0; i < 12; ++i) text += " " + std::to_string(kernel.effect()->getParameter_Char(i));
    auto& bands = kernel.crossover();
    text += " | points " + exact(bands.cutoff1()) + exact(bands.cutoff2());
    for (int c = 0; c < 2; ++c)
        text += exact(bands.lowSplitter(c).requestedCutoff()) + exact(bands.highSplitter(c).requestedCutoff());
    return text;
}

testing::AssertionResult sameOutput(const std::vector<std::vector<float>>& got,
                                    const std::vector<std::vector<float>>& expected) {
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < expected[c].size(); ++i)
            if (!sameBits(got[c][i], expected[c][i]))
                return testing::AssertionFailure()
                       << "channel " << c << " frame " << i << ": " << got[c][i] << " against " << expected[c][i];
    return testing::AssertionSuccess();
}

enum class Road { betweenRenders, logThenEvents, eventsAtOneTime };

const char* nameOf(Road road) {
    switch (road) {
    case Road::betweenRenders: return "writes between renders";
    case Road::logThenEvents: return "writes and render events before one piece";
    case Road::eventsAtOneTime: return "render events at one sample time";
    }
    return "";
}

// A kernel under test and a reference kernel that applies each write on its own; both
// render the same noise in the same pieces.
struct Pair {
    std::unique_ptr<Kernel> tested = makeKernel();
    std::unique_ptr<Kernel> reference = makeKernel();
    std::mt19937 noise{7};

    // Hands `writes` to both along `road` and renders one call; false, with the first
    // difference reported, when the two differ in state or output.
    void apply(Road road, const std::vector<Write>& writes) {
        StereoBuffers in(kFrames);
        in.fillNoise(noise, 0.5f);

        // The reference: each write, then its own (empty) piece.
        const unsigned before = road == Road::eventsAtOneTime ? kEventFrame : 0;
        auto expected = render(*reference, in, 0, before);
        for (const Write& w : writes) {
            reference->setParameter(w.address, w.value);
            reference->applyParameterChanges();
        }
        const auto rest = render(*reference, in, before, kFrames - before);
        for (int c = 0; c < 2; ++c) {
            expected[std::size_t(c)].insert(expected[std::size_t(c)].end(), rest[std::size_t(c)].begin(),
                                            rest[std::size_t(c)].end());
        }

        EventList events;
        std::size_t logged = 0;
        if (road == Road::betweenRenders) logged = writes.size();
        if (road == Road::logThenEvents) logged = writes.size() / 2;
        for (std::size_t i = 0; i < logged; ++i) tested->setParameter(writes[i].address, writes[i].value);
        for (std::size_t i = logged; i < writes.size(); ++i)
            events.parameter(before, writes[i].address, writes[i].value);
        const auto got = render(*tested, in, 0, kFrames, events.head());

        ASSERT_EQ(stateOf(*tested), stateOf(*reference));
        ASSERT_TRUE(sameOutput(got, expected));
    }
};

std::string describe(const std::vector<Write>& writes) {
    std::string text;
    for (const Write& w : writes) text += std::to_string(w.address) + "=" + std::to_string(w.value) + " ";
    return text;
}

// Writes of every kind: in range, out of range, NaN and stage counts the phaser ignores;
// stages and the split points, whose writes depend on what came before, come often.
struct RandomWrites {
    std::mt19937& rng;
    std::uniform_int_distribution<unsigned> anyAddress{0, Kernel::kParameterCount - 1};
    std::uniform_int_distribution<int> kindOf{0, 9};
    std::uniform_real_distribution<float> inside{0.0f, 1.0f};
    std::uniform_real_distribution<float> outside{-3.0f, 4.0f};
    static constexpr float kIgnoredStages[] = {0.0f, 0.04f, 1.0f / 12.0f - 1e-4f, 1.0f, 1.5f, 12.0f, -0.5f};
    std::uniform_int_distribution<std::size_t> ignoredIndex{0, std::size(kIgnoredStages) - 1};

    Write next() {
        Write w;
        const int kind = kindOf(rng);
        w.address = kind < 3 ? kStagesAddress
                             : (kind < 6 ? (kind % 2 ? kLowSplitAddress : kHighSplitAddress) : anyAddress(rng));
        switch (kindOf(rng) % 5) {
        case 0:
        case 1: w.value = inside(rng); break;
        case 2: w.value = outside(rng); break;
        case 3: w.value = NAN; break;
        default: w.value = kIgnoredStages[ignoredIndex(rng)]; break;
        }
        return w;
    }
};

TEST(ParameterWriteOrder, RandomBatchesMatchAKernelThatAppliesEachWriteAlone) {
    StdoutCapture quiet;
    std::mt19937 rng(2024);
    RandomWrites random{rng};
    std::uniform_int_distribution<int> batchLength(1, 8);

    // The log's own bound, and bounds so small that most batches fold.
    for (const std::size_t bound : {ParameterWriteLog<Kernel::Fold>::kBound, std::size_t{1}, std::size_t{3}}) {
        for (const Road road : {Road::betweenRenders, Road::logThenEvents, Road::eventsAtOneTime}) {
            SCOPED_TRACE(std::string(nameOf(road)) + ", bound " + std::to_string(bound));
            Pair pair;
            WriteLogAccess::setBound(WriteLogAccess::log(*pair.tested), bound);
            for (int batch = 0; batch < 1500; ++batch) {
                std::vector<Write> writes(std::size_t(batchLength(rng)));
                for (Write& w : writes) w = random.next();
                SCOPED_TRACE("batch " + std::to_string(batch) + ": " + describe(writes));
                pair.apply(road, writes);
                if (testing::Test::HasFatalFailure()) return;
                // The render thread's lines wait for the main queue.
                if (batch % 64 == 0) DispatchQueue::main().drain();
            }
            DispatchQueue::main().drain();
        }
    }
}

// The process's resident memory, in bytes.
std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

// While nothing renders, ten million writes wait in the log's own memory, and the next call
// applies at most the log's bound of writes and one fold, ending as a kernel that applied
// every write one by one.
TEST(ParameterWriteOrder, TenMillionWritesWhileNothingRendersTakeBoundedMemoryAndBoundedWork) {
    using Log = ParameterWriteLog<Kernel::Fold>;
    constexpr int kWrites = 10'000'000;
    constexpr std::size_t kMemory = 8 << 20;
    auto tested = makeKernel();
    // The reference takes its writes in runs shorter than the bound: none folds.
    auto reference = makeKernel();
    constexpr int kRun = int(Log::kBound / 2);
    std::mt19937 rng(54);
    RandomWrites random{rng};
    const std::size_t before = residentBytes();
    for (int i = 0; i < kWrites; ++i) {
        const Write w = random.next();
        WriteLogAccess::log(*tested).add({w.address, w.value});
        WriteLogAccess::log(*reference).add({w.address, w.value});
        if (i % kRun == kRun - 1) reference->applyParameterChanges();
    }
    EXPECT_LE(residentBytes(), before + kMemory);

    StdoutCapture quiet;
    StereoBuffers in(256);
    in.fillNoise(rng, 0.5f);
    const Log::Taken taken = WriteLogAccess::taken(WriteLogAccess::log(*tested));
    const auto got = render(*tested, in, 0, 256);
    EXPECT_LE(WriteLogAccess::taken(WriteLogAccess::log(*tested)).writes - taken.writes, Log::kBound);
    EXPECT_EQ(WriteLogAccess::taken(WriteLogAccess::log(*tested)).folds - taken.folds, 1u);
    EXPECT_LE(residentBytes(), before + kMemory);
    const auto expected = render(*reference, in, 0, 256);
    EXPECT_EQ(stateOf(*tested), stateOf(*reference));
    EXPECT_TRUE(sameOutput(got, expected));
    DispatchQueue::main().drain();
}

// A reset gives the crossover's filters back the points that writes set, folded or not.
TEST(ParameterWriteOrder, AResetKeepsTheSplitPointsOfFoldedWrites) {
    StdoutCapture quiet;
    for (const std::size_t bound : {ParameterWriteLog<Kernel::Fold>::kBound, std::size_t{1}}) {
        SCOPED_TRACE("bound " + std::to_string(bound));
        // No write has reached a split point yet.
        Kernel kernel;
        kernel.init(2, 48000);
        kernel.allocateRenderResources();
        WriteLogAccess::setBound(WriteLogAccess::log(kernel), bound);
        for (const float value : {0.8f, 0.81f}) kernel.setParameter(kHighSplitAddress, value);
        for (const float value : {0.2f, 0.25f}) kernel.setParameter(kLowSplitAddress, value);
        StereoBuffers in(kFrames);
        render(kernel, in, 0, kFrames);
        kernel.reset();
        render(kernel, in, 0, kFrames);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(kernel.crossover().lowSplitter(c).requestedCutoff(), std::sqrt(0.25f));
            EXPECT_EQ(kernel.crossover().highSplitter(c).requestedCutoff(), std::sqrt(0.81f));
        }
    }
    DispatchQueue::main().drain();
}

TEST(ParameterWriteOrder, AStageCountThePhaserIgnoresLeavesTheOneWrittenBeforeIt) {
    struct Case {
        float first, second;
        int stages;
    } const cases[] = {
        {0.5f, 1.0f, 6}, {0.5f, 0.0f, 6}, {0.5f, 0.05f, 6}, {0.99f, 1.0f, 11}, {0.1f, 2.0f, 1}, {0.5f, NAN, 6},
    };
    StdoutCapture quiet;
    for (const Road road : {Road::betweenRenders, Road::eventsAtOneTime}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(nameOf(road)) + ": " + std::to_string(c.first) + " then " +
                         std::to_string(c.second));
            Pair pair;
            // The unit's default, 0.25, gives 3 stages.
            ASSERT_EQ(pair.tested->effect()->getParameter_Char(kEffectStages), 3);
            pair.apply(road, {{kStagesAddress, c.first}, {kStagesAddress, c.second}});
            EXPECT_EQ(pair.tested->effect()->getParameter_Char(kEffectStages), c.stages);
        }
    }
    DispatchQueue::main().drain();
}

TEST(ParameterWriteOrder, AControllerSweepAsTheUnitDeliversItEndsOnTheLastStageCountTaken) {
    StdoutCapture quiet;
    auto kernel = makeKernel();
    // The unit turns each controller value into value / 127 and writes it from the main queue.
    for (int value = 0; value <= 127; ++value) kernel->setParameter(kStagesAddress, float(value) / 127.0f);
    StereoBuffers in(kFrames);
    render(*kernel, in, 0, kFrames);
    EXPECT_EQ(kernel->effect()->getParameter_Char(kEffectStages), 11);
    EXPECT_EQ(kernel->getParameter(kStagesAddress), 1.0f);
}

TEST(ParameterWriteOrder, ASplitPointIgnoredByTheCrossoverKeepsTheOneWrittenBeforeIt) {
    struct Case {
        const char* name;
        std::vector<Write> writes;
        float cutoff1, cutoff2;
    };
    const Case cases[] = {
        {"low NaN", {{kLowSplitAddress, NAN}}, std::sqrt(0.33f), std::sqrt(0.66f)},
        {"high NaN", {{kHighSplitAddress, NAN}}, std::sqrt(0.33f), std::sqrt(0.66f)},
        {"low then low NaN", {{kLowSplitAddress, 0.5f}, {kLowSplitAddress, NAN}}, std::sqrt(0.5f), std::sqrt(0.66f)},
        {"high then high NaN",
         {{kHighSplitAddress, 0.9f}, {kHighSplitAddress, NAN}},
         std::sqrt(0.33f),
         std::sqrt(0.9f)},
        // A high point below a negative low one has no root: the crossover keeps its point.
        {"low below 0, high below it",
         {{kLowSplitAddress, -2.0f}, {kHighSplitAddress, -1.0f}, {kHighSplitAddress, 0.8f}},
         0.0f,
         std::sqrt(0.8f)},
        {"low then high out of range",
         {{kLowSplitAddress, 0.2f}, {kHighSplitAddress, 5.0f}, {kLowSplitAddress, NAN}},
         std::sqrt(0.2f),
         1.0f},
        {"high raised, then low above the old high",
         {{kHighSplitAddress, 0.9f}, {kLowSplitAddress, 0.8f}},
         std::sqrt(0.8f),
         std::sqrt(0.9f)},
    };
    StdoutCapture quiet;
    for (const Road road : {Road::betweenRenders, Road::eventsAtOneTime}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(nameOf(road)) + ": " + c.name);
            Pair pair;
            pair.apply(road, c.writes);
            EXPECT_EQ(pair.tested->crossover().cutoff1(), c.cutoff1);
            EXPECT_EQ(pair.tested->crossover().cutoff2(), c.cutoff2);
        }
    }
    DispatchQueue::main().drain();
}

}  // namespace
