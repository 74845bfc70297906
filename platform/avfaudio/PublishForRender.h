#pragma once
// The one way a host thread hands a structure to the render thread: publish it through an
// atomic pointer, wait until no render cycle can still read the one before, then free
// that one. The render thread makes a cycle counter odd while it reads, so the wait is
// short (a cycle's length) and only ever on the publishing thread.
//
//     publishForRender(published_, schedule_, std::move(next), renderCycle_);  // host thread
//     const Schedule* s = published_.load();                                  // render thread

#include <atomic>
#include <cstdint>
#include <memory>

// Host threads publish what a render thread reads through an atomic pointer, and the
// render thread makes a counter odd while it reads. Returns once the cycle running at
// the call, if any, has ended: what was published before is then no longer in use.
//                                                                     [any]
void waitOutRenderCycle(const std::atomic<uint64_t>& cycle);

// Publishes `next` to the render thread in place of `current`, which is freed once no
// render cycle can still be reading it.                               [any]
template <class T>
void publishForRender(std::atomic<T*>& published, std::unique_ptr<T>& current, std::unique_ptr<T> next,
                      const std::atomic<uint64_t>& cycle) {
    published.store(next.get());
    waitOutRenderCycle(cycle);
    current = std::move(next);
}
