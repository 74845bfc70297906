/*
 * Holds one audio unit bus and a PCM buffer sized for the host's maximum frame count. `init`
 * creates the bus, and `allocateRenderResources` makes the buffer and caches its two buffer lists.
 * `deallocateRenderResources` drops them. Before each input pull, `prepareInputBufferList` points
 * the mutable list back at the buffer's own memory at full capacity.
 */
#include "extension/kernel/BufferedAudioBus.h"

#include <new>

void BufferedAudioBus::init(const AVAudioFormatPtr& format, AVAudioChannelCount maxChannels) {
    maxFrames = 0;
    pcmBuffer.reset();
    originalAudioBufferList = nullptr;
    mutableAudioBufferList = nullptr;
    bus = AUAudioUnitBus::initWithFormat(format, nullptr);
    if (bus) bus->setMaximumChannelCount(maxChannels);
}

// The old buffer and lists are dropped first. A missing bus or a failed allocation therefore
// leaves both list pointers null rather than pointing into freed memory.
void BufferedAudioBus::allocateRenderResources(AUAudioFrameCount frames) {
    maxFrames = frames;
    pcmBuffer.reset();
    originalAudioBufferList = nullptr;
    mutableAudioBufferList = nullptr;
    if (!bus) return;
    try {
        pcmBuffer = AVAudioPCMBuffer::make(bus->format(), maxFrames);
    } catch (const std::bad_alloc&) {
        pcmBuffer.reset();  // a host maximum beyond memory leaves the bus unallocated
    }
    if (!pcmBuffer) return;
    originalAudioBufferList = pcmBuffer->audioBufferList();
    mutableAudioBufferList = pcmBuffer->mutableAudioBufferList();
}

void BufferedAudioBus::deallocateRenderResources() {
    pcmBuffer.reset();
    originalAudioBufferList = nullptr;
    mutableAudioBufferList = nullptr;
}

AUAudioUnitStatus BufferedInputBus::pullInput(AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                                              AUAudioFrameCount frameCount, NSInteger inputBusNumber,
                                              const AURenderPullInputBlock& pullInputBlock) {
    // Without a pull block this returns `kAudioUnitErr_NoConnection` and leaves the buffers
    // untouched.
    if (!pullInputBlock) return kAudioUnitErr_NoConnection;
    prepareInputBufferList();
    return pullInputBlock(actionFlags, timestamp, frameCount, inputBusNumber, mutableAudioBufferList);
}

void BufferedInputBus::prepareInputBufferList() {
    // With no buffer allocated, the mutable list is passed to the pull block as it stands.
    if (!originalAudioBufferList || !mutableAudioBufferList) return;
    const UInt32 count = originalAudioBufferList->mNumberBuffers;
    mutableAudioBufferList->mNumberBuffers = count;
    for (UInt32 i = 0; i < count; ++i) {
        mutableAudioBufferList->mBuffers[i].mNumberChannels = originalAudioBufferList->mBuffers[i].mNumberChannels;
        mutableAudioBufferList->mBuffers[i].mData = originalAudioBufferList->mBuffers[i].mData;
        // The size is reset to the full capacity rather than this pull's frame count. For example,
        // 4096 frames gives 16384 bytes per buffer.
        mutableAudioBufferList->mBuffers[i].mDataByteSize = maxFrames * static_cast<UInt32>(sizeof(float));
    }
}
