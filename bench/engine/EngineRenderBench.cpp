// The engine's graph rendered offline in blocks of 512 frames: a demo loop decoded from its
// m4a file (FFmpeg), played through the phaser plug-in loaded from its bundle, into the
// main mixer and the offline driver; next to it the same graph without the decoding, and
// the plug-in alone pulled through its render block. "xRealtime" is the seconds of audio
// rendered per second of CPU time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <future>

#include "avfaudio/AVAudioEngine.h"
#include "avfaudio/AVAudioOutputDriver.h"
#include "avfaudio/AVAudioPlayerNode.h"
#include "avfaudio/AVAudioUnit.h"
#include "dispatch/Dispatch.h"
#include "foundation/Print.h"

namespace {

// Frames per render call, also the buffer capacity and the plug-in's maximum frames to render.
constexpr AVAudioFrameCount kBlock = 512;
const AudioComponentDescription kPhaser{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0};

URL loopURL() { return URL::fileURLWithPath(std::string(QBP_DEMO_AUDIO_DIR) + "/1.m4a"); }

AVAudioUnitPtr instantiatePhaser() {
    // Points the component search at the plug-ins folder before instantiation, overwriting any
    // value already set.
    setenv("AU_COMPONENT_PATH", QBP_PLUGINS_FOLDER, 1);
    std::promise<AVAudioUnitPtr> delivered;
    AVAudioUnit::instantiate(kPhaser, 0, [&](AVAudioUnitPtr unit, NSErrorPtr) { delivered.set_value(unit); });
    // Blocks until the callback delivers the unit; the error argument is ignored.
    return delivered.get_future().get();
}

// player → phaser → main mixer → offline driver, rendered by hand.
struct Graph {
    // Members are initialised before this body runs, in declaration order; the output driver is
    // installed before any node is attached or connected.
    Graph() {
        engine->setOutputDriver(driver);
        engine->attachNode(player);
        engine->attachNode(phaser);
        // The file is opened here only for its processing format, which both connections use.
        auto file = AVAudioFile::forReading(loopURL(), nullptr);
        engine->connect(player, phaser, file->processingFormat());
        engine->connect(phaser, engine->mainMixerNode(), file->processingFormat());
        // The engine is started and the player set playing once; each benchmark then only
        // schedules files and renders.
        engine->start(nullptr);
        player->play();
    }
    ~Graph() { engine->stop(); }

    void render(AVAudioFramePosition frames) {
        // Rounds up to whole blocks: 1,000 frames renders two blocks, 1,024 frames.
        for (AVAudioFramePosition done = 0; done < frames; done += kBlock) driver->render(*buffer, kBlock);
    }

    // Declared first so stdout is captured while the engine, nodes and plug-in are made.
    StdoutCapture quiet;
    AVAudioEnginePtr engine = AVAudioEngine::make();
    std::shared_ptr<AVAudioOfflineDriver> driver = AVAudioOfflineDriver::make();
    AVAudioPlayerNodePtr player = AVAudioPlayerNode::make();
    AVAudioUnitPtr phaser = instantiatePhaser();
    // Must stay after driver, since it is sized from the driver's format.
    AVAudioPCMBufferPtr buffer = AVAudioPCMBuffer::make(driver->format(), kBlock);
};

void report(benchmark::State& state, AVAudioFramePosition frames) {
    // Seconds of audio at a fixed 48,000 Hz, turned into a rate over the measured time by kIsRate.
    state.counters["xRealtime"] =
        benchmark::Counter(double(frames) * double(state.iterations()) / 48000.0, benchmark::Counter::kIsRate);
    // Runs work queued on the main queue after timing has stopped.
    DispatchQueue::main().drain();
}

void BM_DecodeAndRenderGraph(benchmark::State& state) {
    Graph graph;
    AVAudioFramePosition frames = 0;
    for (auto _ : state) {
        // Opening the file inside the loop puts decoding into the timed work.
        auto file = AVAudioFile::forReading(loopURL(), nullptr);
        frames = file->length();
        graph.player->scheduleFile(file, nullptr, {});
        graph.render(frames);
    }
    report(state, frames);
}
BENCHMARK(BM_DecodeAndRenderGraph)->Unit(benchmark::kMillisecond);

void BM_RenderGraph(benchmark::State& state) {
    Graph graph;
    auto file = AVAudioFile::forReading(loopURL(), nullptr);
    for (auto _ : state) {
        // The already opened file is scheduled again each iteration, so decoding stays outside the
        // timing.
        graph.player->scheduleFile(file, nullptr, {});
        graph.render(file->length());
    }
    report(state, file->length());
}
BENCHMARK(BM_RenderGraph)->Unit(benchmark::kMillisecond);

void BM_PlugInAlone(benchmark::State& state) {
    StdoutCapture quiet;
    auto phaser = instantiatePhaser();
    const auto& unit = phaser->auAudioUnit();
    auto file = AVAudioFile::forReading(loopURL(), nullptr);
    const auto format = file->processingFormat();
    (*unit->inputBusses())[0]->setFormat(format, nullptr);
    (*unit->outputBusses())[0]->setFormat(format, nullptr);
    // Set to the block size before resources are allocated.
    unit->setMaximumFramesToRender(kBlock);
    unit->allocateRenderResources(nullptr);
    auto render = unit->renderBlock();
    auto input = AVAudioPCMBuffer::make(format, kBlock);
    auto output = AVAudioPCMBuffer::make(format, kBlock);
    // The output buffer's length is set to a full block for the render block to write into.
    output->setFrameLength(kBlock);
    const auto& samples = file->samples()->channels;
    AVAudioFramePosition position = 0;
    // Copies from the decoded channels at position, which the loop below advances through the
    // reference capture.
    AURenderPullInputBlock pull = [&](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames,
                                      NSInteger, AudioBufferList* list) {
        for (UInt32 c = 0; c < list->mNumberBuffers; ++c)
            std::copy_n(samples[c].data() + position, frames, static_cast<float*>(list->mBuffers[c].mData));
        return AUAudioUnitStatus(noErr);
    };
    AudioTimeStamp stamp;
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    // Rounded down to whole blocks so the pull never reads past the samples: a length of 100,000
    // gives 195 × 512 = 99,840.
    const AVAudioFramePosition frames = file->length() / kBlock * kBlock;
    for (auto _ : state) {
        for (position = 0; position < frames; position += kBlock) {
            AudioUnitRenderActionFlags flags = 0;
            render(&flags, &stamp, kBlock, 0, output->mutableAudioBufferList(), pull);
            // Sample time keeps rising across iterations.
            stamp.mSampleTime += kBlock;
        }
    }
    report(state, frames);
}
BENCHMARK(BM_PlugInAlone)->Unit(benchmark::kMillisecond);

}  // namespace
