/*
 * Gives process facts through one process-lifetime ProcessInfo object: the short invocation name,
 * the pid, and unique strings. Each unique string joins 16 random bytes, shaped like a version-4
 * UUID, with the pid and a per-process counter.
 */
#include "foundation/ProcessInfo.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>

std::shared_ptr<ProcessInfo> ProcessInfo::processInfo() {
    // Lives for the process: another thread may still ask while the statics end.
    static const auto* info = new std::shared_ptr<ProcessInfo>(std::make_shared<ProcessInfo>());
    return *info;
}

std::string ProcessInfo::processName() const { return program_invocation_short_name; }

int ProcessInfo::processIdentifier() const { return int(::getpid()); }

std::string ProcessInfo::globallyUniqueString() const {
    static std::atomic<uint64_t> counter{0};
    uint8_t b[16];
    // A failed or short getrandom read falls back to std::random_device for all 16 bytes.
    if (::getrandom(b, sizeof b, 0) != ssize_t(sizeof b)) {
        std::random_device device;
        for (auto& byte : b) byte = uint8_t(device());
    }
    b[6] = uint8_t((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = uint8_t((b[8] & 0x3F) | 0x80);  // variant 1
    char text[96];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X-%d-%016llX",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15],
                  processIdentifier(), static_cast<unsigned long long>(++counter));
    return text;
}
