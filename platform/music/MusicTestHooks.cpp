/*
 * Keeps a per-call table of armed failures. MusicTestFailNextCalls sets a status and count for one
 * call, and takeArmedFailure uses one up and returns its status. failuresArmed mirrors whether any
 * count is left, so it can be read without the lock.
 */
#include "music/MusicTestHooks.h"

#include <array>
#include <mutex>

#include "music/MusicModel.h"

namespace music {

std::atomic<bool> failuresArmed{false};

namespace {

struct Failure {
    OSStatus status = noErr;
    int count = 0;
};

std::mutex failureLock;
std::array<Failure, static_cast<std::size_t>(MusicCall::Count)> failures;  // under failureLock

using Lock = std::lock_guard<std::mutex>;

Failure& failureOf(MusicCall call) { return failures[static_cast<std::size_t>(call)]; }

// Raises or lowers the armed flag to match the table; under failureLock.
void updateArmed() {
    bool any = false;
    for (const auto& failure : failures) any = any || failure.count > 0;
    failuresArmed.store(any, std::memory_order_relaxed);
}

}  // namespace

OSStatus takeArmedFailure(MusicCall call) {
    Lock lock(failureLock);
    Failure& failure = failureOf(call);
    // An unarmed call returns noErr and changes nothing.
    if (failure.count <= 0) return noErr;
    OSStatus status = failure.status;
    // The last use clears the entry and may lower the armed flag.
    if (--failure.count == 0) {
        failure = {};
        updateArmed();
    }
    return status;
}

}  // namespace music

void MusicTestFailNextCalls(MusicCall call, OSStatus status, int count) {
    // Values outside the enumeration are ignored.
    if (call < MusicCall{} || call >= MusicCall::Count) return;
    music::Lock lock(music::failureLock);
    // A status of 0 or a count of 0 or less disarms the call.
    music::failureOf(call) = status == noErr || count <= 0 ? music::Failure{} : music::Failure{status, count};
    music::updateArmed();
}

void MusicTestClearFailures() {
    music::Lock lock(music::failureLock);
    music::failures.fill({});
    music::updateArmed();
}
