#include "foundation/PlatformLibrary.h"

#include <dlfcn.h>

#include <type_traits>

#include "foundation/ExitGuard.h"

// A library may be asked for during exit, after the static destructors have run.
static_assert(std::is_trivially_destructible_v<PlatformLibrary>);

PlatformLibraryOpening PlatformLibraryOpen(const std::string& fileName) {
    ExitHold hold("the open of " + fileName);
    if (!hold.admitted()) return PlatformLibraryOpening::refused;
    Dl_info info{};
    std::string path = fileName;
    if (dladdr(reinterpret_cast<void*>(&PlatformLibraryOpen), &info) && info.dli_fname) {
        const std::string self = info.dli_fname;
        const auto slash = self.rfind('/');
        if (slash != std::string::npos) path = self.substr(0, slash + 1) + fileName;
    }
    // Never closed: the library's registrations point into it.
    if (!dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL)) return PlatformLibraryOpening::missing;
    // In front of the destructors of what the library made as it loaded.
    ExitGuardWatch();
    return PlatformLibraryOpening::opened;
}

bool PlatformLibrary::load() {
    std::lock_guard lock(mutex_);
    if (state_ == State::untried) {
        switch (PlatformLibraryOpen(fileName_)) {
        case PlatformLibraryOpening::opened: state_ = State::loaded; break;
        case PlatformLibraryOpening::missing: state_ = State::missing; break;
        case PlatformLibraryOpening::refused: break;
        }
    }
    return state_ == State::loaded;
}
