#pragma once
// The platform's optional shared libraries (media, network, drawing) live beside the core
// library. A process that has not linked one loads it the first time it needs its
// services; the library registers them as it loads.

#include <atomic>
#include <mutex>
#include <string>

// How an open went. Refused: the process is exiting (foundation/ExitGuard.h), which says
// nothing about the library.
enum class PlatformLibraryOpening { opened, missing, refused };

// Loads `fileName` from the core library's folder for the life of the process (its
// registrations point into it), under the exit guard: exit waits for an open that has
// begun, and one asked for once exit has begun is refused.                          [any]
PlatformLibraryOpening PlatformLibraryOpen(const std::string& fileName);

// One optional library, tried once: the first `load()` opens it, later calls answer what
// that attempt gave. An attempt refused at exit is no answer about the library and is not
// kept: a later call tries again (and is refused, as exit goes on). Constant-initialized
// and never destroyed, so it may live at namespace scope and be asked for during exit.
// [any]
class PlatformLibrary {
public:
    explicit constexpr PlatformLibrary(const char* fileName) : fileName_(fileName) {}

    // True once the library is in the process (already linked, or loaded now); false
    // while it is missing, and once exit has begun unless an earlier call found it.
    bool load();

private:
    enum class State : unsigned char { untried, loaded, missing };
    const char* fileName_;
    std::mutex mutex_;  // held while the one attempt runs
    State state_ = State::untried;
};

// The function a library registers in `registered` as it loads. When none is there yet,
// `load()` brings the library in and it is read again; null while the library is missing
// (or refused at exit).                                                              [any]
template <class Function, class Load>
Function PlatformLibraryFind(const std::atomic<Function>& registered, Load&& load) {
    if (Function found = registered.load()) return found;
    load();
    return registered.load();
}
