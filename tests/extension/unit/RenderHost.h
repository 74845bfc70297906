#pragma once
// What a headless host needs to drive any audio unit: render-event lists, stereo
// buffers with a noise source, and a record of the MIDI a unit sends.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

#include "audiotoolbox/AudioTypes.h"

// A linked render-event list whose MIDI data may run past a header.
class EventList {
public:
    void midi(AUEventSampleTime time, std::vector<uint8_t> bytes, uint8_t cable = 0,
              AURenderEventType type = AURenderEventMIDI) {
        // At the MIDI event's own size, as hosts allocate them: a reader that copies the
        // whole render-event union reads past the end.
        Block b((std::max(sizeof(AUMIDIEvent), offsetof(AUMIDIEvent, data) + bytes.size()) + 7) / 8);
        auto* e = reinterpret_cast<AURenderEvent*>(b.data());
        e->MIDI.eventSampleTime = time;
        e->MIDI.eventType = type;
        e->MIDI.length = uint16_t(bytes.size());
        e->MIDI.cable = cable;
        std::memcpy(reinterpret_cast<uint8_t*>(b.data()) + offsetof(AUMIDIEvent, data), bytes.data(), bytes.size());
        blocks_.push_back(std::move(b));
    }
    void parameter(AUEventSampleTime time, AUParameterAddress address, AUValue value, bool ramp = false,
                   AUAudioFrameCount rampFrames = 0) {
        Block b(sizeof(AUParameterEvent) / sizeof(uint64_t));
        auto* e = reinterpret_cast<AURenderEvent*>(b.data());
        e->parameter.eventSampleTime = time;
        e->parameter.eventType = ramp ? AURenderEventParameterRamp : AURenderEventParameter;
        e->parameter.rampDurationSampleFrames = rampFrames;
        e->parameter.parameterAddress = address;
        e->parameter.value = value;
        blocks_.push_back(std::move(b));
    }
    const AURenderEvent* head() {
        for (std::size_t i = 0; i < blocks_.size(); ++i)
            event(i)->head.next = i + 1 < blocks_.size() ? event(i + 1) : nullptr;
        return blocks_.empty() ? nullptr : event(0);
    }

private:
    using Block = std::vector<uint64_t>;
    AURenderEvent* event(std::size_t i) { return reinterpret_cast<AURenderEvent*>(blocks_[i].data()); }
    std::vector<std::vector<uint64_t>> blocks_;
};

// Stereo output buffers and a pull block that fills the input with seeded noise.
class StereoIO {
public:
    explicit StereoIO(AUAudioFrameCount frames, unsigned seed = 7)
        : left(frames), right(frames), list_(audioBufferListSize(2)) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
        inLeft.resize(frames);
        inRight.resize(frames);
        for (AUAudioFrameCount i = 0; i < frames; ++i) {
            inLeft[i] = noise(random);
            inRight[i] = noise(random);
        }
    }
    AudioBufferList* output() {
        auto* l = reinterpret_cast<AudioBufferList*>(list_.data());
        l->mNumberBuffers = 2;
        l->mBuffers[0] = {1, UInt32(left.size() * sizeof(float)), left.data()};
        l->mBuffers[1] = {1, UInt32(right.size() * sizeof(float)), right.data()};
        return l;
    }
    AURenderPullInputBlock pull() {
        return [this](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames, NSInteger,
                      AudioBufferList* input) -> AUAudioUnitStatus {
            ++pulls;
            for (UInt32 c = 0; c < input->mNumberBuffers && c < 2; ++c)
                std::memcpy(input->mBuffers[c].mData, (c ? inRight : inLeft).data(),
                            std::min<std::size_t>(frames, inLeft.size()) * sizeof(float));
            return noErr;
        };
    }
    std::vector<float> left, right, inLeft, inRight;
    int pulls = 0;

private:
    std::vector<uint8_t> list_;
};

struct SentMIDI {
    AUEventSampleTime time;
    uint8_t cable;
    std::vector<uint8_t> bytes;
    bool operator==(const SentMIDI&) const = default;
};
