#pragma once
// A one-way flag between the threads of a test host: raised once, waited for with
// `flag.wait(false)`.

#include <atomic>

inline void raiseFlag(std::atomic<bool>& flag) {
    flag.store(true);
    flag.notify_all();
}
