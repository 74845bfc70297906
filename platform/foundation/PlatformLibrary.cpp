#include "foundation/PlatformLibrary.h"

#include <dlfcn.h>

bool PlatformLibraryOpen(const std::string& fileName) {
    Dl_info info{};
    std::string path = fileName;
    if (dladdr(reinterpret_cast<void*>(&PlatformLibraryOpen), &info) && info.dli_fname) {
        const std::string self = info.dli_fname;
        const auto slash = self.rfind('/');
        if (slash != std::string::npos) path = self.substr(0, slash + 1) + fileName;
    }
    // Never closed: the library's registrations point into it.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr;
}
