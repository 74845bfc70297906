#pragma once
// A bus with a PCM buffer sized for the maximum frame count, and the input side that a
// host's pull-input block fills.
//
// The buffer and its lists exist only between allocateRenderResources and
// deallocateRenderResources. `pullInput` runs on the render thread and never allocates.

#include "audiotoolbox/AUAudioUnitBus.h"
#include "audiotoolbox/AudioTypes.h"
#include "avfaudio/AVAudioPCMBuffer.h"

struct BufferedAudioBus {
    BufferedAudioBus() = default;
    BufferedAudioBus(const BufferedAudioBus&) = delete;
    BufferedAudioBus& operator=(const BufferedAudioBus&) = delete;
    ~BufferedAudioBus() {
        pcmBuffer.reset();
        bus.reset();
    }

    // A bus of `format` with at most `maxChannels` channels; a refused format leaves no bus. [main]
    void init(const AVAudioFormatPtr& format, AVAudioChannelCount maxChannels);
    // A buffer of `frames` frames in the bus's format; none when that memory cannot be had. [main]
    void allocateRenderResources(AUAudioFrameCount frames);
    void deallocateRenderResources();

    AUAudioUnitBusPtr bus;
    AUAudioFrameCount maxFrames = 0;
    AVAudioPCMBufferPtr pcmBuffer;
    const AudioBufferList* originalAudioBufferList = nullptr;
    AudioBufferList* mutableAudioBufferList = nullptr;
};

struct BufferedInputBus : BufferedAudioBus {
    // Without a pull block: kAudioUnitErr_NoConnection. Otherwise the block's status,
    // after it has written into the mutable list.                                 [render]
    AUAudioUnitStatus pullInput(AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                                AUAudioFrameCount frameCount, NSInteger inputBusNumber,
                                const AURenderPullInputBlock& pullInputBlock);
    // Points the mutable list at the buffer's own memory again, at full capacity.  [render]
    void prepareInputBufferList();
};
