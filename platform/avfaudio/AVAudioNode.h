#pragma once
// Engine nodes and render times.
//
// A node belongs to at most one engine at a time (attachNode / detachNode); its
// busses, formats and latencies are what the engine connects and what diagnostics
// print. Nodes are reference counted; the engine is a weak back reference.
//
// Rendering: when the engine starts or its graph changes, it asks every node that
// feeds its output for a renderer (`makeRenderer`, on a host thread). Renderers are
// made with every buffer they need and are then only called on the render thread, where
// each pulls its inputs from the renderers upstream.

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audiotoolbox/AudioTypes.h"
#include "avfaudio/AVAudioFormat.h"
#include "foundation/NSError.h"

class AVAudioEngine;
class AVAudioNode;
class AVAudioTime;
using AVAudioNodePtr = std::shared_ptr<AVAudioNode>;
using AVAudioTimePtr = std::shared_ptr<AVAudioTime>;
using AVAudioNodeBus = NSUInteger;

class AVAudioTime {
public:
    // `timeWithHostTime:`
    static AVAudioTimePtr timeWithHostTime(UInt64 hostTime) {
        auto time = std::make_shared<AVAudioTime>();
        time->hostTime_ = hostTime;
        time->hostTimeValid_ = true;
        return time;
    }
    // `timeWithSampleTime:atRate:`
    static AVAudioTimePtr timeWithSampleTime(int64_t sampleTime, double sampleRate) {
        auto time = std::make_shared<AVAudioTime>();
        time->sampleTime_ = sampleTime;
        time->sampleRate_ = sampleRate;
        time->sampleTimeValid_ = true;
        return time;
    }
    UInt64 hostTime() const { return hostTime_; }
    int64_t sampleTime() const { return sampleTime_; }
    double sampleRate() const { return sampleRate_; }
    bool isHostTimeValid() const { return hostTimeValid_; }
    bool isSampleTimeValid() const { return sampleTimeValid_; }
    // "<AVAudioTime 0x…>: host time 0 (valid), sample time 0 (invalid) at 0 Hz"
    std::string description() const;

private:
    UInt64 hostTime_ = 0;
    int64_t sampleTime_ = 0;
    double sampleRate_ = 0;
    bool hostTimeValid_ = false;
    bool sampleTimeValid_ = false;
};

// What a node renders on the render thread; made for one graph by the engine.
class AVAudioNodeRenderer {
public:
    // `node` (may be null) hears the time of each cycle at `sampleRate`.
    explicit AVAudioNodeRenderer(std::shared_ptr<AVAudioNode> node = nullptr, double sampleRate = 0)
        : node_(std::move(node)), sampleRate_(sampleRate) {}
    virtual ~AVAudioNodeRenderer() = default;

    // Writes `frames` frames (at most the graph's maximum) of output bus 0 into `out`,
    // one pointer per channel of `channels`.                               [render]
    virtual AUAudioUnitStatus render(AUAudioFrameCount frames, float* const* out) = 0;
    // The most frames the node takes in one call now, 0 when it takes none; the engine
    // cuts its pieces to the smallest.                                     [render]
    virtual AUAudioFrameCount acceptedFrames() const { return std::numeric_limits<AUAudioFrameCount>::max(); }

    AVAudioChannelCount channels = 0;
    // The renderers feeding each input bus; null for a bus without a connection.
    std::vector<AVAudioNodeRenderer*> inputs;

protected:
    // Renders input bus `bus` into `out` (`count` channels); silence for a bus without
    // a connection or whose source has another channel count.              [render]
    AUAudioUnitStatus pullInput(NSInteger bus, AUAudioFrameCount frames, float* const* out, AVAudioChannelCount count);
    // The sample time of the cycle being rendered.
    int64_t sampleTime() const { return sampleTime_; }
    // Reports the cycle to the node and moves the sample time on.            [render]
    void finishCycle(AUAudioFrameCount frames);
    const std::shared_ptr<AVAudioNode>& node() const { return node_; }

private:
    std::shared_ptr<AVAudioNode> node_;
    double sampleRate_;
    int64_t sampleTime_ = 0;
};

// What the engine tells a node about the graph it renders in.
struct AVAudioRenderSetup {
    AUAudioFrameCount maximumFrames = 0;
    AVAudioFormatPtr outputFormat;               // bus 0
    std::vector<AVAudioFormatPtr> inputFormats;  // by bus; null where nothing is connected
    // Wakes the engine's notification thread; safe on the render thread.
    std::function<void()> notify;
};

class AVAudioNode : public std::enable_shared_from_this<AVAudioNode> {
public:
    virtual ~AVAudioNode() = default;

    // The engine the node is attached to; null when detached.
    std::shared_ptr<AVAudioEngine> engine() const { return engine_.lock(); }

    virtual NSUInteger numberOfInputs() const { return 0; }
    virtual NSUInteger numberOfOutputs() const { return 0; }
    // Null for a bus the node does not have.
    virtual AVAudioFormatPtr inputFormatForBus(AVAudioNodeBus /*bus*/) const { return nullptr; }
    virtual AVAudioFormatPtr outputFormatForBus(AVAudioNodeBus /*bus*/) const { return nullptr; }
    virtual std::optional<std::string> nameForInputBus(AVAudioNodeBus /*bus*/) const { return std::nullopt; }
    virtual std::optional<std::string> nameForOutputBus(AVAudioNodeBus /*bus*/) const { return std::nullopt; }
    // The time of the last render cycle; null while the node's engine does not render.
    virtual AVAudioTimePtr lastRenderTime() const;
    // Seconds.
    virtual double latency() const { return 0; }
    virtual double outputPresentationLatency() const { return 0; }

    // --- engine side: [not render] ---
    // Takes the format of a connection into or out of a bus; false, with the reason,
    // when the node cannot take it. The base takes nothing.
    virtual bool setInputFormat(AVAudioNodeBus bus, const AVAudioFormatPtr& format, NSErrorPtr* outError);
    virtual bool setOutputFormat(AVAudioNodeBus bus, const AVAudioFormatPtr& format, NSErrorPtr* outError);
    // The renderer of this node for a graph; null with the error when the node cannot
    // render (the engine then renders silence in its place).
    virtual std::unique_ptr<AVAudioNodeRenderer> makeRenderer(const AVAudioRenderSetup& setup, NSErrorPtr* outError);
    // Runs the completion handlers the node owes; called on the engine's notification
    // thread after each cycle's work. The base owes none.
    virtual void deliverCompletions() {}
    // Renderers report the sample time of their last cycle here.          [render]
    void noteRenderTime(int64_t sampleTime, double sampleRate) {
        renderSampleRate_.store(sampleRate, std::memory_order_relaxed);
        renderSampleTime_.store(sampleTime, std::memory_order_release);
    }

private:
    friend class AVAudioEngine;
    std::weak_ptr<AVAudioEngine> engine_;
    std::atomic<int64_t> renderSampleTime_{-1};
    std::atomic<double> renderSampleRate_{0};
};
