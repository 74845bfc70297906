// A plug-in that loads slowly, for tests: preloaded into a process (LD_PRELOAD, see
// support/SlowLoad.h), this library holds the app's first dlopen of its plug-in's library
// before it hands it on to the C library's, as a loaded machine or a slow disk would.
// QBP_SLOW_LOAD says how long: a number of seconds, "hold" for as long as the process
// lives, or "until:PATH" until a file is at PATH. QBP_SLOW_LOAD_LOG, when set, names a file that gets the line "held"
// as the hold begins and "loaded" once the C library's dlopen has returned. Every other dlopen, and every program but
// the app, passes through at once: the whole test suite may run with it preloaded and only the app's plug-in comes
// late.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr const char* kApp = "Quolt_Brin_Phaser";
constexpr const char* kPlugInLibrary = "libQuolt_Brin_Phaser_Extension.so";

const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool isTheApp() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return false;
    path[length] = '\0';
    return std::strcmp(baseName(path), kApp) == 0;
}

void note(const char* line) {
    const char* log = std::getenv("QBP_SLOW_LOAD_LOG");
    if (!log) return;
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::size_t length = std::strlen(line);
    if (::write(fd, line, length) != ssize_t(length)) {
    }
    ::close(fd);
}

void sleepFor(double seconds) {
    timespec left{time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Whether this dlopen is the one to hold: the first of the plug-in's library in the app.
bool shouldHold(const char* file) {
    static std::atomic<bool> taken{false};
    if (!file || std::strcmp(baseName(file), kPlugInLibrary) != 0 || !std::getenv("QBP_SLOW_LOAD")) return false;
    return isTheApp() && !taken.exchange(true);
}

void hold() {
    const char* how = std::getenv("QBP_SLOW_LOAD");
    constexpr const char kUntil[] = "until:";
    note("held\n");
    if (std::strcmp(how, "hold") == 0)
        for (;;) ::pause();
    if (std::strncmp(how, kUntil, sizeof kUntil - 1) == 0) {
        while (::access(how + sizeof kUntil - 1, F_OK) != 0) sleepFor(0.05);
        return;
    }
    sleepFor(std::atof(how));
}

}  // namespace

extern "C" void* dlopen(const char* file, int mode) {
    using DlopenFunction = void* (*)(const char*, int);
    static const auto real = reinterpret_cast<DlopenFunction>(::dlsym(RTLD_NEXT, "dlopen"));
    const bool held = shouldHold(file);
    if (held) hold();
    void* handle = real(file, mode);
    if (held) note("loaded\n");
    return handle;
}
