/*
 * Wraps our audio unit as a PhaserHost. makeQuoltHost instantiates the unit and waits for it, sets
 * 48 kHz stereo on both buses, optionally sets the largest stage count and allocates render
 * resources. The host then drives the unit's internal render block one 512-frame block at a time.
 * Input reaches the unit through a pull block that copies from the pointers of the current
 * renderBlock call, and output goes straight into the caller's buffers.
 */
#include "startup/Hosts.h"

#include <algorithm>
#include <future>

#include "audiotoolbox/AUAudioUnit.h"
#include "audiotoolbox/AudioComponent.h"
#include "avfaudio/AVAudioFormat.h"
#include "dispatch/Dispatch.h"
#include "extension/kernel/ParameterTable.h"

namespace {

// 11 stages: the stage byte is the value times 12, and 12 itself is refused.
constexpr AUValue kMostStages = 0.95f;

class QuoltHost final : public PhaserHost {
public:
    using PhaserHost::renderBlock;
    explicit QuoltHost(AUAudioUnitPtr unit)
        : unit_(std::move(unit)), storage_(audioBufferListSize(2) / sizeof(std::max_align_t) + 1) {
        // storage_ is max_align_t aligned and one element longer than the division alone, so a
        // list of two buffers fits.
        output_ = reinterpret_cast<AudioBufferList*>(storage_.data());
        pull_ = [this](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount n, NSInteger,
                       AudioBufferList* list) {
            // Copies from input_, which renderBlock sets just before rendering, so the pull block
            // works only during that call. At most two channels are filled.
            for (UInt32 c = 0; c < list->mNumberBuffers && c < 2; ++c)
                std::copy_n(input_[c], n, static_cast<float*>(list->mBuffers[c].mData));
            return AUAudioUnitStatus(noErr);
        };
        render_ = unit_->internalRenderBlock();
    }
    ~QuoltHost() override { unit_->deallocateRenderResources(); }

    void renderBlock(const float* const input[2], float* const output[2]) override {
        input_ = input;
        output_->mNumberBuffers = 2;
        // The unit writes straight into the caller's arrays, 512 four-byte floats, 2048 bytes
        // each.
        output_->mBuffers[0] = AudioBuffer{1, kStartupBlockFrames * 4, output[0]};
        output_->mBuffers[1] = AudioBuffer{1, kStartupBlockFrames * 4, output[1]};
        AudioUnitRenderActionFlags flags = 0;
        render_(&flags, &stamp_, kStartupBlockFrames, 0, output_, nullptr, pull_);
        // The sample time moves on one block per call, giving the unit a continuous timeline.
        stamp_.mSampleTime += kStartupBlockFrames;
    }

private:
    AUAudioUnitPtr unit_;
    AUInternalRenderBlock render_;
    AURenderPullInputBlock pull_;
    // Holds the current call's input pair; it is null until the first render.
    const float* const* input_ = nullptr;
    std::vector<std::max_align_t> storage_;
    AudioBufferList* output_ = nullptr;
    AudioTimeStamp stamp_{};
};

}  // namespace

std::unique_ptr<PhaserHost> makeQuoltHost(bool mostStages, std::string* whyNot) {
    const AudioComponentDescription search{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0};
    std::promise<AUAudioUnitPtr> delivered;
    AUAudioUnit::instantiateWithComponentDescription(search, 0, [&](AUAudioUnitPtr unit, NSErrorPtr error) {
        if (!unit && whyNot) *whyNot = error ? error->localizedDescription() : "no unit";
        delivered.set_value(std::move(unit));
    });
    // Blocks until the callback has run. A null unit means whyNot, if given, already holds the
    // reason.
    AUAudioUnitPtr unit = delivered.get_future().get();
    if (!unit) return nullptr;
    const auto format = AVAudioFormat::standardFormat(kStartupSampleRate, 2);
    (*unit->inputBusses())[0]->setFormat(format, nullptr);
    (*unit->outputBusses())[0]->setFormat(format, nullptr);
    if (mostStages)
        unit->parameterTree()->parameterWithAddress(quoltParameterAddress("kPhaserStages"))->setValue(kMostStages);
    NSErrorPtr error;
    if (!unit->allocateRenderResources(&error)) {
        if (whyNot) *whyNot = error ? error->localizedDescription() : "no render resources";
        return nullptr;
    }
    // Runs any work queued on the main queue during set-up before the host is handed out.
    DispatchQueue::main().drain();
    return std::make_unique<QuoltHost>(std::move(unit));
}
