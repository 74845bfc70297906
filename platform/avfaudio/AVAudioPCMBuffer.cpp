/*
 * Allocates one zeroed float block that holds each channel's frameCapacity frames back to back,
 * keeps a pointer to the start of each channel, and builds two AudioBufferLists over those same
 * pointers. After construction, setFrameLength rewrites only the byte sizes in both lists.
 */
#include "avfaudio/AVAudioPCMBuffer.h"

namespace {
std::unique_ptr<std::max_align_t[]> makeListStorage(UInt32 buffers) {
    // Rounds the list's byte size up to whole max_align_t units so the list starts suitably
    // aligned; for example, 40 bytes with 16-byte units gives 3 units, or 48 bytes.
    const std::size_t words = (audioBufferListSize(buffers) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    return std::make_unique<std::max_align_t[]>(words);
}
}  // namespace

AVAudioPCMBufferPtr AVAudioPCMBuffer::make(const AVAudioFormatPtr& format, AVAudioFrameCount frameCapacity) {
    if (!format || !format->isStandard() || format->channelCount() == 0) return nullptr;
    return std::make_shared<AVAudioPCMBuffer>(format, frameCapacity);
}

AVAudioPCMBuffer::AVAudioPCMBuffer(const AVAudioFormatPtr& format, AVAudioFrameCount frameCapacity)
    : format_(format), frameCapacity_(frameCapacity) {
    const UInt32 channels = format_ ? format_->channelCount() : 0;
    samples_.assign(static_cast<std::size_t>(channels) * frameCapacity_, 0.0f);
    for (UInt32 c = 0; c < channels; ++c)
        channelPointers_.push_back(frameCapacity_ ? samples_.data() + static_cast<std::size_t>(c) * frameCapacity_
                                                  : nullptr);
    ownList_ = makeListStorage(channels);
    mutableList_ = makeListStorage(channels);
    fillList(list(ownList_));
    fillList(list(mutableList_));
}

void AVAudioPCMBuffer::fillList(AudioBufferList* l) {
    l->mNumberBuffers = static_cast<UInt32>(channelPointers_.size());
    for (UInt32 c = 0; c < l->mNumberBuffers; ++c) {
        l->mBuffers[c].mNumberChannels = 1;
        l->mBuffers[c].mDataByteSize = frameLength_ * sizeof(float);
        l->mBuffers[c].mData = channelPointers_[c];
    }
}

void AVAudioPCMBuffer::setFrameLength(AVAudioFrameCount frames) {
    frameLength_ = frames > frameCapacity_ ? frameCapacity_ : frames;
    for (AudioBufferList* l : {list(ownList_), list(mutableList_)})
        for (UInt32 c = 0; c < l->mNumberBuffers; ++c) l->mBuffers[c].mDataByteSize = frameLength_ * sizeof(float);
}
