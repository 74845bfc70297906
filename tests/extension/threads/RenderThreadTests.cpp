// Rendering while other threads use the same instance or render another one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

#include "audio/fx/effects/EffectManager.h"
#include "extension/kernel/Quolt_Brin_Phaser_ExtensionDSPKernelAdapter.h"
#include "extension/unit/ParameterTable.h"
#include "extension/unit/UnitTestSupport.h"
#include "foundation/RunLoop.h"

namespace {

using Adapter = Quolt_Brin_Phaser_ExtensionDSPKernelAdapter;

std::shared_ptr<Adapter> makeAdapter(float rate, AUAudioFrameCount maxFrames) {
    auto adapter = Adapter::init();
    adapter->setSamplerate(rate);
    adapter->setMaximumFramesToRender(maxFrames);
    adapter->allocateRenderResources();
    for (const auto& row : kQuoltParameters) adapter->setParameterEx(int32_t(row.address), row.defaultValue);
    return adapter;
}

// `buffers` buffers of `frames` frames of seeded noise through `adapter`, one after another.
std::vector<float> renderStream(Adapter& adapter, AUAudioFrameCount frames, int buffers, unsigned seed) {
    std::vector<float> out;
    AudioTimeStamp stamp;
    for (int b = 0; b < buffers; ++b) {
        StereoIO io(frames, seed + unsigned(b));
        EXPECT_EQ(adapter.render(nullptr, &stamp, frames, 0, io.output(), nullptr, io.pull()), noErr);
        out.insert(out.end(), io.left.begin(), io.left.end());
        out.insert(out.end(), io.right.begin(), io.right.end());
        stamp.mSampleTime += frames;
    }
    return out;
}

struct Stream {
    float rate;
    AUAudioFrameCount frames;
    int buffers;
};

void configure(Adapter& adapter) {
    adapter.setParameterEx(13, 0.9f);  // LFO randomness
    adapter.setParameterEx(12, 1.0f);  // fast LFO: many random amplitudes
    adapter.setParameterEx(8, 0.7f);
    adapter.setParameterEx(16, 1.0f);
}

TEST(RenderThreads, TwoInstancesAtTheirOwnRatesAndSizesRenderAsEachDoesAlone) {
    StdoutCapture quiet;
    const Stream setups[2] = {{44100, 128, 240}, {96000, 1000, 40}};
    // Keeps the shared denormal buffer, and so its values, for the whole test.
    auto holder = makeAdapter(48000, 512);

    std::vector<float> alone[2];
    for (int i = 0; i < 2; ++i) {
        auto adapter = makeAdapter(setups[i].rate, setups[i].frames);
        configure(*adapter);
        alone[i] = renderStream(*adapter, setups[i].frames, setups[i].buffers, 11);
    }

    std::shared_ptr<Adapter> adapters[2];
    for (int i = 0; i < 2; ++i) {
        adapters[i] = makeAdapter(setups[i].rate, setups[i].frames);
        configure(*adapters[i]);
    }
    std::vector<float> together[2];
    std::thread threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] =
            std::thread([&, i] { together[i] = renderStream(*adapters[i], setups[i].frames, setups[i].buffers, 11); });
    for (auto& t : threads) t.join();

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(setups[i].rate);
        ASSERT_EQ(together[i].size(), alone[i].size());
        EXPECT_TRUE(together[i] == alone[i]);
    }
}

TEST(RenderThreads, AHostThreadWritesEveryParameterWhileTheKernelRenders) {
    StdoutCapture quiet;
    auto adapter = makeAdapter(48000, 256);
    std::atomic<bool> rendering{true};
    std::atomic<bool> writing{false};
    AudioTimeStamp stamp;
    std::thread render([&] {
        // The writing thread is under way before the first call.
        while (!writing.load()) std::this_thread::yield();
        for (int b = 0; b < 300; ++b) {
            StereoIO io(256, unsigned(b));
            EventList events;
            events.parameter(AUEventSampleTime(stamp.mSampleTime) + 17, 8, float(b % 12) / 12.0f);
            events.parameter(AUEventSampleTime(stamp.mSampleTime) + 90, 7, 0.3f, true, 64);
            adapter->render(nullptr, &stamp, 256, 0, io.output(), events.head(), io.pull());
            stamp.mSampleTime += 256;
        }
        rendering = false;
    });
    const float values[] = {0.0f, 0.25f, 1.0f, 2.5f, -1.0f, NAN, INFINITY, -INFINITY, 0.6f};
    for (unsigned n = 0; rendering; ++n) {
        const float v = values[n % std::size(values)];
        for (int32_t address = 0; address < 29; ++address)
            if (address != 1) adapter->setParameterEx(address, v);
        writing = true;
    }
    render.join();

    // Whatever was written, sane values render finite audio again.
    for (const auto& row : kQuoltParameters) adapter->setParameterEx(int32_t(row.address), row.defaultValue);
    for (int b = 0; b < 4; ++b) {
        StereoIO io(256, unsigned(b));
        ASSERT_EQ(adapter->render(nullptr, &stamp, 256, 0, io.output(), nullptr, io.pull()), noErr);
        for (float s : io.left) ASSERT_TRUE(std::isfinite(s));
        stamp.mSampleTime += 256;
    }
}

TEST(RenderThreads, AHostThreadsWritesTakeEffectInItsOrderBetweenTheRenderEvents) {
    StdoutCapture quiet;
    constexpr AUAudioFrameCount kFrames = 128;
    constexpr int kWrites = 2000;
    auto adapter = makeAdapter(48000, kFrames);
    auto& kernel = adapter->kernel();
    adapter->setParameterEx(7, 0.0f);
    std::atomic<bool> started{false}, written{false};
    std::atomic<int> disorder{0}, ignoredTaken{0};
    std::thread render([&] {
        AudioTimeStamp stamp;
        int lastDepth = 0;
        // Two calls after the last write has been made apply all of them.
        for (int b = 0, after = 0; after < 2; ++b) {
            if (written.load()) ++after;
            StereoIO io(kFrames, unsigned(b));
            EventList events;
            const auto t = AUEventSampleTime(stamp.mSampleTime);
            events.parameter(t + 10, 9, float(b % 128) / 127.0f);
            events.parameter(t + 10, 15, 0.25f);
            events.parameter(t + 70, 9, 0.5f);
            adapter->render(nullptr, &stamp, kFrames, 0, io.output(), events.head(), io.pull());
            stamp.mSampleTime += kFrames;
            // The effect belongs to the render thread: it is read here.
            const int depth = kernel.effect()->getParameter_Char(6);
            if (depth < lastDepth) disorder.fetch_add(1);
            lastDepth = depth;
            const int stages = kernel.effect()->getParameter_Char(8);
            if (stages < 1 || stages > 11) ignoredTaken.fetch_add(1);
            started = true;
        }
    });
    while (!started.load()) std::this_thread::yield();
    // Depth only rises; each stage count the phaser takes is followed by one it ignores.
    for (int i = 0; i < kWrites; ++i) {
        adapter->setParameterEx(7, float(i) / kWrites);
        adapter->setParameterEx(8, float(1 + i % 11) / 12.0f + 0.01f);
        adapter->setParameterEx(8, 1.0f);
    }
    written = true;
    render.join();
    EXPECT_EQ(disorder.load(), 0);
    EXPECT_EQ(ignoredTaken.load(), 0);
    EXPECT_EQ(kernel.effect()->getParameter_Char(6), int(float(kWrites - 1) / kWrites * 127.0));
    EXPECT_EQ(kernel.effect()->getParameter_Char(8), 1 + (kWrites - 1) % 11);
    EXPECT_EQ(kernel.effect()->getParameter_Char(5), int(0.25 * 127));
}

TEST(RenderThreads, EveryCallIsProcessedWhileAHostThreadResetsWithoutPause) {
    StdoutCapture quiet;
    constexpr AUAudioFrameCount kFrames = 256;
    constexpr int kCalls = 10000;
    auto adapter = makeAdapter(48000, kFrames);
    adapter->setParameterEx(16, 1.0f);  // full wet: a processed block never equals its input
    StereoIO io(kFrames);
    std::atomic<bool> rendering{true};
    std::atomic<int> resets{0};
    std::thread host([&] {
        while (rendering.load(std::memory_order_relaxed)) {
            adapter->reset();
            resets.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // The host thread is under way before the first call.
    while (resets.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
    int unprocessed = 0;
    AudioTimeStamp stamp;
    for (int call = 0; call < kCalls; ++call) {
        for (AUAudioFrameCount i = 0; i < kFrames; ++i) {
            const double t = double(AUAudioFrameCount(call) * kFrames + i) / 48000.0;
            io.inLeft[i] = float(0.5 * std::sin(2 * M_PI * 440 * t));
            io.inRight[i] = float(0.5 * std::sin(2 * M_PI * 660 * t));
        }
        ASSERT_EQ(adapter->render(nullptr, &stamp, kFrames, 0, io.output(), nullptr, io.pull()), noErr);
        if (io.left == io.inLeft || io.right == io.inRight) ++unprocessed;
        stamp.mSampleTime += kFrames;
    }
    rendering = false;
    host.join();
    EXPECT_EQ(unprocessed, 0);
    EXPECT_GT(resets.load(), 0);
}

class UnitThreads : public UnitTest {};

TEST_F(UnitThreads, AHostThreadResetsAndSwapsTheMIDIOutputBlockWhileTheUnitRenders) {
    allocate(*unit, 48000);
    AUInternalRenderBlock render;
    logOf([&] { render = unit->internalRenderBlock(); });
    std::atomic<bool> rendering{true};
    std::atomic<bool> finite{true};
    std::atomic<int> swaps{0};
    std::thread renderer([&] {
        // The resetting thread is under way before the first call.
        while (swaps.load() == 0) std::this_thread::yield();
        AudioTimeStamp stamp;
        for (int b = 0; b < 300; ++b) {
            StereoIO io(256, unsigned(b));
            if (render(nullptr, &stamp, 256, 0, io.output(), nullptr, io.pull()) != noErr) finite = false;
            for (float s : io.left)
                if (!std::isfinite(s)) finite = false;
            stamp.mSampleTime += 256;
        }
        rendering = false;
    });
    auto& adapter = UnitAccess::adapter(*unit);
    while (rendering) {
        unit->reset();
        adapter.setAUMIDIOutputEventBlock(
            [](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) -> OSStatus { return noErr; });
        swaps.fetch_add(1);
    }
    renderer.join();
    logOf([] { DispatchQueue::main().drain(); });
    EXPECT_TRUE(finite);
    // Once rendering has stopped, nothing waits for a render call that will not come.
    adapter.setAUMIDIOutputEventBlock(nullptr);
    EXPECT_EQ(adapter.retiredMIDIOutputBlocks(), 0u);
}

TEST_F(UnitThreads, MidiInAndOutWhileTheMainQueueRuns) {
    allocate(*unit, 48000);
    std::atomic<int> sentCount{0};
    unit->setMIDIOutputEventBlock([&](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) {
        sentCount.fetch_add(1, std::memory_order_relaxed);
        return noErr;
    });
    StdoutCapture quiet;
    unit->setParameter(kQuoltParameters[quoltParameterAddress("kPhaserLFOFrequency")].companion,
                       13.0f);  // CC 13 drives the LFO rate
    const auto render = unit->internalRenderBlock();
    constexpr int kBuffers = 200;
    // Each buffer waits until the main queue has run after it, as a host's real-time
    // pace would let it: no record is lost to a full ring.
    std::atomic<int> rendered{0}, handled{0};
    std::thread renderer([&] {
        AudioTimeStamp stamp;
        for (int b = 0; b < kBuffers; ++b) {
            StereoIO io(128, unsigned(b));
            EventList events;
            const auto t = AUEventSampleTime(stamp.mSampleTime);
            events.midi(t + 5, {0xB0, 13, uint8_t(b % 128)});
            events.midi(t + 9, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, 0, AURenderEventMIDISysEx);
            events.parameter(t + 20, 9, 0.5f);
            render(nullptr, &stamp, 128, 0, io.output(), events.head(), io.pull());
            stamp.mSampleTime += 128;
            rendered = b + 1;
            while (handled.load() < b + 1) std::this_thread::yield();
        }
    });
    while (handled.load() < kBuffers) {
        const int seen = rendered.load();
        DispatchQueue::main().drain();
        unit->getParameter(12);
        handled = seen;
    }
    renderer.join();
    DispatchQueue::main().drain();
    EXPECT_EQ(sentCount.load(), kBuffers);
    EXPECT_EQ(unit->parameterTree()->parameterWithAddress(12)->value(), float((kBuffers - 1) % 128) / 127.0f);
    EXPECT_EQ(unit->parameterTree()->parameterWithAddress(9)->value(), 0.5f);
}

TEST_F(UnitThreads, ControlChangesReachTheirParametersInOrderWhileTheMainQueueRunsBehind) {
    // The twelve default controllers (13 to 24 drive parameters 5 to 16) each rise from 0
    // to 127 over a few calls, more events per call than the ring to the main queue
    // holds, while the main queue reads at its own pace.
    constexpr int kControllers = 12, kCalls = 8, kRounds = 20;
    constexpr int kPerCall = 128 / kCalls;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const auto recording = makeUnit<ControlRecordingUnit>();
        allocate(*recording, 48000);
        AUInternalRenderBlock render;
        logOf([&] { render = recording->internalRenderBlock(); });
        std::atomic<bool> rendering{true}, started{false}, draining{false};
        StdoutCapture quiet;
        std::thread renderer([&] {
            AudioTimeStamp stamp;
            StereoIO io(128);
            for (int call = 0; call < kCalls; ++call) {
                EventList events;
                for (int step = 0; step < kPerCall; ++step)
                    for (int c = 0; c < kControllers; ++c)
                        events.midi(step, {uint8_t(0xB0 | c), uint8_t(13 + c), uint8_t(call * kPerCall + step)});
                render(nullptr, &stamp, 128, 0, io.output(), events.head(), io.pull());
                stamp.mSampleTime += 128;
                started = true;
                // The main queue is under way before the second call.
                while (!draining.load()) std::this_thread::yield();
            }
            rendering = false;
        });
        while (!started.load()) std::this_thread::yield();
        while (rendering.load()) {
            DispatchQueue::main().drain();
            draining = true;
        }
        renderer.join();
        DispatchQueue::main().drain();
        // Each controller's values come rising (none stale, none twice) and end at 127.
        std::vector<std::vector<int>> applied(kControllers);
        for (const auto& [controller, value] : recording->applied) applied.at(controller - 13u).push_back(value);
        for (int c = 0; c < kControllers; ++c) {
            const auto& values = applied[std::size_t(c)];
            ASSERT_FALSE(values.empty()) << 13 + c;
            EXPECT_TRUE(std::is_sorted(values.begin(), values.end(), std::less_equal<>())) << 13 + c;
            EXPECT_EQ(values.back(), 127) << 13 + c;
            EXPECT_EQ(recording->getParameter(5 + c), 1.0f) << 5 + c;
        }
    }
}

// How the main thread runs its queue beside the render thread.
enum class MainQueueRuns { withoutPause, asleepUntilWoken, betweenChunksOfWork };

// Runs the main queue in `style` until `rendering` is false.                      [main]
void runMainQueue(MainQueueRuns style, const std::atomic<bool>& rendering) {
    switch (style) {
    case MainQueueRuns::withoutPause:
        while (rendering.load()) DispatchQueue::main().drain();
        break;
    case MainQueueRuns::asleepUntilWoken:
        // As the app's: asleep until a signal or an item wakes it; the renderer stops it.
        RunLoop::main().run();
        break;
    case MainQueueRuns::betweenChunksOfWork:
        // A busy window: about a millisecond of other work between runs of the queue.
        while (rendering.load()) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
            while (std::chrono::steady_clock::now() < until) {
            }
            DispatchQueue::main().drain();
        }
        break;
    }
    DispatchQueue::main().drain();
}

TEST_F(UnitThreads, EveryControlChangeReachesItsParameterOnceAndInOrderWhileTheRingHasRoom) {
    // Sweeps of 128 values through the schedule block, at 128, 32 and 8 events a call:
    // controller 13 (parameter 5) rising, controller 16 (parameter 8, the stages) falling.
    // Each call waits until the main queue has read enough of the calls before it that the
    // ring to the main queue never fills; the main queue runs whenever it will, also while
    // a call is still handing over its events.
    struct Case {
        const char* name;
        MainQueueRuns style;
    };
    const Case cases[] = {{"without pause", MainQueueRuns::withoutPause},
                          {"asleep until woken", MainQueueRuns::asleepUntilWoken},
                          {"between chunks of work", MainQueueRuns::betweenChunksOfWork}};
    constexpr int kPerCallRates[] = {128, 32, 8};
    constexpr int kSweepsOfEach = 4;  // a rate's sweeps of each controller
    constexpr AUAudioFrameCount kFrames = 128;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto u = makeUnit();
        allocate(*u, 48000);
        AURenderBlock render;
        logOf([&] { render = u->renderBlock(); });
        const auto schedule = u->scheduleMIDIEventBlock();
        auto& effect = *UnitAccess::adapter(*u).kernel().effect();
        // Every value the tree takes, as its observers hear it (on the main thread).
        std::vector<float> seen[2];
        const auto token = u->parameterTree()->tokenByAddingParameterObserver([&](AUParameterAddress a, AUValue v) {
            if (a == 5 || a == 8) seen[a == 8].push_back(v);
        });
        std::vector<float> sent[2];
        std::vector<int> stagesAfterSweep;  // the phaser's stage count after each stage sweep
        std::atomic<bool> rendering{true};
        std::atomic<int> read{0};
        StdoutCapture quiet;
        std::thread renderer([&] {
            AudioTimeStamp stamp;
            StereoIO io(kFrames);
            const AURenderPullInputBlock pull = io.pull();
            int calls = 0;
            // Renders a call, then waits until the main queue has read enough of the calls
            // before it for the next to fit the ring: at most `inRing` calls' reports wait.
            const auto renderCall = [&](int inRing) {
                render(nullptr, &stamp, kFrames, 0, io.output(), pull);
                stamp.mSampleTime += kFrames;
                const int call = ++calls;
                // Everything the call posted comes before this item and is read by its drain,
                // which may run the items of later calls.
                DispatchQueue::main().async([&read, call] {
                    DispatchQueue::main().drain();
                    for (int was = read.load(); was < call && !read.compare_exchange_weak(was, call);) {
                    }
                });
                while (read.load() <= call - inRing) std::this_thread::yield();
            };
            for (const int perCall : kPerCallRates) {
                const int inRing = int(RenderReportRing::capacity / (kReportsPerMIDIEvent * std::size_t(perCall)));
                for (int sweep = 0; sweep < 2 * kSweepsOfEach; ++sweep) {
                    const bool stages = sweep % 2;
                    const uint8_t controller = stages ? 16 : 13;
                    for (int call = 0; call < 128 / perCall; ++call) {
                        for (int i = 0; i < perCall; ++i) {
                            const int step = call * perCall + i;
                            const uint8_t value = uint8_t(stages ? 127 - step : step);
                            const uint8_t bytes[3] = {0xB0, controller, value};
                            schedule(AUEventSampleTimeImmediate + i * AUEventSampleTime(kFrames) / perCall, 0, 3,
                                     bytes);
                            sent[stages].push_back(float(value) / 127.0f);
                        }
                        // The stage sweep's last call waits until its values are set.
                        renderCall(stages && (call + 1) * perCall == 128 ? 1 : inRing);
                    }
                    if (!stages) continue;
                    // A call without events applies the values in the kernel.
                    renderCall(inRing);
                    stagesAfterSweep.push_back(effect.getParameter_Char(8));
                }
            }
            rendering = false;
            RunLoop::main().stop();
        });
        runMainQueue(c.style, rendering);
        renderer.join();
        u->parameterTree()->removeParameterObserver(token);
        for (const int address : {5, 8}) {
            SCOPED_TRACE(address);
            const auto& expected = sent[address == 8];
            const auto& values = seen[address == 8];
            const auto differ = std::mismatch(values.begin(), values.end(), expected.begin(), expected.end());
            const auto text = [](auto at, auto end) {
                return at == end ? std::string("none") : std::to_string(std::lround(*at * 127));
            };
            EXPECT_TRUE(differ.first == values.end() && differ.second == expected.end())
                << "value " << differ.first - values.begin() << ": " << text(differ.first, values.end()) << " where "
                << text(differ.second, expected.end()) << " was sent; " << values.size() << " seen of "
                << expected.size();
        }
        ASSERT_EQ(stagesAfterSweep.size(), std::size(kPerCallRates) * kSweepsOfEach);
        EXPECT_EQ(std::count(stagesAfterSweep.begin(), stagesAfterSweep.end(), 1),
                  std::ptrdiff_t(stagesAfterSweep.size()))
            << "sweeps that left more than 1 stage";
    }
}

TEST_F(UnitThreads, HostThreadsScheduleMIDIWhileTheUnitRendersAndNothingIsLost) {
    allocate(*unit, 48000);
    AURenderBlock render;
    const auto schedule = unit->scheduleMIDIEventBlock();
    StdoutCapture quiet;
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        // Each thread's messages carry its number (the channel) and their count.
        constexpr int kMessages = 5000;
        std::vector<std::vector<int>> received(static_cast<std::size_t>(threads));
        for (auto& r : received) r.reserve(kMessages);
        std::vector<std::atomic<int>> receivedCount(static_cast<std::size_t>(threads));
        unit->setMIDIOutputEventBlock([&](AUEventSampleTime, uint8_t, NSInteger length, const uint8_t* bytes) {
            const auto from = std::size_t(bytes[0] & 0x0F);
            if (length == 3 && from < received.size()) {
                received[from].push_back(bytes[1] << 7 | bytes[2]);
                receivedCount[from].store(int(received[from].size()), std::memory_order_release);
            }
            return noErr;
        });
        logOf([&] { render = unit->renderBlock(); });
        const auto allReceived = [&] {
            for (const auto& count : receivedCount)
                if (count.load(std::memory_order_acquire) < kMessages) return false;
            return true;
        };
        std::atomic<int> scheduling{threads};
        std::atomic<bool> failed{false};
        std::thread renderer([&] {
            AudioTimeStamp stamp;
            StereoIO io(128);
            const AURenderPullInputBlock pull = io.pull();
            // Once all are scheduled, a few calls carry the rest; many more mean some were lost.
            for (int after = 0; !allReceived() && after < 1000;) {
                render(nullptr, &stamp, 128, 0, io.output(), pull);
                stamp.mSampleTime += 128;
                if (scheduling.load(std::memory_order_acquire) == 0) ++after;
            }
        });
        // Never more waiting than the unit holds: every message must arrive, in order.
        const int window = 400 / threads;
        std::vector<std::thread> schedulers;
        for (int t = 0; t < threads; ++t)
            schedulers.emplace_back([&, t] {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                for (int i = 0; i < kMessages && !failed.load(); ++i) {
                    while (i - receivedCount[std::size_t(t)].load(std::memory_order_acquire) >= window) {
                        if (std::chrono::steady_clock::now() > deadline) failed = true;
                        if (failed.load()) break;
                        std::this_thread::yield();
                    }
                    const uint8_t bytes[3] = {uint8_t(0x90 | t), uint8_t(i >> 7 & 0x7F), uint8_t(i & 0x7F)};
                    schedule(AUEventSampleTimeImmediate, 0, 3, bytes);
                }
                scheduling.fetch_sub(1, std::memory_order_release);
            });
        for (auto& s : schedulers) s.join();
        renderer.join();
        DispatchQueue::main().drain();
        EXPECT_FALSE(failed.load()) << "a message never arrived";
        for (int t = 0; t < threads; ++t) {
            const auto& r = received[std::size_t(t)];
            ASSERT_EQ(r.size(), std::size_t(kMessages)) << "thread " << t;
            for (int i = 0; i < kMessages; ++i) ASSERT_EQ(r[std::size_t(i)], i) << "thread " << t;
        }
    }
}

TEST_F(UnitThreads, AHostThreadResetsWhileTheUnitRendersAndOnlyWhatWaitedBeforeIsDropped) {
    allocate(*unit, 48000);
    AURenderBlock render;
    const auto schedule = unit->scheduleMIDIEventBlock();
    StdoutCapture quiet;
    // Each round: events for a far time, a reset, then a marker that must arrive.
    constexpr int kRounds = 300;
    constexpr int kFar = 100;
    std::vector<int> markers;
    markers.reserve(kRounds);
    std::atomic<int> markersReceived{0};
    std::atomic<int> farReceived{0}, lastReceived{0};
    unit->setMIDIOutputEventBlock([&](AUEventSampleTime, uint8_t, NSInteger length, const uint8_t* bytes) {
        if (length != 3) return noErr;
        if (bytes[0] == 0x91) {
            markers.push_back(bytes[1] << 7 | bytes[2]);
            markersReceived.store(int(markers.size()), std::memory_order_release);
        }
        if (bytes[0] == 0x90) farReceived.fetch_add(1, std::memory_order_relaxed);
        if (bytes[0] == 0x92) lastReceived.fetch_add(1, std::memory_order_relaxed);
        return noErr;
    });
    logOf([&] { render = unit->renderBlock(); });
    StereoIO io(128);
    const AURenderPullInputBlock pull = io.pull();
    AudioTimeStamp stamp;
    std::atomic<bool> rendering{true};
    std::thread renderer([&] {
        while (rendering.load(std::memory_order_acquire)) {
            render(nullptr, &stamp, 128, 0, io.output(), pull);
            stamp.mSampleTime += 128;
        }
    });
    bool arrived = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int round = 0; round < kRounds && arrived; ++round) {
        const uint8_t far[3] = {0x90, 1, 1};
        for (int i = 0; i < kFar; ++i) schedule(1'000'000'000'000, 0, 3, far);
        unit->reset();
        const uint8_t marker[3] = {0x91, uint8_t(round >> 7), uint8_t(round & 0x7F)};
        schedule(AUEventSampleTimeImmediate, 0, 3, marker);
        while (markersReceived.load(std::memory_order_acquire) <= round && arrived) {
            arrived = std::chrono::steady_clock::now() < deadline;
            DispatchQueue::main().drain();
            std::this_thread::yield();
        }
    }
    rendering = false;
    renderer.join();
    DispatchQueue::main().drain();
    ASSERT_TRUE(arrived) << "a marker scheduled after a reset never arrived";
    std::vector<int> expected(kRounds);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(markers, expected);
    EXPECT_EQ(farReceived.load(), 0);
    // Every cell the far events took is free again once a call has taken what the last
    // reset left to it.
    render(nullptr, &stamp, 128, 0, io.output(), pull);
    const uint8_t last[3] = {0x92, 1, 1};
    for (std::size_t i = 0; i < kScheduledMIDIEventsWaiting; ++i) schedule(AUEventSampleTimeImmediate, 0, 3, last);
    for (std::size_t call = 0; call * kScheduledMIDIEventsPerRenderCall < kScheduledMIDIEventsWaiting; ++call) {
        render(nullptr, &stamp, 128, 0, io.output(), pull);
        stamp.mSampleTime += 128;
        DispatchQueue::main().drain();
    }
    EXPECT_EQ(lastReceived.load(), int(kScheduledMIDIEventsWaiting));
}

TEST_F(UnitThreads, AHostThreadResetsWhileTheMainQueueMonitorsMIDI) {
    // Every note the render thread hears reaches the monitor on the main queue, while a
    // host thread resets the unit (and so the monitor) once each call: the next call waits
    // until the host thread has taken the one before, not until its reset is done.
    allocate(*unit, 48000);
    AUInternalRenderBlock render;
    logOf([&] { render = unit->internalRenderBlock(); });
    StdoutCapture quiet;
    constexpr int kCalls = 100;
    std::atomic<bool> rendering{true};
    std::atomic<int> resets{0}, rendered{0}, taken{0}, handled{0};
    std::thread host([&] {
        for (int seen = 0; rendering.load();) {
            if (rendered.load() == seen) {
                std::this_thread::yield();
                continue;
            }
            seen = rendered.load();
            taken = seen;
            unit->reset();
            resets.fetch_add(1);
        }
    });
    std::thread renderer([&] {
        AudioTimeStamp stamp;
        StereoIO io(128);
        for (int call = 0; call < kCalls; ++call) {
            EventList events;
            const auto key = uint8_t(call % 128);
            events.midi(1, {0x90, key, 100});
            events.midi(2, {0xB0, 64, uint8_t(call % 2 * 127)});
            events.midi(3, {0x80, key, 0});
            render(nullptr, &stamp, 128, 0, io.output(), events.head(), io.pull());
            stamp.mSampleTime += 128;
            rendered = call + 1;
            // The main queue's pace, as a host's real time lets it: no record is lost; and
            // the host thread's, which takes each call.
            while (handled.load() < call + 1 || taken.load() < call + 1) std::this_thread::yield();
        }
        rendering = false;
    });
    while (handled.load() < kCalls) {
        const int seen = rendered.load();
        DispatchQueue::main().drain();
        handled = seen;
    }
    renderer.join();
    host.join();
    DispatchQueue::main().drain();
    EXPECT_EQ(resets.load(), kCalls);
    EXPECT_LE(unit->monitor->getSize(), AUMIDIMonitor::MAXEVENTS);
    // The monitor holds what comes after the last reset, and only that.
    unit->reset();
    AudioTimeStamp stamp;
    StereoIO io(128);
    EventList events;
    events.midi(0, {0x90, 60, 100});
    render(nullptr, &stamp, 128, 0, io.output(), events.head(), io.pull());
    DispatchQueue::main().drain();
    EXPECT_EQ(unit->monitor->getSize(), 1);
    EXPECT_EQ(unit->monitor->getRunningNotesCount(), 1);
}

}  // namespace
