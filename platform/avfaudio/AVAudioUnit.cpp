/*
 * Wraps an AUAudioUnit as an engine node. Bus queries forward to the unit's bus arrays and fall
 * back to empty values when there is no unit. A format change releases render resources before the
 * bus is set. makeRenderer allocates resources and builds a UnitRenderer, which drives the unit's
 * render block each cycle and feeds its pull-input block from upstream through pullInput. When
 * failures begin, it notes them with noteRenderFailure, and deliverCompletions later turns that
 * note into a log line.
 */
#include "avfaudio/AVAudioUnit.h"

#include <algorithm>

#include "audiotoolbox/AudioComponent.h"
#include "foundation/Print.h"
#include "foundation/WeakDelegate.h"

namespace {

// A missing bus array gives a null bus rather than a lookup.
AUAudioUnitBusPtr busAt(const AUAudioUnitBusArrayPtr& busses, AVAudioNodeBus bus) {
    return busses ? busses->objectAtIndexedSubscript(bus) : nullptr;
}

bool isEffectType(OSType type) { return type == kAudioUnitType_Effect || type == kAudioUnitType_MusicEffect; }

// Only sample rate and channel count are compared, so formats that differ in other ways count as
// the same. The result is false when either format is null.
bool sameShape(const AVAudioFormatPtr& a, const AVAudioFormatPtr& b) {
    return a && b && a->sampleRate() == b->sampleRate() && a->channelCount() == b->channelCount();
}

class UnitRenderer final : public AVAudioNodeRenderer {
public:
    // list_ holds the AudioBufferList in max_align_t units, the floor plus one, so it is never too
    // small. For example, 40 bytes with 16-byte units gives 3 units (48 bytes). Channel c's input
    // scratch begins at c times maximumFrames.
    UnitRenderer(std::shared_ptr<AVAudioUnit> node, AURenderBlock block, AVAudioChannelCount inputChannels,
                 AVAudioChannelCount outputChannels, AUAudioFrameCount maximumFrames, double sampleRate,
                 std::function<void()> notify)
        : AVAudioNodeRenderer(node, sampleRate),
          unitNode_(node.get()),
          unit_(node->auAudioUnit().get()),
          notify_(std::move(notify)),
          block_(std::move(block)),
          inputChannels_(inputChannels),
          maximumFrames_(maximumFrames),
          inputScratch_(std::size_t(inputChannels) * maximumFrames),
          inputPointers_(inputChannels),
          list_(audioBufferListSize(outputChannels) / sizeof(std::max_align_t) + 1) {
        channels = outputChannels;
        // The block captures this, so it is only handed to the unit inside render, while the
        // renderer is alive.
        pull_ = [this](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames, NSInteger bus,
                       AudioBufferList* inputData) -> AUAudioUnitStatus {
            if (!inputData) return kAudio_ParamError;
            if (frames > maximumFrames_) return kAudioUnitErr_TooManyFramesToProcess;
            const UInt32 count = inputData->mNumberBuffers;
            // A unit asking for more input buffers than the input format has channels is refused.
            // With no input format that is any buffer at all.
            if (count > inputChannels_) return kAudioUnitErr_FormatNotSupported;
            for (UInt32 c = 0; c < count; ++c) {
                AudioBuffer& buffer = inputData->mBuffers[c];
                // A buffer the unit leaves without memory is pointed at scratch. For example,
                // channel 1 with maximumFrames 512 starts 512 floats in.
                if (!buffer.mData) buffer.mData = inputScratch_.data() + std::size_t(c) * maximumFrames_;
                buffer.mDataByteSize = frames * sizeof(float);
                inputPointers_[c] = static_cast<float*>(buffer.mData);
            }
            return pullInput(bus, frames, inputPointers_.data(), count);
        };
    }

    AUAudioUnitStatus render(AUAudioFrameCount frames, float* const* out) override {
        AudioTimeStamp stamp;
        stamp.mSampleTime = double(sampleTime());
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        auto* list = reinterpret_cast<AudioBufferList*>(list_.data());
        list->mNumberBuffers = channels;
        // The cycle before increment picks the mode. Cycle 0 passes the caller's buffers; cycle 1
        // passes null buffers, so the unit renders in place. In-place cycles happen only when the
        // input and output channel counts match.
        const bool inPlace = (cycle_++ & 1) != 0 && inputChannels_ == channels;
        for (UInt32 c = 0; c < channels; ++c)
            list->mBuffers[c] = {1, UInt32(frames * sizeof(float)), inPlace ? nullptr : out[c]};
        AudioUnitRenderActionFlags flags = 0;
        const AUAudioUnitStatus status = block_(&flags, &stamp, frames, 0, list, pull_);
        for (UInt32 c = 0; c < channels; ++c) {
            const auto* rendered = static_cast<const float*>(list->mBuffers[c].mData);
            // A failing status or a buffer the unit left null gives silence for that channel.
            if (status != noErr || !rendered) std::fill(out[c], out[c] + frames, 0.0f);
            else if (rendered != out[c]) std::copy(rendered, rendered + frames, out[c]);
        }
        // Silence from a failing unit is reported once, when the failures begin.
        if (status != noErr && lastStatus_ == noErr) {
            unitNode_->noteRenderFailure(status);
            if (notify_) notify_();
        }
        // A success resets this, so a later run of failures is reported again.
        lastStatus_ = status;
        // Reached on failure as well, so every cycle is finished.
        finishCycle(frames);
        return status;
    }

    // The smaller of the unit's current maximum and the graph's maximum, so a lowered unit maximum
    // shortens the engine's pieces.
    AUAudioFrameCount acceptedFrames() const override {
        return std::min(unit_->maximumFramesToRender(), maximumFrames_);
    }

private:
    AVAudioUnit* unitNode_;  // both kept alive by the node the base holds
    AUAudioUnit* unit_;
    std::function<void()> notify_;
    AUAudioUnitStatus lastStatus_ = noErr;
    AURenderBlock block_;
    AURenderPullInputBlock pull_;
    AVAudioChannelCount inputChannels_;
    AUAudioFrameCount maximumFrames_;
    std::vector<float> inputScratch_;
    std::vector<float*> inputPointers_;
    // Storage for the output AudioBufferList, reused every cycle.
    std::vector<std::max_align_t> list_;
    // Its parity alternates between the caller's buffers and in-place rendering.
    uint64_t cycle_ = 0;
};

}  // namespace

void AVAudioUnit::instantiate(const AudioComponentDescription& description, AudioComponentInstantiationOptions options,
                              std::function<void(AVAudioUnitPtr unit, NSErrorPtr error)> completion) {
    AUAudioUnit::instantiateWithComponentDescription(
        description, options, [completion = std::move(completion)](AUAudioUnitPtr unit, NSErrorPtr error) {
            // Stays null when instantiation gave no unit; the error is passed on either way.
            AVAudioUnitPtr node;
            if (unit) {
                // Effects and music effects get AVAudioUnitEffect, so they answer bypass.
                node = isEffectType(unit->componentDescription().componentType)
                           ? std::make_shared<AVAudioUnitEffect>(unit)
                           : std::make_shared<AVAudioUnit>(unit);
            }
            if (completion) completion(node, error);
        });
}

AVAudioUnitEffectPtr AVAudioUnitEffect::make(const AudioComponentDescription& description) {
    AUAudioUnitPtr unit;
    // With no matching component the unit stays null, and the node is made without one.
    if (AudioComponent component = AudioComponentFindNext(nullptr, &description))
        unit = AudioComponentInstantiateUnit(component, 0, nullptr);
    return std::make_shared<AVAudioUnitEffect>(std::move(unit));
}

// Each accessor from here to latency returns an empty or zero value when the node has no unit.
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

bool AVAudioUnit::setBusFormat(const AUAudioUnitBusArrayPtr& busses, const AUAudioUnitBusArrayPtr& others,
                               AVAudioNodeBus bus, const AVAudioFormatPtr& format, NSErrorPtr* outError) {
    auto b = busAt(busses, bus);
    // An index with no bus fails with kAudioUnitErr_InvalidElement.
    if (!b) {
        setError(outError, NSError::osStatus(kAudioUnitErr_InvalidElement));
        return false;
    }
    // An equal format returns early without releasing render resources. A null format never takes
    // this path.
    if (b->format() && format && *b->format() == *format) return true;
    if (unit_->renderResourcesAllocated()) unit_->deallocateRenderResources();
    if (!b->setFormat(format, outError)) return false;
    // For a unit with one input and one output, bus 0 on the other side follows when its rate or
    // channel count differs. Its call passes no error out, so the result depends only on the first
    // bus.
    if (numberOfInputs() == 1 && numberOfOutputs() == 1) {
        auto other = busAt(others, 0);
        if (other && !sameShape(other->format(), format)) other->setFormat(format, nullptr);
    }
    return true;
}

bool AVAudioUnit::setInputFormat(AVAudioNodeBus bus, const AVAudioFormatPtr& format, NSErrorPtr* outError) {
    // Without a unit, the plain node's format handling applies.
    if (!unit_) return AVAudioNode::setInputFormat(bus, format, outError);
    return setBusFormat(unit_->inputBusses(), unit_->outputBusses(), bus, format, outError);
}

bool AVAudioUnit::setOutputFormat(AVAudioNodeBus bus, const AVAudioFormatPtr& format, NSErrorPtr* outError) {
    if (!unit_) return AVAudioNode::setOutputFormat(bus, format, outError);
    return setBusFormat(unit_->outputBusses(), unit_->inputBusses(), bus, format, outError);
}

std::unique_ptr<AVAudioNodeRenderer> AVAudioUnit::makeRenderer(const AVAudioRenderSetup& setup, NSErrorPtr* outError) {
    const auto output = outputFormatForBus(0);
    // Without a unit or an output format, the plain node's renderer is used.
    if (!unit_ || !output) return AVAudioNode::makeRenderer(setup, outError);
    // Resources allocated for fewer frames are rebuilt. For example, a unit allocated at 512
    // frames in a graph needing 1024 is released, set to 1024 and allocated again.
    if (unit_->renderResourcesAllocated() && unit_->maximumFramesToRender() < setup.maximumFrames)
        unit_->deallocateRenderResources();
    if (!unit_->renderResourcesAllocated()) {
        unit_->setMaximumFramesToRender(setup.maximumFrames);
        // A failed allocation returns null with outError set by the unit.
        if (!unit_->allocateRenderResources(outError)) return nullptr;
    }
    const auto input = inputFormatForBus(0);
    // Without an input format the renderer gets 0 input channels, so the pull block refuses any
    // input buffers.
    return std::make_unique<UnitRenderer>(sharedSelf(this), unit_->renderBlock(), input ? input->channelCount() : 0,
                                          output->channelCount(), setup.maximumFrames, output->sampleRate(),
                                          setup.notify);
}

// A later failure overwrites an earlier one until it is delivered.
void AVAudioUnit::noteRenderFailure(AUAudioUnitStatus status) { renderFailure_.store(status); }

void AVAudioUnit::deliverCompletions() {
    // The exchange clears the note, so each noted failure is logged once.
    const AUAudioUnitStatus status = renderFailure_.exchange(noErr);
    if (status == noErr) return;
    const std::string unit = name().empty() ? std::string("An audio unit") : "The audio unit \"" + name() + "\"";
    print("AVAudioEngine: " + unit + " renders silence: " + NSError::osStatus(status)->localizedDescription() + ".");
}
