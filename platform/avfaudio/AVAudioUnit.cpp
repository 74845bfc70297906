#include "avfaudio/AVAudioUnit.h"

#include "audiotoolbox/AudioComponent.h"

namespace {

AUAudioUnitBusPtr busAt(const AUAudioUnitBusArrayPtr& busses, AVAudioNodeBus bus) {
    return busses ? busses->objectAtIndexedSubscript(bus) : nullptr;
}

bool isEffectType(OSType type) { return type == kAudioUnitType_Effect || type == kAudioUnitType_MusicEffect; }

}  // namespace

void AVAudioUnit::instantiate(const AudioComponentDescription& description, AudioComponentInstantiationOptions options,
                              std::function<void(AVAudioUnitPtr unit, NSErrorPtr error)> completion) {
    AUAudioUnit::instantiateWithComponentDescription(
        description, options, [completion = std::move(completion)](AUAudioUnitPtr unit, NSErrorPtr error) {
            AVAudioUnitPtr node;
            if (unit) {
                node = isEffectType(unit->componentDescription().componentType)
                           ? std::make_shared<AVAudioUnitEffect>(unit)
                           : std::make_shared<AVAudioUnit>(unit);
            }
            if (completion) completion(node, error);
        });
}

AVAudioUnitEffectPtr AVAudioUnitEffect::make(const AudioComponentDescription& description) {
    AUAudioUnitPtr unit;
    if (AudioComponent component = AudioComponentFindNext(nullptr, &description))
        unit = AudioComponentInstantiateUnit(component, 0, nullptr);
    return std::make_shared<AVAudioUnitEffect>(std::move(unit));
}

AudioComponentDescription AVAudioUnit::audioComponentDescription() const {
    return unit_ ? unit_->componentDescription() : AudioComponentDescription{};
}

std::string AVAudioUnit::name() const { return unit_ ? unit_->audioUnitName().value_or("") : std::string(); }

std::string AVAudioUnit::manufacturerName() const {
    return unit_ ? unit_->manufacturerName().value_or("") : std::string();
}

UInt32 AVAudioUnit::version() const { return unit_ ? unit_->componentVersion() : 0; }

NSUInteger AVAudioUnit::numberOfInputs() const {
    auto busses = unit_ ? unit_->inputBusses() : nullptr;
    return busses ? busses->count() : 0;
}

NSUInteger AVAudioUnit::numberOfOutputs() const {
    auto busses = unit_ ? unit_->outputBusses() : nullptr;
    return busses ? busses->count() : 0;
}

AVAudioFormatPtr AVAudioUnit::inputFormatForBus(AVAudioNodeBus bus) const {
    auto b = unit_ ? busAt(unit_->inputBusses(), bus) : nullptr;
    return b ? b->format() : nullptr;
}

AVAudioFormatPtr AVAudioUnit::outputFormatForBus(AVAudioNodeBus bus) const {
    auto b = unit_ ? busAt(unit_->outputBusses(), bus) : nullptr;
    return b ? b->format() : nullptr;
}

std::optional<std::string> AVAudioUnit::nameForInputBus(AVAudioNodeBus bus) const {
    auto b = unit_ ? busAt(unit_->inputBusses(), bus) : nullptr;
    return b ? b->name() : std::nullopt;
}

std::optional<std::string> AVAudioUnit::nameForOutputBus(AVAudioNodeBus bus) const {
    auto b = unit_ ? busAt(unit_->outputBusses(), bus) : nullptr;
    return b ? b->name() : std::nullopt;
}

double AVAudioUnit::latency() const { return unit_ ? unit_->latency() : 0; }
