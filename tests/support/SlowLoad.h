#pragma once
// The app's load of its plug-in held, for tests (support/SlowLoad.cpp): the environment
// entries that preload the library into the app run as a child. A test program that uses
// it is given the library's path as QBP_SLOW_LOAD_LIBRARY.
//
// The whole suite runs with the load held too, as on a machine far slower than this one:
// that finds the tests that assume when the plug-in's load ends. From a build folder with
// tests (a Release one here; for a sanitizer build put its runtime first in LD_PRELOAD,
// e.g. "$(gcc -print-file-name=libasan.so) $PWD/tests_support/libqbp_slowload.so"):
//
//   export LD_PRELOAD=$PWD/tests_support/libqbp_slowload.so QBP_SLOW_LOAD=45
//   xvfb-run -a ctest -j16 --schedule-random --timeout 600
//
// Only the app's first load of its plug-in waits, every other program and library passes at
// once; a test that holds the load itself puts its own entries in place of these. Hunt at a
// few holds (20 s, 45 s), with a second build or a clean clone's ./test.sh running beside,
// and with fs.protected_symlinks and fs.protected_regular at 1 or more, as Debian ships them,
// so that no row of the tests of unusable names is left out.

#include <filesystem>
#include <string>
#include <vector>

#include "support/Preload.h"

namespace SlowLoad {

// Holds the app's first dlopen of its plug-in `how` long: a number of seconds, "hold" for
// as long as the app lives, or `until(file)` until the test puts a file there. `log` gets
// "held" as the hold begins and "loaded" once the library is open.
inline std::vector<std::string> childEnvironment(const std::string& how, const std::filesystem::path& log) {
    return {preloadEntry(QBP_SLOW_LOAD_LIBRARY), "QBP_SLOW_LOAD=" + how, "QBP_SLOW_LOAD_LOG=" + log.string()};
}

inline std::string until(const std::filesystem::path& file) { return "until:" + file.string(); }

}  // namespace SlowLoad
