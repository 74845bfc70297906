#pragma once
// Parameter writes made outside the render thread, every one kept in the order made,
// until the render thread takes them at the start of its next piece.
//
// Writers append under the log's mutex, so writes from one thread stay in that thread's
// order and no write is lost or merged with another. The render thread only tries the
// lock and never waits: while a writer holds it, the writes wait for the next piece. It
// takes the whole log by swapping it with an empty list of its own, whose memory the
// writers then reuse, so it neither allocates nor frees. The log has no fixed bound: it
// holds the writes since the last piece — every write while nothing renders — and the
// writers' side grows it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct ParameterWrite {
    uint32_t address = 0;
    float value = 0;
};

class ParameterWriteLog {
public:
    explicit ParameterWriteLog(std::size_t reserved) { writes_.reserve(reserved); }

    //                                                                             [writer]
    void add(ParameterWrite write) {
        std::lock_guard lock(mutex_);
        writes_.push_back(write);
        waiting_.store(true, std::memory_order_release);
    }

    // True while writes wait to be taken.                                        [render]
    bool waiting() const { return waiting_.load(std::memory_order_acquire); }

    // Swaps the waiting writes, oldest first, into `taken` (which must be empty) and
    // gives the log the memory of `taken`; false, taking nothing, when a writer holds
    // the lock.                                                                  [render]
    bool take(std::vector<ParameterWrite>& taken) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        writes_.swap(taken);
        waiting_.store(false, std::memory_order_relaxed);
        return true;
    }

    // Holds the lock as a writer does, for tests.
    [[nodiscard]] std::unique_lock<std::mutex> holdAsAWriter() { return std::unique_lock(mutex_); }

private:
    std::mutex mutex_;
    std::vector<ParameterWrite> writes_;
    std::atomic<bool> waiting_{false};
};
