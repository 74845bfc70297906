#pragma once
// The run mechanics that the animator stack, chain and sequencer share.
//
// `start()` schedules one repeating timer of `interval` seconds on the main run loop
// (first tick one interval later); its closure holds the collection, so a running
// collection stays alive until `stop()`. A second `start()` replaces the running timer.
// A run always ends the same way: `onFinished`, then `stop()`; a `stop()` from outside
// ends it without `onFinished`. Items are held strongly and compared by identity.
//
// Callbacks run synchronously inside the tick on the main thread and may change the
// collection: a tick works on the list as it stood when the tick began, and ends at once
// when a callback has stopped the collection.                                     [main]

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/Animator.h"
#include "common/RepeatingTick.h"

using AnimatorPtr = std::shared_ptr<Animator>;
using AnimatorList = std::vector<AnimatorPtr>;

template <class Self>
class AnimatorCollection : public std::enable_shared_from_this<Self> {
public:
    using ItemCallback = std::function<void(Self& collection, const AnimatorPtr& item)>;
    using Callback = std::function<void(Self& collection)>;

    virtual ~AnimatorCollection() = default;

    virtual void start() {
        tick_.start(double(interval),
                    [self = this->shared_from_this()] { static_cast<AnimatorCollection&>(*self).fire(); });
    }
    virtual void stop() = 0;
    // One tick; may be called by hand instead of `start()`.
    virtual void animate() = 0;
    bool isRunning() const { return tick_.isRunning(); }

    // Seconds between ticks; a new value takes effect at the next `start()`.
    float interval = 0.005f;
    // Before an item is stepped (a chain in asynchronous mode: started).
    ItemCallback onAnimation;
    // Once, when a run ends.
    Callback onFinished;

protected:
    AnimatorCollection() = default;

    // One firing of the timer.
    virtual void fire() { animate(); }

    // The end of a run: `onFinished`, then `stop()`.
    void finishRun() {
        if (auto callback = onFinished) callback(self());
        stop();
    }
    // Drops the timer; a tick under way sees the collection as stopped.
    void invalidateTimer() {
        tick_.invalidate();
        ++stops_;
    }
    // Changes with every stop, so a tick can tell that a callback stopped the collection.
    uint64_t stopCount() const { return stops_; }

    Self& self() { return static_cast<Self&>(*this); }
    // Keeps the collection alive through a tick whose callbacks drop their references.
    std::shared_ptr<Self> keepAlive() { return this->weak_from_this().lock(); }

    // Removes the first entry that is `item` itself; false when there is none.
    static bool removeFirst(AnimatorList& list, const AnimatorPtr& item) {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (*it == item) {
                list.erase(it);
                return true;
            }
        return false;
    }

private:
    RepeatingTick tick_;
    uint64_t stops_ = 0;
};
