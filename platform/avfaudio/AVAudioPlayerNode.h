#pragma once
// A node that plays scheduled audio files.
//
// Scheduling converts the file's samples to the player's output format (off the render
// thread) and queues them after whatever is already scheduled. While playing, the render
// thread copies from the queue; a file whose last frame has been rendered is consumed,
// and its completion handler then runs on the engine's notification thread. `stop`
// clears the queue and hands every pending completion to that thread as well (or runs
// them at once when the player is not attached to an engine); `pause` keeps the queue.
//
// Host threads change the queue under a mutex of their own and publish it to the render
// thread as a read-only list of entries; the render thread never locks. A list that is
// replaced is freed only once no render cycle can still use it (the host waits for the
// cycle to end), so the render thread never allocates or frees either.

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "avfaudio/AVAudioFile.h"
#include "avfaudio/AVAudioNode.h"

class AVAudioPlayerNode;
using AVAudioPlayerNodePtr = std::shared_ptr<AVAudioPlayerNode>;
using AVAudioNodeCompletionHandler = std::function<void()>;

class AVAudioPlayerNode : public AVAudioNode {
public:
    static AVAudioPlayerNodePtr make() { return std::shared_ptr<AVAudioPlayerNode>(new AVAudioPlayerNode()); }

    // `scheduleFile:atTime:completionHandler:` from the file's start. Only a null time
    // (right after what is already scheduled) is supported; a given time is taken the
    // same way. A file without frames completes at once.                          [any]
    void scheduleFile(const AVAudioFilePtr& file, const AVAudioTimePtr& when, AVAudioNodeCompletionHandler completion);
    void play();
    // Keeps the schedule and its position.
    void pause();
    // Clears the schedule; its completions run.
    void stop();
    bool isPlaying() const { return playing_.load(); }

    NSUInteger numberOfOutputs() const override { return 1; }
    AVAudioFormatPtr outputFormatForBus(AVAudioNodeBus bus) const override;
    // Files already scheduled are converted to the new format.
    bool setOutputFormat(AVAudioNodeBus bus, const AVAudioFormatPtr& format, NSErrorPtr* outError) override;
    std::unique_ptr<AVAudioNodeRenderer> makeRenderer(const AVAudioRenderSetup& setup, NSErrorPtr* outError) override;

    // Runs the completions of consumed files; called on the engine's notification thread.
    void deliverCompletions() override;

private:
    friend class PlayerRenderer;
    AVAudioPlayerNode();

    // One scheduled file. The render thread moves `position` on and sets `consumed`;
    // everything else is fixed once the segment is published.
    struct Segment {
        std::shared_ptr<const AVAudioFileSamples> samples;
        AVAudioNodeCompletionHandler completion;
        std::atomic<int64_t> position{0};
        std::atomic<bool> consumed{false};
    };
    using SegmentPtr = std::shared_ptr<Segment>;
    // What the render thread plays, in order.
    struct Published {
        std::vector<Segment*> segments;
    };

    // Copies up to `frames` scheduled frames into `out`; true when a file was consumed.
    bool renderSchedule(AUAudioFrameCount frames, float* const* out, AVAudioChannelCount channels);
    // Hands `schedule_` to the render thread (nothing at all when `empty`) and returns
    // once no render cycle uses what was published before; the caller holds
    // `mutex_`.                                                           [not render]
    void publishLocked(bool empty = false);
    static void runCompletions(const std::vector<SegmentPtr>& segments);

    mutable std::mutex mutex_;  // guards schedule_, current_ and format_     [not render]
    std::vector<SegmentPtr> schedule_;
    std::unique_ptr<Published> current_;
    std::atomic<Published*> published_{nullptr};
    std::atomic<uint64_t> renderCycle_{0};  // odd while the render thread reads the schedule
    AVAudioFormatPtr format_;
    std::atomic<bool> playing_{false};
};
