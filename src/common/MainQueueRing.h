#pragma once
// The road from a render thread to the main queue: records in a SingleProducerRing and a
// DispatchSignal. The render thread posts records, never locking or allocating; each run
// of the signal hands the reader the records posted so far, in order, and then the number
// that found the ring full since the run before (0 when none did).
//
// Lifetime: the ring is a member of its reader, an object held by a shared pointer, and
// the signal holds the reader weakly. A run locks the reader for its whole length, or
// finds it gone and does nothing; records still waiting when the reader ends go with it.
// A post touches the ring, so the render side stops posting before the reader ends: the
// poster holds the reader while it may post (the unit's render block holds the unit, the
// kernel its lines, the sequencer its mailbox, a recorder's caller the recorder).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/SingleProducerRing.h"
#include "dispatch/Dispatch.h"

template <class Record, std::size_t Capacity>
class MainQueueRing {
public:
    static constexpr std::size_t capacity = Capacity;

    // Has the main queue invoke `read` with the reader and each record, then `done` with
    // the reader and the number lost. Posts before this fill the ring and raise nothing. Once, before
    // a render thread posts, with `*this` a member of `*reader`.                  [any]
    template <class Reader, class Read, class Done>
    void open(const std::shared_ptr<Reader>& reader, Read read, Done done) {
        signal_ = std::make_unique<DispatchSignal>([this, weak = std::weak_ptr<Reader>(reader), read, done] {
            const auto held = weak.lock();
            if (!held) return;
            ring_.consume([&](const Record& record) { std::invoke(read, *held, record); });
            std::invoke(done, *held, ring_.takeDropped());
        });
    }
    bool isOpen() const { return signal_ != nullptr; }

    // False, and the record counted as lost, when the ring is full.             [render]
    bool post(const Record& record) {
        return post(record, [] {});
    }
    // As `post`; when the ring is full, `whenFull()` runs before the signal is raised, so
    // the run the raise brings finds what it did.                                [render]
    template <class WhenFull>
    bool post(const Record& record, WhenFull&& whenFull) {
        const bool kept = ring_.push(record);
        if (!kept) whenFull();
        if (signal_) signal_->raise();
        return kept;
    }
    // True while a post would find room.                                        [render]
    bool hasRoom() const { return ring_.hasRoom(); }

private:
    SingleProducerRing<Record, Capacity> ring_;
    std::unique_ptr<DispatchSignal> signal_;
};
