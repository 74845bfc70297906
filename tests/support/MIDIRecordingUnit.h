/*
 * Made through `make`, which instantiates with `recorderDescription`. Initialisation sets one
 * stereo 48 kHz output bus before the base class initialises. The constructor reserves `calls` and
 * `events` to `kCapacity`, so appends below that bound do not reallocate. The render block appends
 * to both vectors and fills every output buffer.
 */
#pragma once
// A music device for engine tests: plays a constant level on two channels and records
// each render call and each MIDI event it brings, with their sample times, into storage
// sized up front (the render thread neither allocates nor locks). Read what it recorded
// only while nothing renders.

#include <algorithm>
#include <cstring>
#include <vector>

#include "audiotoolbox/AUAudioUnit.h"
#include "avfaudio/AVAudioFormat.h"

class MIDIRecordingUnit : public AUAudioUnit {
public:
    static constexpr float kLevel = 0.25f;
    // 65536 entries for each of `calls` and `events`.
    static constexpr std::size_t kCapacity = 1 << 16;

    struct Call {
        AUAudioFrameCount frames;
        // The render time stamp's sample time, converted to an integer.
        AUEventSampleTime sampleTime;
    };
    struct Event {
        AUEventSampleTime sampleTime;
        // The first up to three bytes of the MIDI message; a shorter message leaves the rest zero.
        uint8_t bytes[3];
    };

    static AudioComponentDescription recorderDescription() {
        return {kAudioUnitType_MusicDevice, fourCharCode("mrec"), fourCharCode("Test"), 0, 0};
    }
    // The template lets a subclass be made with the same description.
    template <class Unit = MIDIRecordingUnit>
    static std::shared_ptr<Unit> make() {
        return AUAudioUnit::make<Unit>(recorderDescription(), 0, nullptr);
    }

    bool initWithComponentDescription(const AudioComponentDescription& description,
                                      AudioComponentInstantiationOptions options, NSErrorPtr* outError) override {
        setOutputBusses(AUAudioUnitBusArray::initWithAudioUnit(
            this, AUAudioUnitBusTypeOutput,
            {AUAudioUnitBus::initWithFormat(AVAudioFormat::standardFormat(48000, 2), nullptr)}));
        return AUAudioUnit::initWithComponentDescription(description, options, outError);
    }

    MIDIRecordingUnit() {
        calls.reserve(kCapacity);
        events.reserve(kCapacity);
    }

    AUInternalRenderBlock internalRenderBlock() override {
        return [this](AudioUnitRenderActionFlags*, const AudioTimeStamp* stamp, AUAudioFrameCount frames, NSInteger,
                      AudioBufferList* out, const AURenderEvent* event, const AURenderPullInputBlock&) {
            // Calls beyond capacity are dropped without count, unlike events, which are counted in
            // `lost`.
            if (calls.size() < kCapacity) calls.push_back({frames, AUEventSampleTime(stamp->mSampleTime)});
            for (; event; event = event->head.next) {
                // Only MIDI events are recorded; other event types are skipped and not counted as
                // lost.
                if (event->head.eventType != AURenderEventMIDI) continue;
                if (events.size() == kCapacity) {
                    ++lost;
                    continue;
                }
                Event recorded{event->MIDI.eventSampleTime, {}};
                // A message longer than three bytes is truncated to its first three.
                std::memcpy(recorded.bytes, event->MIDI.data, std::min<std::size_t>(event->MIDI.length, 3));
                events.push_back(recorded);
            }
            for (UInt32 c = 0; c < out->mNumberBuffers; ++c) {
                auto* samples = static_cast<float*>(out->mBuffers[c].mData);
                // A buffer without data makes the call fail, though earlier buffers are already
                // filled.
                if (!samples) return AUAudioUnitStatus(kAudio_ParamError);
                std::fill(samples, samples + frames, kLevel);
            }
            return AUAudioUnitStatus(noErr);
        };
    }

    std::vector<Call> calls;
    std::vector<Event> events;
    // MIDI events not recorded because `events` was full.
    long lost = 0;
};
