#pragma once
// Audio-unit busses and bus arrays.
//
// A bus carries one audio format (deinterleaved 32-bit float, the only form the units
// here render) and the host-facing settings of one connection point. A bus array is the
// ordered list of a unit's input or output busses; putting a bus in an owned array tells
// the bus its owner, its type and its index. Hosts and units call these on their own
// threads outside rendering; nothing here is touched by the render thread.
//
// Uses only the inline part of avfaudio/AVAudioFormat.h, so this library does not link
// platform_avfaudio (which links this one).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audiotoolbox/AudioTypes.h"
#include "avfaudio/AVAudioFormat.h"
#include "foundation/NSError.h"

class AUAudioUnit;
class AUAudioUnitBus;
class AUAudioUnitBusArray;
using AUAudioUnitBusPtr = std::shared_ptr<AUAudioUnitBus>;
using AUAudioUnitBusArrayPtr = std::shared_ptr<AUAudioUnitBusArray>;

enum AUAudioUnitBusType : NSInteger {
    AUAudioUnitBusTypeInput = 1,
    AUAudioUnitBusTypeOutput = 2,
};

class AUAudioUnitBus : public std::enable_shared_from_this<AUAudioUnitBus> {
public:
    // `initWithFormat:error:`. Null, with the error when asked for, when the format
    // cannot be taken (see setFormat).
    static AUAudioUnitBusPtr initWithFormat(const AVAudioFormatPtr& format, NSErrorPtr* outError);

    const AVAudioFormatPtr& format() const { return format_; }
    // Refuses, leaving the format as it was: no format, a format other than deinterleaved
    // float32, no channels or no positive rate, more channels than maximumChannelCount
    // (kAudioUnitErr_FormatNotSupported); a change the owning unit does not accept, such as
    // one while its render resources are allocated (kAudioUnitErr_CannotDoInCurrentContext).
    bool setFormat(const AVAudioFormatPtr& format, NSErrorPtr* outError);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    // Upper bound for the channel count of any later format.
    AVAudioChannelCount maximumChannelCount() const { return maximumChannelCount_; }
    void setMaximumChannelCount(AVAudioChannelCount count) { maximumChannelCount_ = count; }

    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name) { name_ = std::move(name); }

    bool shouldAllocateBuffer() const { return shouldAllocateBuffer_; }
    void setShouldAllocateBuffer(bool allocate) { shouldAllocateBuffer_ = allocate; }

    // Seconds; what the host reports for the presentation latency of this connection.
    double contextPresentationLatency() const { return contextPresentationLatency_; }
    void setContextPresentationLatency(double seconds) { contextPresentationLatency_ = seconds; }

    // Position in the array that owns the bus; 0 for a bus outside any array.
    NSUInteger index() const { return index_; }
    // Input unless an output array holds it.
    AUAudioUnitBusType busType() const { return busType_; }
    // The unit of the array that holds the bus; null when there is none (or it is gone).
    std::shared_ptr<AUAudioUnit> ownerAudioUnit() const { return owner_.lock(); }

    // "<AUAudioUnitBus: 0x…, index 0, enabled, 2 ch, 48000 Hz>"
    std::string description() const;

private:
    friend class AUAudioUnitBusArray;
    struct Token {};

public:
    explicit AUAudioUnitBus(Token) {}

private:
    static bool formatIsUsable(const AVAudioFormatPtr& format);

    AVAudioFormatPtr format_;
    bool enabled_ = true;
    AVAudioChannelCount maximumChannelCount_ = 0xffffffffu;
    std::optional<std::string> name_;
    bool shouldAllocateBuffer_ = true;
    double contextPresentationLatency_ = 0;
    NSUInteger index_ = 0;
    AUAudioUnitBusType busType_ = AUAudioUnitBusTypeInput;
    std::weak_ptr<AUAudioUnit> owner_;
};

class AUAudioUnitBusArray : public std::enable_shared_from_this<AUAudioUnitBusArray> {
public:
    // `initWithAudioUnit:busType:busses:`. The busses learn the unit (when it is already
    // held by a shared pointer), the type and their positions. `unit` may be null.
    static AUAudioUnitBusArrayPtr initWithAudioUnit(AUAudioUnit* unit, AUAudioUnitBusType busType,
                                                    std::vector<AUAudioUnitBusPtr> busses);
    // `initWithAudioUnit:busType:`: an empty array.
    static AUAudioUnitBusArrayPtr initWithAudioUnit(AUAudioUnit* unit, AUAudioUnitBusType busType) {
        return initWithAudioUnit(unit, busType, {});
    }

    NSUInteger count() const { return busses_.size(); }
    // Null past the end.
    AUAudioUnitBusPtr objectAtIndexedSubscript(NSUInteger index) const {
        return index < busses_.size() ? busses_[index] : nullptr;
    }
    AUAudioUnitBusPtr operator[](NSUInteger index) const { return objectAtIndexedSubscript(index); }
    std::vector<AUAudioUnitBusPtr>::const_iterator begin() const { return busses_.begin(); }
    std::vector<AUAudioUnitBusPtr>::const_iterator end() const { return busses_.end(); }

    // Replaces every bus, renumbering the new ones.
    void replaceBusses(std::vector<AUAudioUnitBusPtr> busses);

    AUAudioUnitBusType busType() const { return busType_; }
    std::shared_ptr<AUAudioUnit> ownerAudioUnit() const { return owner_.lock(); }
    bool isCountChangeable() const { return false; }

    // "<AUAudioUnitBusArray: 0x…, output, 1 bus>"
    std::string description() const;

private:
    struct Token {};

public:
    AUAudioUnitBusArray(Token, AUAudioUnitBusType busType) : busType_(busType) {}

private:
    AUAudioUnitBusType busType_;
    std::weak_ptr<AUAudioUnit> owner_;
    std::vector<AUAudioUnitBusPtr> busses_;
};

// Text of a bus type as the diagnostics show it: "input" or "output".
const char* AUAudioUnitBusTypeName(AUAudioUnitBusType type);
