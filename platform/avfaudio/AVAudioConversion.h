#pragma once
// Sample-rate and channel conversion for the engine, on libswresample.
//
// `AVAudioStreamConverter` converts on the render thread: it pulls input in one format
// through a callable and hands out exactly the frames asked for in another. Everything
// it needs is allocated when it is made; libswresample's own buffers settle after the
// first calls, so a steady stream allocates nothing. `AVAudioConvertSamples` converts a
// whole decoded file at once, off the render thread.

#include <memory>
#include <vector>

#include "audiotoolbox/AudioTypes.h"
#include "avfaudio/AVAudioFile.h"
#include "avfaudio/AVAudioFormat.h"

class AVAudioStreamConverter {
public:
    // Null when libswresample refuses the pair, or the media library is missing; the
    // converter itself is in the media library (AVAudioMedia.h).     [any]
    static std::unique_ptr<AVAudioStreamConverter> make(const AVAudioFormat& from, const AVAudioFormat& to,
                                                        AUAudioFrameCount maximumFrames);
    virtual ~AVAudioStreamConverter() = default;

    // Writes `frames` (at most the maximum) frames into `out`, one pointer per output
    // channel. `pull(frames, channels)` must fill the given input channel pointers with
    // `frames` frames (never more than the maximum) and answer a status.   [render]
    template <class Pull>
    AUAudioUnitStatus render(AUAudioFrameCount frames, float* const* out, Pull&& pull) {
        AUAudioFrameCount made = 0;
        AUAudioUnitStatus status = noErr;
        made += drain(out, 0, frames);
        for (int round = 0; made < frames && round < 16; ++round) {
            const AUAudioFrameCount wanted = inputFramesFor(frames - made);
            status = pull(wanted, inputPointers_.data());
            if (status != noErr) break;
            made += convert(out, made, frames - made, wanted);
        }
        for (AVAudioChannelCount c = 0; c < outputChannels_; ++c)
            for (AUAudioFrameCount i = made; i < frames; ++i) out[c][i] = 0.0f;
        return status;
    }

    AVAudioChannelCount inputChannels() const { return AVAudioChannelCount(inputPointers_.size()); }

protected:
    AVAudioStreamConverter(AVAudioChannelCount inputChannels, AVAudioChannelCount outputChannels)
        : inputPointers_(inputChannels), outputChannels_(outputChannels) {}

    virtual AUAudioFrameCount inputFramesFor(AUAudioFrameCount outputFrames) const = 0;
    virtual AUAudioFrameCount drain(float* const* out, AUAudioFrameCount offset, AUAudioFrameCount frames) = 0;
    virtual AUAudioFrameCount convert(float* const* out, AUAudioFrameCount offset, AUAudioFrameCount frames,
                                      AUAudioFrameCount inputFrames) = 0;

    std::vector<float*> inputPointers_;  // where `pull` writes, one per input channel
    AVAudioChannelCount outputChannels_;
};

// The samples in `to`'s rate and channel count; the same object when nothing changes,
// null when libswresample refuses the pair.                              [any]
std::shared_ptr<const AVAudioFileSamples> AVAudioConvertSamples(
    const std::shared_ptr<const AVAudioFileSamples>& samples, const AVAudioFormat& to);
