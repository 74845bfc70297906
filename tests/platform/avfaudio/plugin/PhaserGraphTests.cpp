#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <future>
#include <random>

#include "../EngineTestSupport.h"
#include "PhaserFixtures.h"
#include "avfaudio/AVAudioUnit.h"
#include "dispatch/Dispatch.h"
#include "foundation/Print.h"
#include "support/ThreadAllocationCounter.h"

namespace {

// Renders `file` through `effect` (none: straight into the mixer) to a WAV file and
// reads that back; counts the passes of the looping file.
std::vector<float> renderThrough(const AVAudioFilePtr& file, const AVAudioUnitPtr& effect, const std::string& wav,
                                 int passes, int* completed) {
    OfflineEngine offline(wav);
    auto& engine = *offline.engine;
    auto player = AVAudioPlayerNode::make();
    engine.attachNode(player);
    if (effect) {
        engine.attachNode(effect);
        EXPECT_TRUE(engine.connect(player, effect, file->processingFormat()));
        EXPECT_TRUE(engine.connect(effect, engine.mainMixerNode(), file->processingFormat()));
    } else {
        EXPECT_TRUE(engine.connect(player, engine.mainMixerNode(), file->processingFormat()));
    }
    CompletionCounter completions;
    for (int i = 0; i < passes; ++i) player->scheduleFile(file, nullptr, completions.handler());
    NSErrorPtr error;
    EXPECT_TRUE(engine.start(&error));
    player->play();
    offline.render(AVAudioFrameCount(file->length() * passes));
    *completed = completions.waitFor(passes);
    engine.stop();
    engine.detachNode(effect);

    auto written = AVAudioFile::forReading(URL::fileURLWithPath(wav), &error);
    EXPECT_TRUE(written);
    return written ? written->samples()->channels[0] : std::vector<float>{};
}

class PhaserGraph : public testing::Test {
protected:
    void TearDown() override { DispatchQueue::main().drain(); }
    StdoutCapture quiet_;
};

}  // namespace

TEST_F(PhaserGraph, PlayerThroughThePlugInRendersMovingNotchesThatTheDryPathLacks) {
    TempFolder folder;
    // One second of seeded white noise, looped three times.
    const auto noisePath = folder.path() / "noise.wav";
    writeNoise(noisePath.string());
    auto file = AVAudioFile::forReading(URL::fileURLWithPath(noisePath.string()), nullptr);
    ASSERT_TRUE(file);
    auto phaser = instantiatePhaser();
    ASSERT_TRUE(phaser && phaser->auAudioUnit());

    int wetPasses = 0, dryPasses = 0;
    const auto wet = renderThrough(file, phaser, (folder.path() / "wet.wav").string(), 3, &wetPasses);
    const auto dry = renderThrough(file, nullptr, (folder.path() / "dry.wav").string(), 3, &dryPasses);
    EXPECT_EQ(wetPasses, 3);
    EXPECT_EQ(dryPasses, 3);
    ASSERT_EQ(wet.size(), std::size_t(3 * kRate));
    ASSERT_EQ(dry.size(), wet.size());

    double deepest = 0;
    std::vector<std::size_t> notchBands;
    std::vector<std::vector<double>> curves;
    for (std::size_t start = kRate / 2; start + kWindow < wet.size(); start += kRate / 4) {
        const auto curve = transfer(wet, dry, start);
        const auto notch = std::min_element(curve.begin(), curve.end());
        deepest = std::min(deepest, *notch);
        notchBands.push_back(std::size_t(notch - curve.begin()));
        curves.push_back(curve);
        // The dry path is flat: the same noise in and out.
        for (double b : transfer(dry, dry, start)) ASSERT_NEAR(b, 0.0, 1e-9);
    }
    // Notches well below the median band...
    EXPECT_LT(deepest, -10.0);
    // ...that move: the curves differ from window to window, and so does the deepest band.
    double change = 0;
    for (std::size_t i = 1; i < curves.size(); ++i)
        for (std::size_t b = 0; b < curves[i].size(); ++b)
            change = std::max(change, std::fabs(curves[i][b] - curves[0][b]));
    EXPECT_GT(change, 6.0);
    const auto [low, high] = std::minmax_element(notchBands.begin(), notchBands.end());
    EXPECT_GE(*high - *low, 3u);
}

TEST_F(PhaserGraph, SteadyRenderingAllocatesNothing) {
    TempFolder folder;
    OfflineEngine offline;
    auto& engine = *offline.engine;
    // A mono file at 44.1 kHz: the player spreads it to stereo, the mixer resamples it.
    auto file = toneFile(folder, "tone.wav", 44100, 1, 2.0);
    auto player = AVAudioPlayerNode::make();
    auto phaser = instantiatePhaser();
    ASSERT_TRUE(phaser);
    engine.attachNode(player);
    engine.attachNode(phaser);
    ASSERT_TRUE(engine.connect(player, phaser, AVAudioFormat::standardFormat(44100, 2)));
    ASSERT_TRUE(engine.connect(phaser, engine.mainMixerNode(), nullptr));
    player->scheduleFile(file, nullptr, {});
    player->scheduleFile(file, nullptr, {});
    ASSERT_TRUE(engine.start(nullptr));
    player->play();
    offline.render(48000);  // settles the converters

    auto buffer = AVAudioPCMBuffer::make(offline.driver->format(), 4096);
    ThreadAllocationCounter allocations;
    // Blocks larger than a unit may render, and small ones; the first file ends in between.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(offline.driver->render(*buffer, i % 2 ? 4096 : 300));
    EXPECT_EQ(allocations.count(), 0);
}

// The host app's order: the unit attached before any file, the graph wired on loading
// with formats the engine chooses, and the file scheduled again from each completion.
TEST_F(PhaserGraph, LoopsAFileThroughTheUnitWiredWithoutFormats) {
    TempFolder folder;
    OfflineEngine offline;
    auto& engine = *offline.engine;
    auto player = AVAudioPlayerNode::make();
    engine.attachNode(player);
    auto phaser = instantiatePhaser();
    ASSERT_TRUE(phaser);
    engine.attachNode(phaser);
    ASSERT_TRUE(
        engine.connect(engine.mainMixerNode(), engine.outputNode(), engine.outputNode()->outputFormatForBus(0)));

    // Longer than the player reads ahead: one pass is consumed as each is rendered.
    auto file = toneFile(folder, "loop.wav", 48000, 2, AVAudioPlayerNode::kReadAheadSeconds + 0.25, 440);
    engine.disconnectNodeInput(engine.mainMixerNode());
    engine.disconnectNodeInput(phaser);
    ASSERT_TRUE(engine.connect(player, phaser, nullptr));
    ASSERT_TRUE(engine.connect(phaser, engine.mainMixerNode(), nullptr));
    EXPECT_EQ(*phaser->outputFormatForBus(0), *file->processingFormat());
    engine.prepare();

    std::atomic<bool> looping{true};
    CompletionCounter passes;
    std::function<void()> schedule = [&] {
        player->scheduleFile(file, nullptr, [&, counted = passes.handler()] {
            if (looping) schedule();
            counted();  // after scheduling, so that the test renders the next pass only then
        });
    };
    schedule();
    ASSERT_TRUE(engine.start(nullptr));
    player->play();
    double energy = 0;
    for (int pass = 1; pass <= 3; ++pass) {
        const auto out = offline.render(AVAudioFrameCount(file->length()));
        for (float s : out[0]) energy += double(s) * s;
        ASSERT_EQ(passes.waitFor(pass), pass);
    }
    EXPECT_GT(energy / double(3 * file->length()), 0.01);  // sound all the way, not silence

    looping = false;
    player->stop();
    engine.stop();
    EXPECT_EQ(passes.waitFor(4), 4);  // the pass scheduled last completes on stop
}
