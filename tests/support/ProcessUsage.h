#pragma once
// What the test process holds right now, read from /proc: for tests that check that
// repeating something does not make the process grow.
//
// Under AddressSanitizer freed memory waits in a quarantine before it is reused; a
// program that measures its resident size sets `quarantine_size_mb=0` in its
// `__asan_default_options`.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <system_error>

// The process's resident size in bytes.
inline long residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// The number of the process's threads.
inline long liveThreads() {
    std::error_code ec;
    const std::filesystem::directory_iterator tasks("/proc/self/task", ec);
    return ec ? 0 : long(std::distance(begin(tasks), end(tasks)));
}
