/*
 * Checks and applies bus formats and builds the diagnostic text of busses and bus arrays. A bus
 * takes a format only after its own checks pass and, while an owning unit is still alive, after
 * that unit accepts the change; a refused format leaves the old one in place. A bus array stamps
 * each bus it takes with its position, its type and the array's owner, so the owner check in
 * setFormat applies only to busses placed in an array built with a live unit.
 */
#include "audiotoolbox/AUAudioUnitBus.h"

#include <cstdio>

#include "audiotoolbox/AUAudioUnit.h"

namespace {

NSErrorPtr formatError(OSStatus status) { return NSError::osStatus(status); }

std::string addressText(const void* object) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", object);
    return buf;
}

}  // namespace

const char* AUAudioUnitBusTypeName(AUAudioUnitBusType type) {
    return type == AUAudioUnitBusTypeOutput ? "output" : "input";
}

bool AUAudioUnitBus::formatIsUsable(const AVAudioFormatPtr& format) {
    return format && format->isStandard() && format->channelCount() > 0 && format->sampleRate() > 0;
}

// The new bus has no format and no owner yet, so only the format checks apply; on failure the bus
// is dropped and null is returned.
AUAudioUnitBusPtr AUAudioUnitBus::initWithFormat(const AVAudioFormatPtr& format, NSErrorPtr* outError) {
    auto bus = std::make_shared<AUAudioUnitBus>(Token{});
    if (!bus->setFormat(format, outError)) return nullptr;
    return bus;
}

bool AUAudioUnitBus::setFormat(const AVAudioFormatPtr& format, NSErrorPtr* outError) {
    if (!formatIsUsable(format) || format->channelCount() > maximumChannelCount_) {
        setError(outError, formatError(kAudioUnitErr_FormatNotSupported));
        return false;
    }
    if (auto owner = owner_.lock(); owner && !owner->shouldChangeToFormat(format, *this)) {
        setError(outError, formatError(kAudioUnitErr_CannotDoInCurrentContext));
        return false;
    }
    format_ = format;
    return true;
}

std::string AUAudioUnitBus::description() const {
    std::string text = "<AUAudioUnitBus: " + addressText(this) + ", index " + std::to_string(index_) + ", " +
                       (enabled_ ? "enabled" : "disabled") + ", ";
    if (!format_) return text + "no format>";
    char formatText[64];
    std::snprintf(formatText, sizeof formatText, "%u ch, %g Hz>", format_->channelCount(), format_->sampleRate());
    return text + formatText;
}

AUAudioUnitBusArrayPtr AUAudioUnitBusArray::initWithAudioUnit(AUAudioUnit* unit, AUAudioUnitBusType busType,
                                                              std::vector<AUAudioUnitBusPtr> busses) {
    auto array = std::make_shared<AUAudioUnitBusArray>(Token{}, busType);
    // weak_from_this is empty when the unit is not held by a shared pointer, which leaves every
    // bus without an owner.
    if (unit) array->owner_ = unit->weak_from_this();
    array->replaceBusses(std::move(busses));
    return array;
}

void AUAudioUnitBusArray::replaceBusses(std::vector<AUAudioUnitBusPtr> busses) {
    busses_.clear();
    for (auto& bus : busses) {
        if (!bus) continue;
        // The index counts only the busses kept so far, so null entries leave no gaps: {a, null,
        // b} gives a index 0 and b index 1.
        bus->index_ = busses_.size();
        bus->busType_ = busType_;
        bus->owner_ = owner_;
        busses_.push_back(std::move(bus));
    }
}

std::string AUAudioUnitBusArray::description() const {
    return "<AUAudioUnitBusArray: " + addressText(this) + ", " + AUAudioUnitBusTypeName(busType_) + ", " +
           std::to_string(busses_.size()) + (busses_.size() == 1 ? " bus>" : " busses>");
}
