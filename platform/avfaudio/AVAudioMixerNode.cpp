/*
 * Implements the format-holding node and the renderer that sums its inputs. The node keeps one
 * output format and a format for each input bus, and accepts only standard float formats with
 * channels and a positive rate. makeRenderer builds a MixerRenderer at the node's output format.
 * The renderer pulls each input into one scratch area, through a converter when rate or channel
 * count differ, and adds it into the zeroed output. The output node's format is fixed, and setting
 * it again only accepts the same format.
 */
#include "avfaudio/AVAudioMixerNode.h"

#include <algorithm>

#include "avfaudio/AVAudioConversion.h"

namespace {

// One input of a summing node, converted when its format is not the output's.
struct MixerInput {
    NSInteger bus = 0;
    AVAudioChannelCount channels = 0;
    std::unique_ptr<AVAudioStreamConverter> converter;
};

class MixerRenderer final : public AVAudioNodeRenderer {
public:
    MixerRenderer(std::shared_ptr<AVAudioNode> node, const AVAudioRenderSetup& setup)
        : AVAudioNodeRenderer(std::move(node), setup.outputFormat->sampleRate()), maximumFrames_(setup.maximumFrames) {
        channels = setup.outputFormat->channelCount();
        AVAudioChannelCount widest = channels;
        for (std::size_t bus = 0; bus < setup.inputFormats.size(); ++bus) {
            const auto& format = setup.inputFormats[bus];
            // A bus with no format in the setup is left out of the mix.
            if (!format) continue;
            MixerInput input;
            input.bus = NSInteger(bus);
            input.channels = format->channelCount();
            // A converter is made only when the rate or the channel count differs from the
            // output's.
            if (format->sampleRate() != setup.outputFormat->sampleRate() || format->channelCount() != channels)
                input.converter = AVAudioStreamConverter::make(*format, *setup.outputFormat, maximumFrames_);
            widest = std::max(widest, input.channels);
            inputs_.push_back(std::move(input));
        }
        // One block of maximumFrames per channel of the widest side, so any input fits: 2 output
        // channels, a 6-channel input and 1024 frames give 6144 floats and 6 pointers.
        scratch_.resize(std::size_t(widest) * maximumFrames_);
        pointers_.resize(widest);
        for (AVAudioChannelCount c = 0; c < widest; ++c)
            pointers_[c] = scratch_.data() + std::size_t(c) * maximumFrames_;
    }

    AUAudioUnitStatus render(AUAudioFrameCount frames, float* const* out) override {
        // The output is cleared first, because every input is added into it.
        for (AVAudioChannelCount c = 0; c < channels; ++c) std::fill(out[c], out[c] + frames, 0.0f);
        AUAudioUnitStatus result = noErr;
        for (MixerInput& input : inputs_) {
            AUAudioUnitStatus status;
            if (input.converter) {
                // The converter pulls as many input frames as it needs from the bus through this
                // callback and writes converted frames into the scratch.
                status = input.converter->render(frames, pointers_.data(), [&](AUAudioFrameCount n, float* const* in) {
                    return pullInput(input.bus, n, in, input.channels);
                });
            } else {
                status = pullInput(input.bus, frames, pointers_.data(), input.channels);
            }
            // A failing input does not stop the mix: its scratch is still added, and the call
            // returns the last failure seen.
            if (status != noErr) result = status;
            // Only as many channels as the output has are added from the scratch, however many the
            // input pulled.
            for (AVAudioChannelCount c = 0; c < channels; ++c)
                for (AUAudioFrameCount i = 0; i < frames; ++i) out[c][i] += pointers_[c][i];
        }
        finishCycle(frames);
        return result;
    }

private:
    AUAudioFrameCount maximumFrames_;
    std::vector<MixerInput> inputs_;
    std::vector<float> scratch_;
    std::vector<float*> pointers_;
};

bool usable(const AVAudioFormatPtr& format, NSErrorPtr* outError) {
    // Every bus of a format node must have a format that is present, deinterleaved float32, with
    // at least one channel and a positive rate.
    if (format && format->isStandard() && format->channelCount() > 0 && format->sampleRate() > 0) return true;
    setError(outError, NSError::osStatus(kAudioUnitErr_FormatNotSupported));
    return false;
}

}  // namespace

AVAudioFormatPtr AVAudioFormatNode::inputFormatForBus(AVAudioNodeBus bus) const {
    if (bus >= numberOfInputs()) return nullptr;
    auto it = inputFormats_.find(bus);
    // A bus in range without its own format takes the output format; a bus past numberOfInputs has
    // none.
    return it != inputFormats_.end() ? it->second : outputFormat_;
}

bool AVAudioFormatNode::setInputFormat(AVAudioNodeBus bus, const AVAudioFormatPtr& format, NSErrorPtr* outError) {
    if (bus >= numberOfInputs()) return AVAudioNode::setInputFormat(bus, format, outError);
    if (!usable(format, outError)) return false;
    inputFormats_[bus] = format;
    return true;
}

bool AVAudioFormatNode::setOutputFormat(AVAudioNodeBus bus, const AVAudioFormatPtr& format, NSErrorPtr* outError) {
    if (bus != 0) return AVAudioNode::setOutputFormat(bus, format, outError);
    if (!usable(format, outError)) return false;
    outputFormat_ = format;
    return true;
}

std::unique_ptr<AVAudioNodeRenderer> AVAudioFormatNode::makeRenderer(const AVAudioRenderSetup& setup, NSErrorPtr*) {
    // The setup is copied so the renderer runs at the node's own output format, whatever the setup
    // named.
    AVAudioRenderSetup own = setup;
    own.outputFormat = outputFormat_;
    return std::make_unique<MixerRenderer>(shared_from_this(), own);
}

bool AVAudioOutputNode::setOutputFormat(AVAudioNodeBus bus, const AVAudioFormatPtr& format, NSErrorPtr* outError) {
    // Setting the same format on bus 0 succeeds and changes nothing; anything else fails as not
    // writable.
    if (bus == 0 && format && outputFormat_ && *format == *outputFormat_) return true;
    setError(outError, NSError::osStatus(kAudioUnitErr_PropertyNotWritable));
    return false;
}
