#pragma once
// PCM audio buffer of a standard (deinterleaved float32) format: one contiguous block per
// channel, a frame capacity fixed at creation and a frame length up to it.
//
// `audioBufferList` describes the buffer's own memory; `mutableAudioBufferList` is a
// second list over the same memory that callers (a host's pull-input block) may repoint
// or resize. Both lists are owned by the buffer and live as long as it does. Reading and
// writing samples never allocates; creation does.

#include <memory>
#include <vector>

#include "audiotoolbox/AudioTypes.h"
#include "avfaudio/AVAudioFormat.h"

class AVAudioPCMBuffer;
using AVAudioPCMBufferPtr = std::shared_ptr<AVAudioPCMBuffer>;

class AVAudioPCMBuffer {
public:
    // `initWithPCMFormat:frameCapacity:`: null for a missing or non-standard format.
    static AVAudioPCMBufferPtr make(const AVAudioFormatPtr& format, AVAudioFrameCount frameCapacity);

    AVAudioPCMBuffer(const AVAudioFormatPtr& format, AVAudioFrameCount frameCapacity);
    AVAudioPCMBuffer(const AVAudioPCMBuffer&) = delete;
    AVAudioPCMBuffer& operator=(const AVAudioPCMBuffer&) = delete;

    const AVAudioFormatPtr& format() const { return format_; }
    AVAudioFrameCount frameCapacity() const { return frameCapacity_; }
    AVAudioFrameCount frameLength() const { return frameLength_; }
    // Clamped to the capacity; sets the byte size of both lists' buffers.
    void setFrameLength(AVAudioFrameCount frames);
    AVAudioFrameCount stride() const { return 1; }

    // One pointer per channel, each to `frameCapacity` floats.
    float* const* floatChannelData() const { return channelPointers_.data(); }
    const AudioBufferList* audioBufferList() const { return list(ownList_); }
    AudioBufferList* mutableAudioBufferList() { return list(mutableList_); }

private:
    static AudioBufferList* list(const std::unique_ptr<std::max_align_t[]>& storage) {
        return reinterpret_cast<AudioBufferList*>(storage.get());
    }
    void fillList(AudioBufferList* list);

    AVAudioFormatPtr format_;
    AVAudioFrameCount frameCapacity_;
    AVAudioFrameCount frameLength_ = 0;
    std::vector<float> samples_;
    std::vector<float*> channelPointers_;
    std::unique_ptr<std::max_align_t[]> ownList_;
    std::unique_ptr<std::max_align_t[]> mutableList_;
};
