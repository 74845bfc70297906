#pragma once
// A disk that falls behind, for tests: every `pwrite` of the process passes through here
// (the library `qbp_slowdisk` defines it and hands it on to the C library's), where it can
// be made to wait. A test program links the library and steers it with the calls below; a
// child process gets it preloaded (`slowDiskEnvironment`) and steered by QBP_SLOW_DISK:
// "hold" keeps every pwrite waiting for as long as the process lives, a number of
// milliseconds makes each one take that long first. Without either, a pwrite goes through
// at once.

#include <chrono>
#include <string>
#include <vector>

namespace SlowDisk {

// From now on every pwrite waits until `release`.                                [any]
void hold();
// Lets every pwrite that waits, and those after, go through.                       [any]
void release();
// Each pwrite sleeps this long before it goes through (0: none).                    [any]
void delay(std::chrono::milliseconds time);
// How many pwrites wait at `hold` now.                                             [any]
int waiting();
// Waits until at least `count` pwrites wait at `hold`, at most `bound`; false if they did
// not.                                                                             [any]
bool awaitWaiting(int count, std::chrono::milliseconds bound);

// The environment entries that put this library into a child process (after a sanitizer
// runtime this process has, which must come first) with QBP_SLOW_DISK set to `how`.
std::vector<std::string> childEnvironment(const std::string& how);

}  // namespace SlowDisk
