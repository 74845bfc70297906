// Counts every allocation the process makes while a flag is set, to show that a render
// call allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "extension/kernel/KernelTestSupport.h"
#include "extension/kernel/Quolt_Brin_Phaser_ExtensionDSPKernelAdapter.h"
#include "foundation/Print.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(alignment);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try { return allocateAligned(size, a); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try { return allocateAligned(size, a); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

TEST(RenderPath, CounterSeesAnAllocation) {
    counting = true;
    void* volatile p = ::operator new(16);
    counting = false;
    ::operator delete(p);
    EXPECT_EQ(allocations.exchange(0), 1);
}

TEST(RenderPath, AllocatesNothingWithEventsMidiOutputAndInPlaceBuffers) {
    auto quiet = std::make_unique<StdoutCapture>();
    auto adapter = Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::init();
    adapter->setMaximumFramesToRender(8192);
    adapter->allocateRenderResources();
    adapter->setAUMIDIOutputEventBlock([](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) { return 0; });
    for (int a = 5; a <= 16; ++a) adapter->setParameterEx(a, 0.5f);
    AUInternalRenderBlock block = adapter->internalRenderBlock();
    AURenderPullInputBlock pull = [](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames,
                                     NSInteger, AudioBufferList* list) {
        for (UInt32 c = 0; c < list->mNumberBuffers; ++c)
            for (AUAudioFrameCount i = 0; i < frames; ++i) static_cast<float*>(list->mBuffers[c].mData)[i] = 0.1f;
        return noErr;
    };
    StereoBuffers out(8192), inPlace(512);
    inPlace.detach();
    EventList events;
    events.midi(3, 0x90);
    events.midi(4, 0xF8, AURenderEventMIDISysEx);
    events.parameter(100, 7, 0.25f);
    AudioTimeStamp time;
    // The parameter line goes to the real standard output: a capture's text would grow.
    quiet.reset();

    allocations = 0;
    counting = true;
    EXPECT_EQ(adapter->render(nullptr, &time, 8192, 0, out.list(), events.head(), pull), noErr);
    EXPECT_EQ(adapter->render(nullptr, &time, 512, 0, inPlace.list(), nullptr, pull), noErr);
    EXPECT_EQ(block(nullptr, &time, 64, 0, out.list(), events.head(), pull), noErr);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
}

} // namespace
