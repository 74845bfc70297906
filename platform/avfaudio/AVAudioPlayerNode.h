#pragma once
// A node that plays scheduled audio files.
//
// Scheduling converts the file's samples to the player's output format (off the render
// thread) and queues them after whatever is already scheduled. While playing, the render
// thread copies from the queue and reads ahead of what it plays: a file's data is consumed
// once the file's end, and that of every file before it, lies within `kReadAheadSeconds`
// of the render position. Its completion handler then runs on the engine's notification
// thread while the rest of the file still plays, so that a file scheduled from it follows
// on without a gap; the file leaves the queue once its last frame has rendered. `stop`
// clears the queue and hands every completion that has not run to that thread as well (or
// runs them at once when the player is not attached to an engine); `pause` keeps the
// queue. Each completion runs once.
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

    // How far ahead of the render position the player reads: a completion comes at least
    // this long (less one render cycle) before the last frame of its file plays.
    static constexpr double kReadAheadSeconds = 1.5;

    // `scheduleFile:atTime:completionHandler:` from the file's start. Only a null time
    // (right after what is already scheduled) is supported; a given time is taken the
    // same way. A file without frames completes at once.                          [any]
    void scheduleFile(const AVAudioFilePtr& file, const AVAudioTimePtr& when, AVAudioNodeCompletionHandler completion);
    void play();
    // Keeps the schedule and its position.
    void pause();
    // Clears the schedule; the completions that have not run yet run.
    void stop();
    bool isPlaying() const { return playing_.load(); }

    NSUInteger numberOfOutputs() const override { return 1; }
    AVAudioFormatPtr outputFormatForBus(AVAudioNodeBus bus) const override;
    // Files already scheduled are converted to the new format.
    bool setOutputFormat(AVAudioNodeBus bus, const AVAudioFormatPtr& format, NSErrorPtr* outError) override;
    std::unique_ptr<AVAudioNodeRenderer> makeRenderer(const AVAudioRenderSetup& setup, NSErrorPtr* outError) override;

    // Runs the completions of files whose data was consumed and lets go of the files
    // played to their end; called on the engine's notification thread.
    void deliverCompletions() override;

private:
    friend class PlayerRenderer;
    AVAudioPlayerNode();

    // One scheduled file. The render thread moves `position` on and sets `due` (its
    // data consumed: the completion may run) and `playedToEnd` (its last frame rendered);
    // `completion` is taken, once, under `mutex_`; the samples are fixed once published.
    struct Segment {
        std::shared_ptr<const AVAudioFileSamples> samples;
        AVAudioNodeCompletionHandler completion;
        std::atomic<int64_t> position{0};
        std::atomic<bool> due{false};
        std::atomic<bool> playedToEnd{false};
    };
    using SegmentPtr = std::shared_ptr<Segment>;
    // What the render thread plays, in order.
    struct Published {
        std::vector<Segment*> segments;
    };

    // Copies up to `frames` scheduled frames into `out` and marks the files due whose
    // end lies within `readAhead` frames; true when a file became due or was played to
    // its end.                                                                [render]
    bool renderSchedule(AUAudioFrameCount frames, float* const* out, AVAudioChannelCount channels, int64_t readAhead);
    // Hands `schedule_` to the render thread (nothing at all when `empty`) and returns
    // once no render cycle uses what was published before; the caller holds
    // `mutex_`.                                                           [not render]
    void publishLocked(bool empty = false);
    // Takes the completions of `segments` that have not run; the caller holds `mutex_`.
    static std::vector<AVAudioNodeCompletionHandler> takeCompletionsLocked(const std::vector<SegmentPtr>& segments);
    static void runCompletions(const std::vector<AVAudioNodeCompletionHandler>& completions);

    mutable std::mutex mutex_;  // guards schedule_, current_ and format_     [not render]
    std::vector<SegmentPtr> schedule_;
    std::unique_ptr<Published> current_;
    std::atomic<Published*> published_{nullptr};
    std::atomic<uint64_t> renderCycle_{0};  // odd while the render thread reads the schedule
    AVAudioFormatPtr format_;
    std::atomic<bool> playing_{false};
};
