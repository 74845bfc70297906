#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>

#include "EngineTestSupport.h"
#include "avfaudio/AVAudioSession.h"
#include "avfaudio/AVAudioUnit.h"
#include "foundation/Print.h"
#include "support/MIDIRecordingUnit.h"
#include "support/SoundFile.h"

namespace {

const AudioComponentDescription kGain{kAudioUnitType_Effect, fourCharCode("gain"), fourCharCode("Test"), 0, 0};

// Halves its input; records how the engine drives it.
class GainUnit : public AUAudioUnit {
public:
    bool initWithComponentDescription(const AudioComponentDescription& description,
                                      AudioComponentInstantiationOptions options, NSErrorPtr* outError) override {
        auto format = AVAudioFormat::standardFormat(44100, 2);
        setInputBusses(AUAudioUnitBusArray::initWithAudioUnit(this, AUAudioUnitBusTypeInput,
                                                              {AUAudioUnitBus::initWithFormat(format, nullptr)}));
        setOutputBusses(AUAudioUnitBusArray::initWithAudioUnit(this, AUAudioUnitBusTypeOutput,
                                                               {AUAudioUnitBus::initWithFormat(format, nullptr)}));
        calls.reserve(4096);
        return AUAudioUnit::initWithComponentDescription(description, options, outError);
    }
    bool allocateRenderResources(NSErrorPtr* outError) override {
        if (!AUAudioUnit::allocateRenderResources(outError)) return false;
        allocatedRates.push_back((*inputBusses())[0]->format()->sampleRate());
        input = AVAudioPCMBuffer::make((*inputBusses())[0]->format(), maximumFramesToRender());
        return true;
    }
    AUInternalRenderBlock internalRenderBlock() override {
        return [this](AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp, AUAudioFrameCount frames,
                      NSInteger, AudioBufferList* out, const AURenderEvent*, const AURenderPullInputBlock& pull) {
            calls.push_back(
                {frames, stamp->mSampleTime, out->mBuffers[0].mData == nullptr, renderResourcesAllocated()});
            AudioBufferList* in = input->mutableAudioBufferList();
            for (UInt32 c = 0; c < in->mNumberBuffers; ++c) in->mBuffers[c].mData = input->floatChannelData()[c];
            if (AUAudioUnitStatus status = pull(flags, stamp, frames, 0, in)) return status;
            for (UInt32 c = 0; c < out->mNumberBuffers; ++c) {
                if (!out->mBuffers[c].mData) out->mBuffers[c].mData = in->mBuffers[c].mData;
                auto* source = static_cast<const float*>(in->mBuffers[c].mData);
                auto* target = static_cast<float*>(out->mBuffers[c].mData);
                for (AUAudioFrameCount i = 0; i < frames; ++i) target[i] = 0.5f * source[i];
            }
            return noErr;
        };
    }

    struct Call {
        AUAudioFrameCount frames;
        double sampleTime;
        bool inPlace;
        bool allocated;
    };
    std::vector<Call> calls;
    std::vector<double> allocatedRates;
    AVAudioPCMBufferPtr input;
};

std::shared_ptr<GainUnit> makeGain() { return AUAudioUnit::make<GainUnit>(kGain, 0, nullptr); }

}  // namespace

TEST(AVAudioEngine, ConnectReplacesLinksAndFeedsAMixerItsNextFreeBus) {
    StdoutCapture log;
    OfflineEngine offline;
    auto& engine = *offline.engine;
    auto mixer = engine.mainMixerNode();
    ASSERT_EQ(engine.connections().size(), 1u);  // the main mixer feeds the output
    EXPECT_EQ(*engine.outputNode()->outputFormatForBus(0), *AVAudioFormat::standardFormat(48000, 2));

    auto a = AVAudioPlayerNode::make();
    auto b = AVAudioPlayerNode::make();
    auto effect = std::make_shared<AVAudioUnitEffect>(makeGain());
    for (const auto& node : {AVAudioNodePtr(a), AVAudioNodePtr(b), AVAudioNodePtr(effect)}) engine.attachNode(node);

    const auto mono = AVAudioFormat::standardFormat(22050, 1);
    ASSERT_TRUE(engine.connect(a, mixer, mono));
    ASSERT_TRUE(engine.connect(b, mixer, nullptr));  // the player's own format
    auto into = [&](const AVAudioNodePtr& node) {
        std::vector<std::pair<AVAudioNode*, AVAudioNodeBus>> found;
        for (const auto& c : engine.connections())
            if (c.destination == node) found.push_back({c.source.get(), c.destinationBus});
        return found;
    };
    using Links = std::vector<std::pair<AVAudioNode*, AVAudioNodeBus>>;
    EXPECT_EQ(into(mixer), (Links{{a.get(), 0}, {b.get(), 1}}));
    EXPECT_EQ(*mixer->inputFormatForBus(0), *mono);
    EXPECT_EQ(*a->outputFormatForBus(0), *mono);
    EXPECT_EQ(*mixer->inputFormatForBus(1), *AVAudioFormat::standardFormat(48000, 2));

    // A source that already feeds the mixer keeps its bus; a new link out of `a` drops the old.
    ASSERT_TRUE(engine.connect(a, mixer, nullptr));
    EXPECT_EQ(into(mixer), (Links{{b.get(), 1}, {a.get(), 0}}));
    ASSERT_TRUE(engine.connect(a, effect, nullptr));
    EXPECT_EQ(into(mixer), (Links{{b.get(), 1}}));
    // The effect takes the format on its unit's busses, input and output alike.
    EXPECT_EQ(effect->inputFormatForBus(0)->sampleRate(), 22050);
    EXPECT_EQ(effect->outputFormatForBus(0)->channelCount(), 1u);
    // A new link into the effect's input replaces `a`'s.
    ASSERT_TRUE(engine.connect(b, effect, nullptr));
    EXPECT_EQ(into(effect), (Links{{b.get(), 0}}));
    EXPECT_TRUE(into(mixer).empty());

    EXPECT_FALSE(engine.connect(a, AVAudioPlayerNode::make(), nullptr));  // not attached
    EXPECT_FALSE(engine.connect(a, b, nullptr));                          // a player has no input
    EXPECT_FALSE(engine.connect(a, mixer, std::make_shared<AVAudioFormat>(AVAudioPCMFormatInt16, 48000, 2, true)));
    engine.disconnectNodeOutput(b);
    EXPECT_TRUE(into(effect).empty());
}

TEST(AVAudioEngine, PlayerPlaysScheduledFilesBackToBackAndCompletesEachOnce) {
    TempFolder folder;
    OfflineEngine offline;
    auto file = toneFile(folder, "tone.wav", 48000, 2, 0.1);
    ASSERT_TRUE(file);
    auto player = AVAudioPlayerNode::make();
    offline.engine->attachNode(player);
    ASSERT_TRUE(offline.engine->connect(player, offline.engine->mainMixerNode(), file->processingFormat()));
    CompletionCounter completions;
    for (int i = 0; i < 3; ++i) player->scheduleFile(file, nullptr, completions.handler());
    NSErrorPtr error;
    ASSERT_TRUE(offline.engine->start(&error));
    EXPECT_TRUE(offline.engine->isRunning());
    player->play();
    EXPECT_TRUE(player->isPlaying());

    const auto out = offline.render(4800 * 3 + 1000, 700);
    EXPECT_EQ(completions.waitFor(3), 3);
    EXPECT_EQ(completions.onTestThread(), 0);
    const auto& source = file->samples()->channels;
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < 4800 * 3; ++i) ASSERT_EQ(out[c][i], source[c][i % 4800]) << c << " " << i;
    for (std::size_t i = 4800 * 3; i < out[0].size(); ++i) ASSERT_EQ(out[0][i], 0.0f);
    ASSERT_TRUE(player->lastRenderTime());
    EXPECT_EQ(player->lastRenderTime()->sampleTime(), 14700);  // the start of the last block

    offline.engine->stop();
    EXPECT_FALSE(offline.engine->isRunning());
    EXPECT_EQ(player->lastRenderTime(), nullptr);
}

TEST(AVAudioEngine, PauseKeepsTheScheduleAndStopFiresWhatIsPending) {
    TempFolder folder;
    OfflineEngine offline;
    // Longer than the player reads ahead: nothing is consumed before the stop.
    auto file = toneFile(folder, "tone.wav", 48000, 1, AVAudioPlayerNode::kReadAheadSeconds + 0.5);
    auto player = AVAudioPlayerNode::make();
    offline.engine->attachNode(player);
    ASSERT_TRUE(offline.engine->connect(player, offline.engine->mainMixerNode(), file->processingFormat()));
    CompletionCounter completions;
    player->scheduleFile(file, nullptr, completions.handler());
    player->scheduleFile(file, nullptr, completions.handler());
    ASSERT_TRUE(offline.engine->start(nullptr));
    player->play();
    const auto first = offline.render(1000);
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    const auto paused = offline.render(1000);
    for (float s : paused[0]) ASSERT_EQ(s, 0.0f);
    player->play();
    const auto resumed = offline.render(1000);
    // Mono is spread over both output channels; playing goes on where it paused.
    EXPECT_EQ(resumed[0][0], file->samples()->channels[0][1000]);
    EXPECT_EQ(resumed[1][10], file->samples()->channels[0][1010]);
    EXPECT_EQ(completions.count(), 0);

    player->stop();
    EXPECT_EQ(completions.waitFor(2), 2);
    EXPECT_FALSE(player->isPlaying());
    player->play();
    const auto stopped = offline.render(1000);
    for (float s : stopped[0]) ASSERT_EQ(s, 0.0f);

    // Without an engine, stop runs the completions at once.
    auto loose = AVAudioPlayerNode::make();
    CompletionCounter looseCompletions;
    loose->scheduleFile(file, nullptr, looseCompletions.handler());
    loose->stop();
    EXPECT_EQ(looseCompletions.count(), 1);
    EXPECT_EQ(looseCompletions.onTestThread(), 1);
}

// Returns once the engine's notification thread has run what it was handed and the
// completions of the files consumed so far.
void settleNotifications(AVAudioEngine& engine) {
    // Twice: the completions of a round run after the work it took.
    for (int round = 0; round < 2; ++round) {
        std::promise<void> ran;
        ASSERT_TRUE(engine.performOnNotificationThread([&ran] { ran.set_value(); }));
        ran.get_future().wait();
    }
}

// The player reads ahead of what it plays: a file's completion comes as soon as its end is
// within the read-ahead, while the rest of it still plays, so a file scheduled again from
// the completion follows on without a gap (the seam of a loop). A stop then runs only the
// completions that have not run.
TEST(AVAudioEngine, AFileScheduledFromItsCompletionFollowsOnWithoutAGap) {
    TempFolder folder;
    OfflineEngine offline;
    auto file = toneFile(folder, "tone.wav", 48000, 2, AVAudioPlayerNode::kReadAheadSeconds + 1);
    ASSERT_TRUE(file);
    const auto frames = AVAudioFrameCount(file->length());
    const auto readAhead = AVAudioFrameCount(48000 * AVAudioPlayerNode::kReadAheadSeconds);
    constexpr AVAudioFrameCount kBlock = 512;
    auto player = AVAudioPlayerNode::make();
    offline.engine->attachNode(player);
    ASSERT_TRUE(offline.engine->connect(player, offline.engine->mainMixerNode(), file->processingFormat()));
    CompletionCounter completions;
    const auto counted = completions.handler();
    std::atomic<bool> looping{true};
    std::function<void()> again = [&] {
        if (looping) player->scheduleFile(file, nullptr, again);
        counted();  // after scheduling, so that the test renders past the seam only then
    };
    player->scheduleFile(file, nullptr, again);
    ASSERT_TRUE(offline.engine->start(nullptr));
    player->play();

    // Up to the last block whose end leaves more than the read-ahead of the file.
    const AVAudioFrameCount outside = (frames - readAhead - 1) / kBlock * kBlock;
    auto out = offline.render(outside, kBlock);
    settleNotifications(*offline.engine);
    EXPECT_EQ(completions.count(), 0);
    const auto add = [&out](const std::vector<std::vector<float>>& more) {
        for (std::size_t c = 0; c < out.size(); ++c) out[c].insert(out[c].end(), more[c].begin(), more[c].end());
    };
    // The next block enters it: the completion comes, and schedules the next pass, with
    // no further rendering.
    add(offline.render(kBlock, kBlock));
    EXPECT_EQ(completions.waitFor(1), 1);
    // The rest of the file, and the next pass up to the same place in it.
    add(offline.render(frames - kBlock, kBlock));
    settleNotifications(*offline.engine);
    EXPECT_EQ(completions.count(), 1);
    const auto& source = file->samples()->channels;
    ASSERT_EQ(out[0].size(), std::size_t(frames + outside));
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < out[c].size(); ++i) ASSERT_EQ(out[c][i], source[c][i % frames]) << c << " " << i;

    // The stop runs the second pass's completion, and not the first's again.
    looping = false;
    player->stop();
    settleNotifications(*offline.engine);
    EXPECT_EQ(completions.count(), 2);
    offline.engine->stop();
}

// Files shorter than the read-ahead: each whose end, and the ends of those before it, lie
// within the read-ahead is consumed, in order, while the files still play whole.
TEST(AVAudioEngine, EveryFileEndingWithinTheReadAheadIsConsumed) {
    TempFolder folder;
    OfflineEngine offline;
    constexpr double kSeconds = AVAudioPlayerNode::kReadAheadSeconds / 3;
    auto file = toneFile(folder, "tone.wav", 48000, 2, kSeconds);
    ASSERT_TRUE(file);
    const auto frames = AVAudioFrameCount(file->length());
    auto player = AVAudioPlayerNode::make();
    offline.engine->attachNode(player);
    ASSERT_TRUE(offline.engine->connect(player, offline.engine->mainMixerNode(), file->processingFormat()));
    std::mutex mutex;
    std::vector<int> order;
    CompletionCounter completions;
    const auto counted = completions.handler();
    for (int i = 0; i < 4; ++i)
        player->scheduleFile(file, nullptr, [&, i] {
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            counted();
        });
    ASSERT_TRUE(offline.engine->start(nullptr));
    player->play();
    // The first three end within the read-ahead from the first block on; the fourth once
    // the first has played.
    auto out = offline.render(512)[0];
    settleNotifications(*offline.engine);
    EXPECT_EQ(completions.count(), 3);
    for (const AVAudioFrameCount more : {frames - 512, 3 * frames}) {
        const auto left = offline.render(more)[0];
        out.insert(out.end(), left.begin(), left.end());
    }
    EXPECT_EQ(completions.waitFor(4), 4);
    const auto& source = file->samples()->channels[0];
    ASSERT_EQ(out.size(), std::size_t(4 * frames));
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], source[i % frames]) << i;
    player->stop();
    settleNotifications(*offline.engine);
    EXPECT_EQ(completions.count(), 4);
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    offline.engine->stop();
}

TEST(AVAudioEngine, ANewPlayerFormatKeepsThePlaceInTheScheduledFile) {
    TempFolder folder;
    OfflineEngine offline;
    auto file = toneFile(folder, "tone.wav", 48000, 2, 0.1);
    auto player = AVAudioPlayerNode::make();
    offline.engine->attachNode(player);
    ASSERT_TRUE(offline.engine->connect(player, offline.engine->mainMixerNode(), file->processingFormat()));
    player->scheduleFile(file, nullptr, nullptr);
    ASSERT_TRUE(offline.engine->start(nullptr));
    player->play();
    offline.render(2400);
    // Half the file is left: 1200 frames at 24 kHz, played as 2400 output frames.
    ASSERT_TRUE(
        offline.engine->connect(player, offline.engine->mainMixerNode(), AVAudioFormat::standardFormat(24000, 2)));
    const auto rest = offline.render(4096, 256);
    auto energy = [&](std::size_t from, std::size_t to) {
        double sum = 0;
        for (std::size_t i = from; i < to; ++i) sum += std::abs(rest[0][i]);
        return sum;
    };
    EXPECT_GT(energy(100, 2200), 100.0);
    EXPECT_EQ(energy(2800, 4096), 0.0);
}

TEST(AVAudioEngine, MixerConvertsRateAndChannelsOfItsInputs) {
    TempFolder folder;
    OfflineEngine offline;
    struct Case {
        const char* name;
        int rate;
        int channels;
    } cases[] = {{"mono 44.1 kHz", 44100, 1}, {"stereo 22.05 kHz", 22050, 2}, {"mono 96 kHz", 96000, 1}};
    auto mixer = offline.engine->mainMixerNode();
    ASSERT_TRUE(offline.engine->start(nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = toneFile(folder, std::string(c.name) + ".wav", c.rate, c.channels, 1.0);
        auto player = AVAudioPlayerNode::make();
        offline.engine->attachNode(player);
        // Connected while running: the engine swaps graphs under the render thread's feet.
        ASSERT_TRUE(offline.engine->connect(player, mixer, file->processingFormat()));
        player->scheduleFile(file, nullptr, {});
        player->play();
        const auto out = offline.render(48000);
        // 1 kHz crosses zero 1600 times in 0.8 s (the second channel of a stereo file is a fifth higher).
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR(zeroCrossings(out[std::size_t(channel)], 4800, 43200),
                        1600 * (channel && c.channels == 2 ? 1.5 : 1.0), 4);
        offline.engine->detachNode(player);
    }
}

TEST(AVAudioEngine, AudioUnitsAreAllocatedBeforeRenderingAndRenderInPlaceAtTimes) {
    TempFolder folder;
    OfflineEngine offline;
    auto unit = makeGain();
    auto effect = std::make_shared<AVAudioUnitEffect>(unit);
    auto player = AVAudioPlayerNode::make();
    auto& engine = *offline.engine;
    engine.attachNode(player);
    engine.attachNode(effect);
    auto file = toneFile(folder, "tone.wav", 32000, 2, 0.5);
    ASSERT_TRUE(engine.connect(player, effect, file->processingFormat()));
    ASSERT_TRUE(engine.connect(effect, engine.mainMixerNode(), nullptr));
    player->scheduleFile(file, nullptr, {});
    ASSERT_TRUE(engine.start(nullptr));
    player->play();
    const auto out = offline.render(12000, 4096);  // the driver asks for more than a unit may render

    ASSERT_FALSE(unit->calls.empty());
    EXPECT_EQ(unit->allocatedRates, std::vector<double>{32000});
    double expectedTime = 0;
    int inPlace = 0;
    for (const auto& call : unit->calls) {
        ASSERT_TRUE(call.allocated);
        ASSERT_LE(call.frames, unit->maximumFramesToRender());
        ASSERT_EQ(call.sampleTime, expectedTime);
        expectedTime += call.frames;
        inPlace += call.inPlace;
    }
    EXPECT_GT(inPlace, 0);
    EXPECT_LT(std::size_t(inPlace), unit->calls.size());
    // Halved, and resampled from 32 kHz: the tone keeps its pitch.
    EXPECT_NEAR(zeroCrossings(out[0], 2000, 10000), 8000 / 24, 3);
    float peak = 0;
    for (std::size_t i = 2000; i < 10000; ++i) peak = std::max(peak, std::fabs(out[0][i]));
    EXPECT_NEAR(peak, 0.25f, 0.01f);

    // A new format releases and allocates the resources again before the next render.
    auto other = toneFile(folder, "other.wav", 48000, 2, 0.5);
    ASSERT_TRUE(engine.connect(player, effect, other->processingFormat()));
    player->scheduleFile(other, nullptr, {});
    offline.render(1024);
    EXPECT_EQ(unit->allocatedRates, (std::vector<double>{32000, 48000}));
    engine.stop();
}

TEST(AVAudioEngine, AUnitWhoseMaximumFramesAreLoweredWhileRunningRendersInPiecesItTakes) {
    StdoutCapture log;
    OfflineEngine offline;
    auto& engine = *offline.engine;
    auto unit = MIDIRecordingUnit::make();
    auto node = std::make_shared<AVAudioUnit>(unit);
    engine.attachNode(node);
    ASSERT_TRUE(engine.connect(node, engine.mainMixerNode(), offline.driver->format()));
    ASSERT_TRUE(engine.start(nullptr));
    offline.render(2048, 1024);
    const auto schedule = unit->scheduleMIDIEventBlock();
    ASSERT_TRUE(schedule);
    for (const AUAudioFrameCount maximum : {1000u, 256u, 100u, 1u}) {
        SCOPED_TRACE(maximum);
        unit->setMaximumFramesToRender(maximum);
        const std::size_t firstCall = unit->calls.size(), firstEvent = unit->events.size();
        const uint8_t on[] = {0x90, 60, 100}, off[] = {0x80, 60, 0};
        schedule(AUEventSampleTimeImmediate, 0, 3, on);
        schedule(AUEventSampleTimeImmediate + AUEventSampleTime(maximum - 1), 0, 3, off);
        const auto out = offline.render(4096, 1024);

        ASSERT_GT(unit->calls.size(), firstCall);
        const AUEventSampleTime start = unit->calls[firstCall].sampleTime;
        AUEventSampleTime expected = start;
        for (std::size_t i = firstCall; i < unit->calls.size(); ++i) {
            ASSERT_LE(unit->calls[i].frames, maximum);
            ASSERT_EQ(unit->calls[i].sampleTime, expected);
            expected += unit->calls[i].frames;
        }
        EXPECT_EQ(expected - start, 4096);
        for (const auto& channel : out) EXPECT_EQ(std::count(channel.begin(), channel.end(), 0.0f), 0);
        ASSERT_EQ(unit->events.size(), firstEvent + 2);
        EXPECT_EQ(unit->events[firstEvent].sampleTime, start);
        EXPECT_EQ(unit->events[firstEvent + 1].sampleTime, start + maximum - 1);
    }
    EXPECT_EQ(log.text(), "");

    // A unit that takes no frames at all is silent, and says so once.
    unit->setMaximumFramesToRender(0);
    const auto silent = offline.render(4096, 1024);
    EXPECT_EQ(std::count(silent[0].begin(), silent[0].end(), 0.0f), 4096);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (log.text().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(log.text(), "AVAudioEngine: An audio unit renders silence: " +
                              NSError::osStatus(kAudioUnitErr_TooManyFramesToProcess)->localizedDescription() + ".\n");
    unit->setMaximumFramesToRender(1024);
    const auto again = offline.render(1024, 1024);
    EXPECT_EQ(std::count(again[0].begin(), again[0].end(), 0.0f), 0);
    engine.stop();
}

TEST(AVAudioEngine, StartFailuresAreReportedAndLeaveTheEngineStopped) {
    OfflineEngine offline;
    offline.engine->mainMixerNode();
    offline.driver->failNextStart(
        NSError::errorWithDomain(AVAudioErrorDomain, -10851, {{NSLocalizedDescriptionKey, "busy"}}));
    NSErrorPtr error;
    EXPECT_FALSE(offline.engine->start(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "busy");
    EXPECT_FALSE(offline.engine->isRunning());
    auto buffer = AVAudioPCMBuffer::make(offline.driver->format(), 64);
    EXPECT_FALSE(offline.driver->render(*buffer, 64));
    EXPECT_TRUE(offline.engine->start(&error));
    EXPECT_TRUE(offline.engine->isRunning());
}

TEST(AVAudioSession, CategoryAndActivationSucceedUnlessAFailureIsInjected) {
    auto& session = AVAudioSession::sharedInstance();
    NSErrorPtr error;
    EXPECT_TRUE(session.setCategory(AVAudioSessionCategoryPlayback, AVAudioSessionModeDefault, 0, &error));
    EXPECT_TRUE(session.setActive(true, 0, &error));
    EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayback);
    EXPECT_TRUE(session.isActive());

    session.failNextCategoryChange(NSError::osStatus(560557684));
    EXPECT_FALSE(session.setCategory(AVAudioSessionCategoryAmbient, AVAudioSessionModeDefault, 0, &error));
    EXPECT_EQ(error->code(), 560557684);
    EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayback);
    session.failNextActivation(NSError::osStatus(561017449));
    EXPECT_FALSE(session.setActive(false, 0, &error));
    EXPECT_EQ(error->code(), 561017449);
    EXPECT_TRUE(session.isActive());
    EXPECT_TRUE(session.setActive(false, 0, &error));  // one failure only
    EXPECT_FALSE(session.isActive());
}

TEST(AVAudioOfflineDriver, PacedRenderingRunsOnItsOwnThreadAndWritesTheWaveFile) {
    TempFolder folder;
    const auto wav = folder.path() / "out.wav";
    auto engine = AVAudioEngine::make();
    engine->setOutputDriver(
        AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::realTime, wav.string(), nullptr, 256));
    auto file = toneFile(folder, "tone.wav", 48000, 2, 0.2);
    auto player = AVAudioPlayerNode::make();
    engine->attachNode(player);
    ASSERT_TRUE(engine->connect(player, engine->mainMixerNode(), nullptr));
    CompletionCounter completions;
    player->scheduleFile(file, nullptr, completions.handler());
    // Playing before the start: the render thread's first block is the file's first.
    player->play();
    ASSERT_TRUE(engine->start(nullptr));
    EXPECT_EQ(completions.waitFor(1), 1);
    // The completion comes as the file's data is consumed; the file has played once the
    // player's time has passed its end (a generous bound only keeps a hang from lasting).
    const auto played = [&] {
        const auto time = player->lastRenderTime();
        return time && time->sampleTime() >= double(file->length());
    };
    for (int i = 0; i < 1000 && !played(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(played());
    // Graph changes while the render thread runs.
    for (int i = 0; i < 20; ++i) {
        engine->disconnectNodeOutput(player);
        ASSERT_TRUE(engine->connect(player, engine->mainMixerNode(), nullptr));
    }
    engine->stop();
    // The stop asks the writer to pause the file, whole, and does not wait for it.
    ASSERT_TRUE(engine->outputDriver()->waitUntilWritten(std::chrono::seconds(60), std::chrono::seconds(60)));

    const auto written = readSoundFile(wav.string());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->info.samplerate, 48000);
    EXPECT_EQ(written->info.channels, 2);
    EXPECT_GE(written->info.frames, 9600);
    EXPECT_EQ(written->samples[2 * 100], file->samples()->channels[0][100]);
}
