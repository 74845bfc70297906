// A MIDI file of mix controllers played through the file player into the plug-in, which
// processes a looping noise file on the offline driver.

#include <gtest/gtest.h>

#include "../EngineTestSupport.h"
#include "PhaserFixtures.h"
#include "dispatch/Dispatch.h"
#include "foundation/Print.h"
#include "midi/sequence/MIDISequencer.h"

namespace {

constexpr int kSeconds = 4;

// Renders the looping noise through `effect` (none: straight into the mixer) while
// `sequencer` plays, when given.
std::vector<float> render(const AVAudioFilePtr& noise, const AVAudioUnitPtr& effect,
                          const std::shared_ptr<MIDISequencer>& sequencer, const URL& song) {
    OfflineEngine offline;
    auto& engine = *offline.engine;
    auto player = AVAudioPlayerNode::make();
    engine.attachNode(player);
    if (effect) {
        engine.attachNode(effect);
        EXPECT_TRUE(engine.connect(player, effect, noise->processingFormat()));
        EXPECT_TRUE(engine.connect(effect, engine.mainMixerNode(), noise->processingFormat()));
    } else {
        EXPECT_TRUE(engine.connect(player, engine.mainMixerNode(), noise->processingFormat()));
    }
    for (int i = 0; i < kSeconds; ++i) player->scheduleFile(noise, nullptr, {});
    if (sequencer) {
        sequencer->connect(offline.engine);
        sequencer->connect(effect);
        sequencer->loadMIDIFileAndParse(song);
    }
    EXPECT_TRUE(engine.start(nullptr));
    player->play();
    if (sequencer) {
        EXPECT_TRUE(sequencer->start());
    }
    // The unit applies controllers on the main queue: it runs after every block.
    std::vector<float> out;
    for (int block = 0; block < kSeconds * kRate / 1024; ++block) {
        const auto channels = offline.render(1024, 1024);
        out.insert(out.end(), channels[0].begin(), channels[0].end());
        DispatchQueue::main().drain();
    }
    engine.stop();
    if (effect) engine.detachNode(effect);
    return out;
}

// The deepest band of the wet-over-dry curve in the window at `second`.
double deepestNotch(const std::vector<float>& wet, const std::vector<float>& dry, double second) {
    const auto curve = transfer(wet, dry, std::size_t(second * kRate));
    return *std::min_element(curve.begin(), curve.end());
}

class FilePlayer : public testing::Test {
protected:
    void TearDown() override { DispatchQueue::main().drain(); }
    StdoutCapture quiet_;
};

}  // namespace

TEST_F(FilePlayer, MixControllersOfTheFileSwitchThePlugInBetweenDryAndWet) {
    TempFolder folder;
    const auto noisePath = (folder.path() / "noise.wav").string();
    writeNoise(noisePath);
    auto noise = AVAudioFile::forReading(URL::fileURLWithPath(noisePath), nullptr);
    ASSERT_TRUE(noise);

    // Controller 24 drives the mix: dry for the first two seconds (4 beats at 120 bpm),
    // fully wet after.
    const auto song = URL::fileURLWithPath((folder.path() / "mix.mid").string());
    {
        auto writer = MIDISequence16::make();
        writer->createControllerEvent(0.0, 0, 24, 0);
        writer->createControllerEvent(4.0, 0, 24, 127);
        writer->createControllerEvent(8.0, 0, 24, 127);
        writer->saveToFile(song);
    }

    auto phaser = instantiatePhaser();
    ASSERT_TRUE(phaser && phaser->auAudioUnit());
    auto sequencer = std::make_shared<MIDISequencer>();
    const auto wet = render(noise, phaser, sequencer, song);
    const auto dry = render(noise, nullptr, nullptr, song);
    ASSERT_EQ(wet.size(), dry.size());
    EXPECT_TRUE(sequencer->isPlaying());
    EXPECT_GT(sequencer->getPosition(), 7.5);
    EXPECT_EQ(sequencer->getBeats(), 8.0);

    const double mixZero = std::min(deepestNotch(wet, dry, 0.5), deepestNotch(wet, dry, 1.25));
    const double mixOne = std::min(deepestNotch(wet, dry, 2.5), deepestNotch(wet, dry, 3.25));
    EXPECT_GT(mixZero, -3.0);
    EXPECT_LT(mixOne, -10.0);
    sequencer.reset();
    phaser.reset();
    DispatchQueue::main().drain();
}

TEST_F(FilePlayer, ControllersReachThePlugInAtTheirOwnSampleAtEveryRenderSize) {
    TempFolder folder;
    const auto song = URL::fileURLWithPath((folder.path() / "timing.mid").string());
    {
        auto writer = MIDISequence16::make();
        writer->createControllerEvent(481.0 / 480, 0, 24, 10);  // one tick after beat 1: 24,050 frames
        writer->createControllerEvent(4.0, 0, 24, 127);         // 2 s: 96,000 frames
        writer->saveToFile(song);
    }
    struct Sent {
        AUEventSampleTime sample;
        uint8_t value;
    };
    for (const AVAudioFrameCount size : {64u, 512u, 1024u}) {
        SCOPED_TRACE(size);
        auto phaser = instantiatePhaser();
        ASSERT_TRUE(phaser && phaser->auAudioUnit());
        // Offline rendering runs on this thread: the unit's sample time of a render call
        // is the number of frames rendered before it.
        AUEventSampleTime callStart = 0;
        std::vector<Sent> sent;
        phaser->auAudioUnit()->setMIDIOutputEventBlock(
            [&](AUEventSampleTime when, uint8_t, NSInteger length, const uint8_t* bytes) -> OSStatus {
                if (length == 3 && (bytes[0] & 0xF0) == 0xB0)
                    sent.push_back({callStart + (when - AUEventSampleTimeImmediate), bytes[2]});
                return noErr;
            });

        OfflineEngine offline;
        auto& engine = *offline.engine;
        auto player = AVAudioPlayerNode::make();
        const auto format = AVAudioFormat::standardFormat(kRate, 2);
        engine.attachNode(player);
        engine.attachNode(phaser);
        ASSERT_TRUE(engine.connect(player, phaser, format));
        ASSERT_TRUE(engine.connect(phaser, engine.mainMixerNode(), format));
        auto sequencer = std::make_shared<MIDISequencer>();
        sequencer->connect(offline.engine);
        sequencer->connect(phaser);
        sequencer->loadMIDIFileAndParse(song);
        ASSERT_TRUE(engine.start(nullptr));
        ASSERT_TRUE(sequencer->start());
        for (; callStart < 2 * kRate + 2048; callStart += size) {
            offline.render(size, size);
            DispatchQueue::main().drain();
        }
        engine.stop();
        engine.detachNode(phaser);

        ASSERT_EQ(sent.size(), 2u);
        EXPECT_NEAR(double(sent[0].sample), 24050.0, 1.0);
        EXPECT_EQ(sent[0].value, 10);
        EXPECT_NEAR(double(sent[1].sample), 96000.0, 1.0);
        EXPECT_EQ(sent[1].value, 127);
        sequencer.reset();
        phaser.reset();
        DispatchQueue::main().drain();
    }
}

// The leak check's thread tracer crashes on a dynamic TLS block this program's loaded
// plug-in leaves behind (GCC 12's sanitizer runtime misreads it); roots in thread-local
// storage are left out of the leak check instead.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }
