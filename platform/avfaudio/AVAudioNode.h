#pragma once
// Engine nodes and render times.
//
// A node belongs to at most one engine at a time (attachNode / detachNode); its
// busses, formats and latencies are what the engine connects and what diagnostics
// print. Nodes are reference counted; the engine is a weak back reference.

#include <memory>
#include <optional>
#include <string>

#include "audiotoolbox/AudioTypes.h"
#include "avfaudio/AVAudioFormat.h"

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

class AVAudioNode : public std::enable_shared_from_this<AVAudioNode> {
public:
    virtual ~AVAudioNode() = default;

    // The engine the node is attached to; null when detached.
    std::shared_ptr<AVAudioEngine> engine() const { return engine_.lock(); }

    virtual NSUInteger numberOfInputs() const { return 0; }
    virtual NSUInteger numberOfOutputs() const { return 0; }
    // Null for a bus the node does not have.
    virtual AVAudioFormatPtr inputFormatForBus(AVAudioNodeBus bus) const { return nullptr; }
    virtual AVAudioFormatPtr outputFormatForBus(AVAudioNodeBus bus) const { return nullptr; }
    virtual std::optional<std::string> nameForInputBus(AVAudioNodeBus bus) const { return std::nullopt; }
    virtual std::optional<std::string> nameForOutputBus(AVAudioNodeBus bus) const { return std::nullopt; }
    // The time of the last render cycle; null while the node's engine does not render.
    virtual AVAudioTimePtr lastRenderTime() const { return nullptr; }
    // Seconds.
    virtual double latency() const { return 0; }
    virtual double outputPresentationLatency() const { return 0; }

private:
    friend class AVAudioEngine;
    std::weak_ptr<AVAudioEngine> engine_;
};
