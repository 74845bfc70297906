#pragma once
// A preallocated single-producer single-consumer ring of fixed-size records: one thread
// pushes ([producer]), one other thread consumes ([consumer]). Neither side locks or
// allocates; a record that finds the ring full is dropped and counted.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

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
    // True when no record waits to be read.                                     [consumer]
    bool empty() const { return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_relaxed); }
    // The records dropped since the last call.                                   [any]
    uint64_t takeDropped() { return dropped_.exchange(0, std::memory_order_relaxed); }

private:
    std::array<Record, Capacity> slots_{};
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
    std::atomic<uint64_t> dropped_{0};
};
