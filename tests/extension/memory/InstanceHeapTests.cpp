// What one audio unit holds on the heap, made as bench/memory makes it: the bound of
// 128 KiB an instance, checked where a change that breaks it fails.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include "dispatch/Dispatch.h"
#include "extension/unit/Quolt_Brin_Phaser_Extension_AudioUnit.h"
#include "foundation/Print.h"
#include "support/HeapCount.h"

namespace {

constexpr double kSampleRate = 48000;
constexpr AUAudioFrameCount kBlockFrames = 512;
constexpr unsigned kInstances = 32;
// Every instance of the phaser stays within it (bench/README.md: heap per instance).
constexpr int64_t kBytesPerInstance = 128 * 1024;

// Stereo noise in, two rows out.
struct Block {
    std::vector<float> noise = [] {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> sample(-0.9f, 0.9f);
        std::vector<float> made(kBlockFrames);
        for (float& s : made) s = sample(random);
        return made;
    }();
    std::vector<float> left = std::vector<float>(kBlockFrames), right = std::vector<float>(kBlockFrames);
    std::vector<std::max_align_t> list =
        std::vector<std::max_align_t>(audioBufferListSize(2) / sizeof(std::max_align_t) + 1);

    AudioBufferList* output() {
        auto* l = reinterpret_cast<AudioBufferList*>(list.data());
        l->mNumberBuffers = 2;
        l->mBuffers[0] = AudioBuffer{1, kBlockFrames * 4, left.data()};
        l->mBuffers[1] = AudioBuffer{1, kBlockFrames * 4, right.data()};
        return l;
    }
    AURenderPullInputBlock pull() {
        return [this](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames, NSInteger,
                      AudioBufferList* input) {
            for (UInt32 c = 0; c < input->mNumberBuffers; ++c)
                std::copy_n(noise.data(), frames, static_cast<float*>(input->mBuffers[c].mData));
            return AUAudioUnitStatus(noErr);
        };
    }
};

// A unit as a host has it once it plays: its formats, render resources for 512 frames
// and one block rendered, what it sent the main queue handled.
std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit> makeRenderedUnit(Block& block) {
    auto unit = Quolt_Brin_Phaser_Extension_AudioUnit::make(
        {fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0}, 0, nullptr);
    const auto format = AVAudioFormat::standardFormat(kSampleRate, 2);
    (*unit->inputBusses())[0]->setFormat(format, nullptr);
    (*unit->outputBusses())[0]->setFormat(format, nullptr);
    unit->setMaximumFramesToRender(kBlockFrames);
    EXPECT_TRUE(unit->allocateRenderResources(nullptr));
    AudioTimeStamp stamp{};
    AudioUnitRenderActionFlags flags = 0;
    EXPECT_EQ(unit->internalRenderBlock()(&flags, &stamp, kBlockFrames, 0, block.output(), nullptr, block.pull()),
              noErr);
    DispatchQueue::main().drain();
    return unit;
}

TEST(InstanceHeap, TheCountSeesWhatIsAllocatedAndFreed) {
    const int64_t before = heapBytesHeld();
    auto block = std::make_unique<char[]>(64 * 1024);
    const int64_t held = heapBytesHeld() - before;
    EXPECT_GE(held, 64 * 1024);
    EXPECT_LE(held, 64 * 1024 + 64);
    block.reset();
    EXPECT_EQ(heapBytesHeld(), before);
}

// The mean of 32 units made after a first, which keeps what a process makes once (tables,
// the shared denormal buffer) out of the figure; their log is dropped as it comes, as a
// host's goes to its terminal.
TEST(InstanceHeap, AnInstanceHoldsAtMost128KiB) {
    StdoutCapture quiet;
    Block block;
    std::vector<std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit>> units;
    units.reserve(kInstances + 1);
    units.push_back(makeRenderedUnit(block));
    quiet.take();
    const int64_t before = heapBytesHeld();
    for (unsigned i = 0; i < kInstances; ++i) {
        units.push_back(makeRenderedUnit(block));
        quiet.take();
    }
    const int64_t perInstance = (heapBytesHeld() - before) / kInstances;
    RecordProperty("BytesPerInstance", std::to_string(perInstance));
    EXPECT_LE(perInstance, kBytesPerInstance) << "an instance holds " << perInstance / 1024.0 << " KiB";
    for (auto& unit : units) unit->deallocateRenderResources();
    units.clear();
    DispatchQueue::main().drain();
}

}  // namespace
