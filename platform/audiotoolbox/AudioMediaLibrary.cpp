#include "audiotoolbox/AudioMediaLibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

bool AudioMediaLibraryLoad() {
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] {
        Dl_info info{};
        std::string path = QBP_MEDIA_LIBRARY;
        if (dladdr(reinterpret_cast<void*>(&AudioMediaLibraryLoad), &info) && info.dli_fname) {
            const std::string self = info.dli_fname;
            const auto slash = self.rfind('/');
            if (slash != std::string::npos) path = self.substr(0, slash + 1) + path;
        }
        // Kept for the life of the process: its registrations point into it.
        loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr;
    });
    return loaded;
}
