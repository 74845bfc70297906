#pragma once
// Stereo buffer lists and render-event chains for driving the kernel in tests.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "audiotoolbox/AudioTypes.h"
#include "extension/kernel/ParameterTable.h"
#include "extension/kernel/Quolt_Brin_Phaser_Extension_DSPKernel.h"
#include "foundation/Print.h"

// The write log's hooks for tests: the kernel's log, the writes it keeps before folding,
// what the render thread has taken, and its lock held as a writer holds it.
struct ParameterWriteLogTestAccess {
    static ParameterWriteLog<Quolt_Brin_Phaser_Extension_DSPKernel::Fold>& log(
        Quolt_Brin_Phaser_Extension_DSPKernel& kernel) {
        return kernel.writes;
    }
    template <class Fold>
    static void setBound(ParameterWriteLog<Fold>& log, std::size_t bound) {
        log.setBound(bound);
    }
    template <class Fold>
    static typename ParameterWriteLog<Fold>::Taken taken(const ParameterWriteLog<Fold>& log) {
        return log.taken();
    }
    template <class Fold>
    [[nodiscard]] static std::unique_lock<std::mutex> holdAsAWriter(ParameterWriteLog<Fold>& log) {
        return log.holdAsAWriter();
    }
};
using WriteLogAccess = ParameterWriteLogTestAccess;

// A stereo kernel at 48000 Hz with its rows made and the audio unit's defaults written
// `passes` times (the unit writes them once made and again after allocating: only the
// second pass finds the high split point above the low one).
inline std::unique_ptr<Quolt_Brin_Phaser_Extension_DSPKernel> makeDefaultKernel(int passes = 1) {
    StdoutCapture quiet;
    auto kernel = std::make_unique<Quolt_Brin_Phaser_Extension_DSPKernel>();
    kernel->init(2, 48000);
    kernel->allocateRenderResources();
    for (int pass = 0; pass < passes; ++pass)
        for (const auto& row : kQuoltParameters) kernel->setParameter(row.address, row.defaultValue);
    return kernel;
}

// A stereo (or n-channel) list over vectors of its own; `detach()` leaves null data
// pointers, as a host that wants in-place rendering does.
struct StereoBuffers {
    explicit StereoBuffers(unsigned frames, unsigned channels = 2)
        : samples(channels, std::vector<float>(frames, 0.0f)), storage(new std::max_align_t[8]) {
        list()->mNumberBuffers = channels;
        for (unsigned c = 0; c < channels; ++c)
            list()->mBuffers[c] = AudioBuffer{1, static_cast<UInt32>(frames * sizeof(float)), samples[c].data()};
    }
    AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(storage.get()); }
    void detach() {
        for (UInt32 c = 0; c < list()->mNumberBuffers; ++c) list()->mBuffers[c].mData = nullptr;
    }
    float* channel(unsigned c) { return static_cast<float*>(list()->mBuffers[c].mData); }
    void fillNoise(std::mt19937& rng, float level = 1.0f) {
        std::uniform_real_distribution<float> d(-level, level);
        for (auto& ch : samples)
            for (float& x : ch) x = d(rng);
    }

    std::vector<std::vector<float>> samples;
    std::unique_ptr<std::max_align_t[]> storage;
};

// Events linked in the order they are added.
struct EventList {
    std::vector<std::unique_ptr<AURenderEvent>> events;

    AURenderEvent& add(AUEventSampleTime time, AURenderEventType type) {
        auto e = std::make_unique<AURenderEvent>();
        *e = AURenderEvent{};
        e->head.eventSampleTime = time;
        e->head.eventType = type;
        if (!events.empty()) events.back()->head.next = e.get();
        events.push_back(std::move(e));
        return *events.back();
    }
    void parameter(AUEventSampleTime time, AUParameterAddress address, AUValue value,
                   AURenderEventType type = AURenderEventParameter) {
        AURenderEvent& e = add(time, type);
        e.parameter.parameterAddress = address;
        e.parameter.value = value;
    }
    void midi(AUEventSampleTime time, uint8_t status, AURenderEventType type = AURenderEventMIDI) {
        AURenderEvent& e = add(time, type);
        e.MIDI.length = 3;
        e.MIDI.data[0] = status;
        e.MIDI.data[1] = 60;
        e.MIDI.data[2] = 100;
    }
    const AURenderEvent* head() const { return events.empty() ? nullptr : events.front().get(); }
};
