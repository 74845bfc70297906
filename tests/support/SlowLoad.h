#pragma once
// The app's load of its plug-in held, for tests (support/SlowLoad.cpp): the environment
// entries that preload the library into the app run as a child. A test program that uses
// it is given the library's path as QBP_SLOW_LOAD_LIBRARY.

#include <filesystem>
#include <string>
#include <vector>

#include "support/Preload.h"

namespace SlowLoad {

// Holds the app's first dlopen of its plug-in `how` long: a number of seconds, or "hold"
// for as long as the app lives. `log` gets "held" as the hold begins and "loaded" once the
// library is open.
inline std::vector<std::string> childEnvironment(const std::string& how, const std::filesystem::path& log) {
    return {preloadEntry(QBP_SLOW_LOAD_LIBRARY), "QBP_SLOW_LOAD=" + how, "QBP_SLOW_LOAD_LOG=" + log.string()};
}

}  // namespace SlowLoad
