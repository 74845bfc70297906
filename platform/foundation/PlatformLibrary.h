#pragma once
// The platform's optional shared libraries (media, network, drawing) live beside the core library.
// A process that has not linked one loads it the first time it needs its services; the
// library registers them as it loads.

#include <atomic>
#include <mutex>
#include <string>

// Loads `fileName` from the core library's folder for the life of the process: its
// registrations point into it. False when it cannot be loaded.                [any]
bool PlatformLibraryOpen(const std::string& fileName);

// One optional library, tried once: the first `load()` opens it, later calls answer
// what that one attempt gave. Constant-initialized, so it may live at namespace scope.
// [any]
class PlatformLibrary {
public:
    explicit constexpr PlatformLibrary(const char* fileName) : fileName_(fileName) {}

    // True once the library is in the process (already linked, or loaded now).
    bool load() {
        std::call_once(once_, [this] { loaded_ = PlatformLibraryOpen(fileName_); });
        return loaded_;
    }

private:
    const char* fileName_;
    std::once_flag once_;
    bool loaded_ = false;
};

// The function a library registers in `registered` as it loads. When none is there yet,
// `load()` brings the library in and it is read again; null while the library is missing.
// [any]
template <class Function, class Load>
Function PlatformLibraryFind(const std::atomic<Function>& registered, Load&& load) {
    if (Function found = registered.load()) return found;
    load();
    return registered.load();
}
