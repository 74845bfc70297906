#include <gtest/gtest.h>

#include "support/LockCounter.h"
#include "support/ThreadAllocationCounter.h"
#include "support/ThreadMallocCounter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <thread>

#include "audiotoolbox/AudioComponent.h"
#include "coreaudiokit/AUViewController.h"
#include "dispatch/Dispatch.h"
#include "extension/unit/RenderHost.h"
#include "foundation/Print.h"

namespace {

AUAudioUnitPtr instantiate() {
    std::promise<AUAudioUnitPtr> delivered;
    AUAudioUnit::instantiateWithComponentDescription(
        {fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0}, 0,
        [&](AUAudioUnitPtr unit, NSErrorPtr) { delivered.set_value(unit); });
    return delivered.get_future().get();
}

}  // namespace

// A host renders on its own thread while its main thread asks for the editor: the view,
// the drawing library and the editor's connection to the unit load meanwhile. The render
// thread waits for no lock and allocates nothing, and every block it renders is, sample for
// sample, the block of a second unit whose editor was never asked for, rendered beside it.
TEST(ViewWhileRendering, TheRenderGoesOnUnchangedWhileTheMainThreadLoadsTheEditor) {
    setenv("AU_COMPONENT_PATH", QBP_PLUGINS_FOLDER, 1);
    StdoutCapture quiet;
    const auto shown = instantiate(), alone = instantiate();
    ASSERT_TRUE(shown && alone);
    ASSERT_TRUE(shown->allocateRenderResources(nullptr) && alone->allocateRenderResources(nullptr));
    const auto renderShown = shown->internalRenderBlock(), renderAlone = alone->internalRenderBlock();

    // Blocks rendered after the editor is in, so the connected unit renders too.
    constexpr long kBlocksAfter = 200;
    std::atomic<long> rendered{0};
    std::atomic<long> stopAt{-1};
    long mismatches = 0, failures = 0, locks = 0, allocations = 0;
    std::thread render([&] {
        StereoIO a(512), b(512);
        const auto pullA = a.pull(), pullB = b.pull();
        AudioTimeStamp stamp{};
        lock_counter::locks = 0;
        lock_counter::countHere = true;
        {
            ThreadAllocationCounter counter;
            for (long block = 0; stopAt.load() < 0 || block < stopAt.load(); ++block) {
                failures += renderShown(nullptr, &stamp, 512, 0, a.output(), nullptr, pullA) != noErr;
                failures += renderAlone(nullptr, &stamp, 512, 0, b.output(), nullptr, pullB) != noErr;
                mismatches += a.left != b.left || a.right != b.right;
                stamp.mSampleTime += 512;
                rendered.store(block + 1);
            }
            allocations = counter.count();
        }
        lock_counter::countHere = false;
        locks = lock_counter::locks.load();
    });
    while (rendered.load() < 16) std::this_thread::yield();

    AUViewControllerPtr editor;
    AUAudioUnitRequestViewController(shown, [&](AUViewControllerPtr controller) { editor = controller; });
    DispatchQueue::main().drain();
    stopAt.store(rendered.load() + kBlocksAfter);
    render.join();

    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isViewLoaded());
    EXPECT_EQ(AUViewControllerEditorOfUnit(alone.get())->isViewLoaded(), false);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(mismatches, 0) << "of " << rendered.load() << " blocks";
    EXPECT_EQ(allocations, 0);
    if (lock_counter::kLocksCounted) {
        EXPECT_EQ(locks, 0);
    }
    shown->deallocateRenderResources();
    alone->deallocateRenderResources();
    DispatchQueue::main().drain();
}

// A host's render thread that has never rendered takes nothing from the allocator and
// waits for no lock, from its first block on: not for the plug-in's thread-local values
// either, though the plug-in is a library loaded at run time. The unit renders its first
// blocks too.
TEST(ViewWhileRendering, AThreadThatNeverRenderedRendersItsFirstBlockWithoutAllocatingOrLocking) {
    setenv("AU_COMPONENT_PATH", QBP_PLUGINS_FOLDER, 1);
    StdoutCapture quiet;
    const auto unit = instantiate();
    ASSERT_TRUE(unit);
    ASSERT_TRUE(unit->allocateRenderResources(nullptr));
    const auto render = unit->internalRenderBlock();
    StereoIO io(512);
    const auto pull = io.pull();
    constexpr int kBlocks = 8;
    long allocations = -1, locks = -1, failures = 0, firstBlockAllocations = -1;
    std::thread([&] {
        AudioTimeStamp stamp{};
        lock_counter::locks = 0;
        lock_counter::countHere = true;
        {
            ThreadMallocCounter counter;
            for (int block = 0; block < kBlocks; ++block) {
                failures += render(nullptr, &stamp, 512, 0, io.output(), nullptr, pull) != noErr;
                if (block == 0) firstBlockAllocations = counter.count();
                stamp.mSampleTime += 512;
            }
            allocations = counter.count();
        }
        lock_counter::countHere = false;
        locks = lock_counter::locks.load();
    }).join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(firstBlockAllocations, 0);
    EXPECT_EQ(allocations, 0) << "in " << kBlocks << " blocks";
    if (lock_counter::kLocksCounted) {
        EXPECT_EQ(locks, 0);
    }
    const float peak =
        *std::max_element(io.left.begin(), io.left.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_GT(std::fabs(peak), 0.0f) << "the unit rendered silence";
    unit->deallocateRenderResources();
    DispatchQueue::main().drain();
}
