#pragma once
// The environment entry that preloads a test library into a child process, after a
// sanitizer runtime this process has: that runtime must be the first library of the
// process.

#include <dlfcn.h>
#include <link.h>

#include <string>

inline std::string preloadEntry(const std::string& library) {
    std::string preload;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("libasan.so") != std::string::npos || name.find("libtsan.so") != std::string::npos)
                *static_cast<std::string*>(data) = name + " ";
            return 0;
        },
        &preload);
    return "LD_PRELOAD=" + preload + library;
}
