#pragma once
// Mixer and output nodes.
//
// `AVAudioMixerNode` sums any number of inputs into its output format; an input of
// another rate or channel count is converted (libswresample), so that a file's format
// can be connected straight into a mixer that runs at the device's rate. A new
// connection takes the mixer's next free input bus.
//
// `AVAudioOutputNode` stands for the sound device: its format is the driver's
// (avfaudio/AVAudioOutput.h); what is connected into it in another format is
// converted like a mixer input.

#include <map>

#include "avfaudio/AVAudioNode.h"

class AVAudioMixerNode;
class AVAudioOutputNode;
using AVAudioMixerNodePtr = std::shared_ptr<AVAudioMixerNode>;
using AVAudioOutputNodePtr = std::shared_ptr<AVAudioOutputNode>;

// Bus formats of a node with numbered inputs and one output.
class AVAudioFormatNode : public AVAudioNode {
public:
    AVAudioFormatPtr inputFormatForBus(AVAudioNodeBus bus) const override;
    AVAudioFormatPtr outputFormatForBus(AVAudioNodeBus bus) const override {
        return bus == 0 ? outputFormat_ : nullptr;
    }
    bool setInputFormat(AVAudioNodeBus bus, const AVAudioFormatPtr& format, NSErrorPtr* outError) override;
    bool setOutputFormat(AVAudioNodeBus bus, const AVAudioFormatPtr& format, NSErrorPtr* outError) override;
    // Sums the inputs, each converted to the output format.
    std::unique_ptr<AVAudioNodeRenderer> makeRenderer(const AVAudioRenderSetup& setup, NSErrorPtr* outError) override;

protected:
    explicit AVAudioFormatNode(AVAudioFormatPtr outputFormat) : outputFormat_(std::move(outputFormat)) {}
    AVAudioFormatPtr outputFormat_;
    std::map<AVAudioNodeBus, AVAudioFormatPtr> inputFormats_;
};

class AVAudioMixerNode : public AVAudioFormatNode {
public:
    // Runs at `format` (the device's format for the engine's main mixer).
    static AVAudioMixerNodePtr make(AVAudioFormatPtr format) {
        return std::shared_ptr<AVAudioMixerNode>(new AVAudioMixerNode(std::move(format)));
    }
    static constexpr NSUInteger kInputBusCount = 64;
    NSUInteger numberOfInputs() const override { return kInputBusCount; }
    NSUInteger numberOfOutputs() const override { return 1; }

private:
    explicit AVAudioMixerNode(AVAudioFormatPtr format) : AVAudioFormatNode(std::move(format)) {}
};

class AVAudioOutputNode : public AVAudioFormatNode {
public:
    static AVAudioOutputNodePtr make(AVAudioFormatPtr deviceFormat) {
        return std::shared_ptr<AVAudioOutputNode>(new AVAudioOutputNode(std::move(deviceFormat)));
    }
    NSUInteger numberOfInputs() const override { return 1; }
    NSUInteger numberOfOutputs() const override { return 1; }
    // The device format cannot change.
    bool setOutputFormat(AVAudioNodeBus bus, const AVAudioFormatPtr& format, NSErrorPtr* outError) override;

private:
    explicit AVAudioOutputNode(AVAudioFormatPtr format) : AVAudioFormatNode(std::move(format)) {}
};
