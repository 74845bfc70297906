#pragma once
// What the audio unit's render block hands to the main thread: fixed-size records in a
// preallocated single-producer single-consumer ring. The render thread writes records and
// raises a main-queue signal; the main thread reads them in order, builds any text there
// and acts on them. Neither side locks or allocates; a record that finds the ring full is
// dropped and counted, and the count is reported once by the reader.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "audiotoolbox/AudioTypes.h"

class AUMIDIEventEx;

struct RenderReport {
    enum class Kind : uint8_t {
        trace,           // one "traceEvent() : ..." line for `midi`, bus `number`, `instance`
        busWarning,      // a render call for bus `number`
        midiInput,       // `midi` for the controller mapping
        tooLong,         // a MIDI event of `number` bytes not forwarded
        midiOutFailed,   // the host's MIDI-output block refused an event
        monitor,         // `record` (a pooled event record) for the MIDI monitor
        parameter,       // `value` for the parameter at `address`
        kernelError,     // the kernel's render failed with `number`
        limiterError,    // the wrapped unit's render failed with `number`
    };
    Kind kind = Kind::trace;
    AUMIDIEvent midi{};
    AUMIDIEventEx* record = nullptr;
    AUParameterAddress address = 0;
    AUValue value = 0;
    int64_t number = 0;
    int64_t instance = 0;
};

// The header of a MIDI render event and nothing past it: a host allocates a MIDI event
// at the MIDI event's own size, shorter than the render-event union.
inline AUMIDIEvent midiHeaderOf(const AURenderEvent& event) {
    AUMIDIEvent header;
    __builtin_memcpy(&header, &event, sizeof header);
    return header;
}

template <class Record, std::size_t Capacity>
class SingleProducerRing {
    static_assert((Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
    static constexpr std::size_t capacity = Capacity;

    // False, and the record counted as dropped, when the ring is full.           [producer]
    bool push(const Record& record) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= Capacity) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        slots_[head & (Capacity - 1)] = record;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    // True while a push would find room.                                         [producer]
    bool hasRoom() const {
        return head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire) < Capacity;
    }
    // Calls `f` for each record written before the call, oldest first; a record's slot is
    // released only after `f` returns. Returns the number read.                  [consumer]
    template <class F>
    std::size_t consume(F&& f) {
        const std::size_t head = head_.load(std::memory_order_acquire);
        std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t count = head - tail;
        for (; tail != head; ++tail) {
            f(slots_[tail & (Capacity - 1)]);
            tail_.store(tail + 1, std::memory_order_release);
        }
        return count;
    }
    // The records dropped since the last call.                                   [any]
    uint64_t takeDropped() { return dropped_.exchange(0, std::memory_order_relaxed); }

private:
    std::array<Record, Capacity> slots_{};
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
    std::atomic<uint64_t> dropped_{0};
};

// As many records as the render block's event pool holds, so a pooled record in the ring
// is never handed out again before the main thread has read it.
using RenderReportRing = SingleProducerRing<RenderReport, 512>;
