#pragma once
// Parameter writes made outside the render thread, kept in the order made until the render
// thread takes them.
//
// Writers add under the log's mutex, so writes from one thread stay in that thread's order.
// The render thread only tries the lock and never waits: while a writer holds it, the
// writes wait for its next try. The log keeps at most `bound` writes one by one, in memory
// made with it. A writer that finds it full folds them into one `Fold` by the same write
// rule: the state they leave, from the state the render thread published at its last take
// (or from the fold before), and what they touched. So however long nothing renders, the
// log's memory and the render thread's work for it stay bounded, and no write's effect is
// lost. The render thread applies the fold and then the writes after it while it holds the
// lock, and publishes the state they leave before letting go, so the next fold starts
// where the render thread stands.
//
// `Fold` has `State`, the published state; `start(const State&)`, which begins a fold
// there; and `add(ParameterWrite)`.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

struct ParameterWrite {
    uint32_t address = 0;
    float value = 0;
};

template <class Fold>
class ParameterWriteLog {
public:
    using State = typename Fold::State;
    static constexpr std::size_t kBound = 256;

    // What the render thread has taken in all: writes one by one, and folds.
    struct Taken {
        uint64_t writes = 0;
        uint64_t folds = 0;
    };

    explicit ParameterWriteLog(std::size_t bound = kBound) { setBound(bound); }

    // Keeps `write` after the writes before it, folding them first when the log is full.
    // It may wait for the lock.                                              [not render]
    void add(ParameterWrite write) {
        std::lock_guard lock(mutex_);
        if (count_ == bound_) {
            if (!folded_) fold_.start(published_);
            for (std::size_t i = 0; i < count_; ++i) fold_.add(writes_[i]);
            folded_ = true;
            count_ = 0;
        }
        writes_[count_++] = write;
        waiting_.store(true, std::memory_order_release);
    }

    // True while writes wait to be taken.                                        [render]
    bool waiting() const { return waiting_.load(std::memory_order_acquire); }

    // Calls `apply(fold, writes, published)` under the lock, with the fold (null when there
    // is none), the writes after it, oldest first, and the state to publish for the next
    // fold; then empties the log. False, calling nothing, when a writer holds the lock.
    //                                                                            [render]
    template <class Apply>
    bool take(Apply&& apply) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        apply(folded_ ? &fold_ : nullptr, std::span<const ParameterWrite>(writes_.get(), count_), published_);
        taken_.writes += count_;
        taken_.folds += folded_ ? 1 : 0;
        count_ = 0;
        folded_ = false;
        waiting_.store(false, std::memory_order_relaxed);
        return true;
    }

private:
    // Tests reach the three below.
    friend struct ParameterWriteLogTestAccess;

    // The writes kept one by one before they fold, at least 1. Only while the log is
    // empty and no other thread uses it.                                          [main]
    void setBound(std::size_t bound) {
        bound_ = std::max<std::size_t>(bound, 1);
        writes_ = std::make_unique<ParameterWrite[]>(bound_);
    }
    // Read on the render thread, or while it does not run.
    const Taken& taken() const { return taken_; }
    // Holds the lock as a writer does.
    [[nodiscard]] std::unique_lock<std::mutex> holdAsAWriter() { return std::unique_lock(mutex_); }

    std::mutex mutex_;
    std::unique_ptr<ParameterWrite[]> writes_;
    std::size_t bound_ = 0;
    std::size_t count_ = 0;
    Fold fold_;
    bool folded_ = false;
    State published_{};
    Taken taken_;
    std::atomic<bool> waiting_{false};
};
