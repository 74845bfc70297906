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
// The queue is guarded by a mutex that host threads hold only to link or unlink list
// entries, never while allocating or converting, so the render thread never waits long.

#include <functional>
#include <list>
#include <mutex>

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

    struct Segment {
        std::shared_ptr<const AVAudioFileSamples> samples;
        int64_t position = 0;
        AVAudioNodeCompletionHandler completion;
        bool consumed = false;
    };

    // Copies up to `frames` scheduled frames into `out`; true when a file was consumed.
    bool renderSchedule(AUAudioFrameCount frames, float* const* out, AVAudioChannelCount channels);
    static void runCompletions(std::list<Segment>& segments);

    mutable std::mutex mutex_;  // guards schedule_ and format_
    std::list<Segment> schedule_;
    AVAudioFormatPtr format_;
    std::atomic<bool> playing_{false};
};
