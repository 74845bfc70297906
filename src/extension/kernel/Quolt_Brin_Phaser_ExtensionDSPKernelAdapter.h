#pragma once
// The object-oriented face of the native core, owned and called by the audio unit: it
// translates busses, formats, parameter objects, host blocks and render calls into plain
// calls on the render kernel.
//
// Its own busses (48000 Hz, stereo) are internal; hosts see the audio unit's busses.
// Lifecycle: create → parameters, sample rate → allocateRenderResources → host blocks →
// render calls → reset / deallocateRenderResources.
//
// Threads: `render` and the block of `internalRenderBlock` run on the host's render
// thread and never allocate; everything else runs on the audio unit's threads. The
// MIDI-output block may be replaced while rendering: the render side reads the current
// one through an atomic pointer, and a replaced block is released by a later set once no
// render call that could have read it is still under way (a block made by
// `internalRenderBlock` keeps its own). The other host blocks are set while no render
// call runs.

#include <atomic>
#include <memory>
#include <vector>

#include "audiotoolbox/AUAudioUnitBus.h"
#include "audiotoolbox/AUParameters.h"
#include "audiotoolbox/AudioTypes.h"
#include "extension/kernel/BufferedAudioBus.h"
#include "extension/kernel/Quolt_Brin_Phaser_Extension_DSPKernel.h"

class Quolt_Brin_Phaser_ExtensionDSPKernelAdapter;
using Quolt_Brin_Phaser_ExtensionDSPKernelAdapterPtr = std::shared_ptr<Quolt_Brin_Phaser_ExtensionDSPKernelAdapter>;

class Quolt_Brin_Phaser_ExtensionDSPKernelAdapter {
public:
    // `init`: the kernel at 2 channels and 48000 Hz, and both busses.            [main]
    static Quolt_Brin_Phaser_ExtensionDSPKernelAdapterPtr init();

    Quolt_Brin_Phaser_ExtensionDSPKernelAdapter();
    Quolt_Brin_Phaser_ExtensionDSPKernelAdapter(const Quolt_Brin_Phaser_ExtensionDSPKernelAdapter&) = delete;
    Quolt_Brin_Phaser_ExtensionDSPKernelAdapter& operator=(const Quolt_Brin_Phaser_ExtensionDSPKernelAdapter&) = delete;

    AUAudioUnitBusPtr inputBus() const { return _inputBus.bus; }
    AUAudioUnitBusPtr outputBus() const { return _outputBus; }

    // By the parameter's address; those past the table are ignored / read as 0.   [any]
    void setParameter(const AUParameter& parameter, AUValue value);
    AUValue valueForParameter(const AUParameter& parameter) const;
    // Signed addresses widen with their sign: a negative one is ignored / reads 0. [any]
    void setParameterEx(int32_t address, float value);
    float getParameterEx(int32_t address) const;

    AUAudioFrameCount maximumFramesToRender() const;
    void setMaximumFramesToRender(AUAudioFrameCount frames);
    bool shouldBypassEffect() const { return _kernel.getBypassed(); }
    void setShouldBypassEffect(bool bypass) { _kernel.setBypassed(bypass); }
    void setBypass(bool bypass) { _kernel.setBypassed(bypass); }

    void setAUMIDIOutputEventBlock(AUMIDIOutputEventBlock block);
    void setAUHostMusicalContextBlock(AUHostMusicalContextBlock block);
    void setAUScheduleMIDIEventBlock(AUScheduleMIDIEventBlock block);
    void setAUHostTransportStateBlock(AUHostTransportStateBlock block);

    // Input buffer and kernel rows for the frame limit; kernel re-initialised at the
    // rate last set.                                                               [main]
    void allocateRenderResources();
    void deallocateRenderResources() { _inputBus.deallocateRenderResources(); }
    void reset() { _kernel.reset(); }
    float getSamplerate() const { return _kernel.getSamplerate(); }
    void setSamplerate(float samplerate) { _kernel.setSamplerate(samplerate); }

    // Pulls the input, processes it into `outputData` (in place in the input buffer when
    // the output has no memory) and applies the events. −10874 for more frames than the
    // limit (or than the allocated input buffer), −10876 without a pull block, −10867
    // without render resources, or the pull block's own failure.                 [render]
    AUAudioUnitStatus render(AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                             AUAudioFrameCount frameCount, NSInteger outputBusNumber, AudioBufferList* outputData,
                             const AURenderEvent* realtimeEventListHead, const AURenderPullInputBlock& pullInputBlock);
    // The same render, bound to this adapter's kernel and input bus and to the MIDI-output
    // block set at the time of the call; output number 0. Valid while the adapter lives.
    AUInternalRenderBlock internalRenderBlock();
    // The kernel's secondary entry, which does nothing in the phaser; returns 0.
    AUAudioUnitStatus render2(AUAudioFrameCount frameCount, AudioBufferList* outputData);

    Quolt_Brin_Phaser_Extension_DSPKernel& kernel() { return _kernel; }
    // Replaced MIDI-output blocks not yet released.
    std::size_t retiredMIDIOutputBlocks() const { return _retiredOutputEventBlocks.size(); }

private:
    static AUAudioUnitStatus renderWith(Quolt_Brin_Phaser_Extension_DSPKernel& kernel, BufferedInputBus& inputBus,
                                        const AudioTimeStamp* timestamp, AUAudioFrameCount frameCount, int outputNumber,
                                        AudioBufferList* outputData, const AURenderEvent* events,
                                        const AURenderPullInputBlock& pullInputBlock,
                                        const AUMIDIOutputEventBlock* midiOutput);

    Quolt_Brin_Phaser_Extension_DSPKernel _kernel;
    BufferedInputBus _inputBus;
    std::shared_ptr<const AUHostMusicalContextBlock> _musicalContext;
    // The MIDI-output block set last; the render side only reads `_outputEventBlock`.
    std::shared_ptr<const AUMIDIOutputEventBlock> _currentOutputEventBlock;
    std::atomic<const AUMIDIOutputEventBlock*> _outputEventBlock{nullptr};
    // Replaced blocks, each with the render count seen when it was replaced.
    struct RetiredBlock {
        std::shared_ptr<const AUMIDIOutputEventBlock> block;
        uint64_t renderCount;
    };
    std::vector<RetiredBlock> _retiredOutputEventBlocks;
    // Odd while a `render` call runs; every call adds two.
    std::atomic<uint64_t> _renderCount{0};
    std::shared_ptr<const AUHostTransportStateBlock> _transportStateBlock;
    std::shared_ptr<const AUScheduleMIDIEventBlock> _scheduleMIDIEventBlock;
    AUAudioUnitBusPtr _outputBus;
};
