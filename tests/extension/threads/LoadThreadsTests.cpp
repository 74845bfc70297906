// Loading and dropping audio units through the component registry on several threads at
// once: the effect engine's registry of named objects and its counters are process-wide.
#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "support/TextLines.h"

#include <barrier>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/Modulator.h"
#include "audio/fx/misc/BaseClass.h"
#include "audio/fx/misc/Globals.h"
#include "audiotoolbox/AudioComponent.h"
#include "extension/unit/UnitTestSupport.h"

namespace {

constexpr int kThreads = 8;

// The process-wide lists and counters a load changes.
struct EngineCounts {
    unsigned registered = BaseClass::objectList.Count();
    unsigned objects = BaseClass::instanceCount.load();
    int64_t modulators = Modulator::count.load();
    int texts = SDO::CString::count.load();
    int buffers = SDO::CData::count.load();
    int denormalHolders = denormalKillBufferHolders();
    bool operator==(const EngineCounts&) const = default;
};

void PrintTo(const EngineCounts& c, std::ostream* out) {
    *out << "registered " << c.registered << ", objects " << c.objects << ", modulators " << c.modulators << ", texts "
         << c.texts << ", buffers " << c.buffers << ", denormal holders " << c.denormalHolders;
}

// The unit as a component of this process, so that loads go through the registry's
// instantiation as a bundle's do.
AudioComponent phaserComponent() {
    static const AudioComponent component = [] {
        AUAudioUnit::registerSubclass(
            [](const AudioComponentDescription& d, AudioComponentInstantiationOptions o,
               NSErrorPtr* e) -> AUAudioUnitPtr { return Quolt_Brin_Phaser_Extension_AudioUnit::make(d, o, e); },
            kPhaserDescription, "VKRN: Quolt Brin Phaser Extension", 1);
        return AudioComponentFindNext(nullptr, &kPhaserDescription);
    }();
    return component;
}

AUAudioUnitPtr load() {
    NSErrorPtr error;
    auto unit = AudioComponentInstantiateUnit(phaserComponent(), 0, &error);
    EXPECT_TRUE(unit) << (error ? error->localizedDescription() : "");
    return unit;
}

// Runs `body(thread)` on kThreads threads that start together, and waits for them.
void onThreadsReleasedTogether(const std::function<void(int thread, std::barrier<>& together)>& body) {
    std::barrier together(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            together.arrive_and_wait();
            body(t, together);
        });
    for (auto& thread : threads) thread.join();
}

class LoadThreads : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(phaserComponent());
        // One load first: what is made once per process (tables, shared buffers) is made.
        StdoutCapture quiet;
        load().reset();
        DispatchQueue::main().drain();
    }
    void TearDown() override {
        StdoutCapture quiet;
        DispatchQueue::main().drain();
    }
};

TEST_F(LoadThreads, EightThreadsLoadingAndDroppingFiftyTimesEachLeaveEveryListAsItWas) {
    StdoutCapture quiet;
    const EngineCounts before;
    onThreadsReleasedTogether([](int, std::barrier<>&) {
        for (int i = 0; i < 50; ++i) {
            auto unit = load();
            ASSERT_TRUE(unit);
        }
    });
    DispatchQueue::main().drain();
    EXPECT_EQ(EngineCounts(), before);
}

TEST_F(LoadThreads, EightLoadsAtOnceThenEightDropsAtOnceForTwentyRounds) {
    StdoutCapture quiet;
    const EngineCounts before;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::vector<AUAudioUnitPtr> units(kThreads);
        onThreadsReleasedTogether([&](int t, std::barrier<>& together) {
            units[std::size_t(t)] = load();
            // Every load has ended before any unit goes.
            together.arrive_and_wait();
            units[std::size_t(t)].reset();
        });
        DispatchQueue::main().drain();
        quiet.take();
        ASSERT_EQ(EngineCounts(), before);
    }
}

#if !defined(__SANITIZE_THREAD__)
// A crash from loads on several threads comes now and then, so many processes try it.
TEST(LoadThreadsInProcesses, ThirtyProcessesOfTwentyRoundsAllEndCleanly) {
    constexpr int kProcesses = 30;
    constexpr int kAtOnce = 5;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    TempFolder folder;
    const std::string failures = failedChildren(
        kProcesses, kAtOnce,
        [&](int) {
            return std::vector<std::string>{
                self, "--gtest_filter=LoadThreads.EightLoadsAtOnceThenEightDropsAtOnceForTwentyRounds"};
        },
        folder.path());
    EXPECT_EQ(failures, "");
}
#endif

}  // namespace
