// The counting allocation functions of RenderCounters.h, for programs that only ask how
// many allocations a call made.
#include "support/AllocationCounter.h"

#include "support/RenderCounters.h"

void startCountingAllocations() { render_counters::start(); }

long stopCountingAllocations() {
    render_counters::stop();
    return render_counters::allocations.exchange(0);
}
