#pragma once
// Counts the allocations the calling thread makes while a `ThreadAllocationCounter`
// lives, to show that render work allocates nothing. Replaces the global operator new
// and delete: include it in exactly one source file of a test program.

#include "support/CountingAllocator.h"

class ThreadAllocationCounter {
public:
    ThreadAllocationCounter() { counted_allocation::threadCounter = &count_; }
    ~ThreadAllocationCounter() { counted_allocation::threadCounter = nullptr; }
    ThreadAllocationCounter(const ThreadAllocationCounter&) = delete;
    ThreadAllocationCounter& operator=(const ThreadAllocationCounter&) = delete;
    long count() const { return count_; }

private:
    long count_ = 0;
};
