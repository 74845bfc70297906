#pragma once
// Counts the allocations a test program makes while counting is on, to show that a
// real-time call allocates nothing. Linking the `qbp_allocationcounter` object library
// replaces the program's global operator new and delete with counting ones over malloc.

// Starts counting from zero.
void startCountingAllocations();
// Stops counting and returns the number of allocations seen since the start.
long stopCountingAllocations();
