/*
 * Implements the shared parts of nodes and their renderers: a time's text form, the render-thread
 * helpers that pull an input and close a cycle, and the read-back of a node's last render time.
 * Default format setters and the default renderer maker refuse with an error. `finishCycle` stores
 * the time through `noteRenderTime`, with a release store after the rate, and `lastRenderTime`
 * loads it with acquire, so the rate stored with that time is seen with it.
 */
#include "avfaudio/AVAudioNode.h"

#include <algorithm>
#include <cstdio>

std::string AVAudioTime::description() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "<AVAudioTime %p>: host time %llu (%s), sample time %lld (%s) at %g Hz",
                  static_cast<const void*>(this), static_cast<unsigned long long>(hostTime_),
                  hostTimeValid_ ? "valid" : "invalid", static_cast<long long>(sampleTime_),
                  sampleTimeValid_ ? "valid" : "invalid", sampleRate_);
    return buf;
}

AUAudioUnitStatus AVAudioNodeRenderer::pullInput(NSInteger bus, AUAudioFrameCount frames, float* const* out,
                                                 AVAudioChannelCount count) {
    // A negative bus, or one past the end of `inputs`, counts as unconnected.
    AVAudioNodeRenderer* source = bus >= 0 && std::size_t(bus) < inputs.size() ? inputs[std::size_t(bus)] : nullptr;
    // A 1-channel source pulled with `count` 2 gets silence and kAudioUnitErr_FormatNotSupported;
    // a bus with no source gets silence with noErr.
    if (source && source->channels == count) return source->render(frames, out);
    for (AVAudioChannelCount c = 0; c < count; ++c) std::fill(out[c], out[c] + frames, 0.0f);
    return source ? kAudioUnitErr_FormatNotSupported : noErr;
}

void AVAudioNodeRenderer::finishCycle(AUAudioFrameCount frames) {
    // Reports the time at which the cycle began, then moves on: with 512-frame cycles, the first
    // reports 0 and the second 512.
    if (node_) node_->noteRenderTime(sampleTime_, sampleRate_);
    sampleTime_ += frames;
}

AVAudioTimePtr AVAudioNode::lastRenderTime() const {
    const int64_t time = renderSampleTime_.load(std::memory_order_acquire);
    // The -1 it starts with means no renderer has reported yet.
    if (time < 0) return nullptr;
    return AVAudioTime::timeWithSampleTime(time, renderSampleRate_.load(std::memory_order_relaxed));
}

bool AVAudioNode::setInputFormat(AVAudioNodeBus, const AVAudioFormatPtr&, NSErrorPtr* outError) {
    setError(outError, NSError::osStatus(kAudioUnitErr_InvalidElement));
    return false;
}

bool AVAudioNode::setOutputFormat(AVAudioNodeBus, const AVAudioFormatPtr&, NSErrorPtr* outError) {
    setError(outError, NSError::osStatus(kAudioUnitErr_InvalidElement));
    return false;
}

std::unique_ptr<AVAudioNodeRenderer> AVAudioNode::makeRenderer(const AVAudioRenderSetup&, NSErrorPtr* outError) {
    setError(outError, NSError::osStatus(kAudioUnitErr_Uninitialized));
    return nullptr;
}
