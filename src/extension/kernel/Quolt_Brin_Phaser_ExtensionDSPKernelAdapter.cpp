#include "extension/kernel/Quolt_Brin_Phaser_ExtensionDSPKernelAdapter.h"

namespace {
template <class Block>
std::shared_ptr<const Block> keep(Block block) {
    return block ? std::make_shared<const Block>(std::move(block)) : nullptr;
}
}  // namespace

Quolt_Brin_Phaser_ExtensionDSPKernelAdapterPtr Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::init() {
    return std::make_shared<Quolt_Brin_Phaser_ExtensionDSPKernelAdapter>();
}

Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::Quolt_Brin_Phaser_ExtensionDSPKernelAdapter() {
    AVAudioFormatPtr format = AVAudioFormat::standardFormat(48000, 2);
    _kernel.init(static_cast<int>(format->channelCount()), format->sampleRate());
    _inputBus.init(format, 2);
    _outputBus = AUAudioUnitBus::initWithFormat(format, nullptr);
    if (_outputBus) _outputBus->setMaximumChannelCount(2);
}

void Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::setParameter(const AUParameter& parameter, AUValue value) {
    _kernel.setParameter(parameter.address(), value);
}

AUValue Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::valueForParameter(const AUParameter& parameter) const {
    return _kernel.getParameter(parameter.address());
}

void Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::setParameterEx(int32_t address, float value) {
    _kernel.setParameter(static_cast<unsigned long long>(static_cast<long long>(address)), value);
}

float Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::getParameterEx(int32_t address) const {
    return _kernel.getParameter(static_cast<unsigned long long>(static_cast<long long>(address)));
}

AUAudioFrameCount Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::maximumFramesToRender() const {
    return static_cast<AUAudioFrameCount>(_kernel.getMaximumFramesToRender());
}

void Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::setMaximumFramesToRender(AUAudioFrameCount frames) {
    _kernel.setMaximumFramesToRender(static_cast<int>(frames));
}

void Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::setAUMIDIOutputEventBlock(AUMIDIOutputEventBlock block) {
    auto previous = std::move(_currentOutputEventBlock);
    _currentOutputEventBlock = block ? std::make_shared<const AUMIDIOutputEventBlock>(std::move(block)) : nullptr;
    _outputEventBlock.store(_currentOutputEventBlock.get());
    // A render call that began before the swap may still read the previous block: it is
    // kept until that call has ended. An even count means no call was under way.
    const uint64_t seen = _renderCount.load();
    std::erase_if(_retiredOutputEventBlocks, [seen](const RetiredBlock& r) { return r.renderCount != seen; });
    if (previous && seen % 2 != 0) _retiredOutputEventBlocks.push_back({std::move(previous), seen});
}

void Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::setAUHostMusicalContextBlock(AUHostMusicalContextBlock block) {
    _musicalContext = keep(std::move(block));
}

void Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::setAUScheduleMIDIEventBlock(AUScheduleMIDIEventBlock block) {
    _scheduleMIDIEventBlock = keep(std::move(block));
}

void Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::setAUHostTransportStateBlock(AUHostTransportStateBlock block) {
    _transportStateBlock = keep(std::move(block));
}

void Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::allocateRenderResources() {
    _inputBus.allocateRenderResources(maximumFramesToRender());
    const AVAudioChannelCount channels = _outputBus && _outputBus->format() ? _outputBus->format()->channelCount() : 2;
    // The rate stays the one the audio unit last set from the host's output format.
    // `init` resets at once and the rows are made zeroed, so the first render call has no
    // reset left to do.
    _kernel.init(static_cast<int>(channels), _kernel.getSamplerate());
    _kernel.allocateRenderResources();
}

AUAudioUnitStatus Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::renderWith(
    Quolt_Brin_Phaser_Extension_DSPKernel& kernel, BufferedInputBus& inputBus, const AudioTimeStamp* timestamp,
    AUAudioFrameCount frameCount, int outputNumber, AudioBufferList* outputData, const AURenderEvent* events,
    const AURenderPullInputBlock& pullInputBlock, const AUMIDIOutputEventBlock* midiOutput) {
    if (frameCount > static_cast<AUAudioFrameCount>(kernel.getMaximumFramesToRender()))
        return kAudioUnitErr_TooManyFramesToProcess;
    if (!inputBus.mutableAudioBufferList) return kAudioUnitErr_Uninitialized;
    // A limit raised after allocation must not let the pull or the copy pass the buffer.
    if (frameCount > inputBus.maxFrames) return kAudioUnitErr_TooManyFramesToProcess;
    // Without a pull block there is no input for this call; processing the previous
    // call's input would report stale audio as success.
    if (!pullInputBlock) return kAudioUnitErr_NoConnection;

    AudioUnitRenderActionFlags pullFlags = 0;
    const AUAudioUnitStatus status = inputBus.pullInput(&pullFlags, timestamp, frameCount, 0, pullInputBlock);
    if (status != noErr) return status;

    AudioBufferList* inAudioBufferList = inputBus.mutableAudioBufferList;
    AudioBufferList* outAudioBufferList = outputData;
    if (outAudioBufferList && outAudioBufferList->mNumberBuffers > 0 && !outAudioBufferList->mBuffers[0].mData) {
        for (UInt32 i = 0; i < outAudioBufferList->mNumberBuffers && i < inAudioBufferList->mNumberBuffers; ++i)
            outAudioBufferList->mBuffers[i].mData = inAudioBufferList->mBuffers[i].mData;
    }
    kernel.setBuffers(inAudioBufferList, outAudioBufferList, outputNumber);
    if (outAudioBufferList) kernel.processWithEvents(timestamp, frameCount, events, midiOutput);
    return noErr;
}

AUAudioUnitStatus Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::render(
    AudioUnitRenderActionFlags*, const AudioTimeStamp* timestamp, AUAudioFrameCount frameCount,
    NSInteger outputBusNumber, AudioBufferList* outputData, const AURenderEvent* realtimeEventListHead,
    const AURenderPullInputBlock& pullInputBlock) {
    // Sequentially consistent with the setter's swap and count read: either the setter
    // sees this call under way, or this call reads the new block.
    _renderCount.fetch_add(1);
    const AUMIDIOutputEventBlock* midiOutput = _outputEventBlock.load();
    const AUAudioUnitStatus status =
        renderWith(_kernel, _inputBus, timestamp, frameCount, static_cast<int>(outputBusNumber), outputData,
                   realtimeEventListHead, pullInputBlock, midiOutput);
    _renderCount.fetch_add(1, std::memory_order_release);
    return status;
}

AUInternalRenderBlock Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::internalRenderBlock() {
    Quolt_Brin_Phaser_Extension_DSPKernel* kernel = &_kernel;
    BufferedInputBus* input = &_inputBus;
    // The block keeps the MIDI-output block of this moment for its own life.
    std::shared_ptr<const AUMIDIOutputEventBlock> kept = _currentOutputEventBlock;
    return [kernel, input, kept](AudioUnitRenderActionFlags*, const AudioTimeStamp* timestamp,
                                 AUAudioFrameCount frameCount, NSInteger, AudioBufferList* outputData,
                                 const AURenderEvent* realtimeEventListHead,
                                 const AURenderPullInputBlock& pullInputBlock) -> AUAudioUnitStatus {
        return renderWith(*kernel, *input, timestamp, frameCount, 0, outputData, realtimeEventListHead, pullInputBlock,
                          kept.get());
    };
}

AUAudioUnitStatus Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::render2(AUAudioFrameCount frameCount,
                                                                       AudioBufferList* outputData) {
    _kernel.setBuffers(_inputBus.mutableAudioBufferList, outputData, 0);
    _kernel.process2(frameCount, 0);
    return noErr;
}
