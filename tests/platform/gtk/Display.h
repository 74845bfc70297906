#pragma once
// The display of the window tests: open when DISPLAY names one (test.sh runs the tests
// under xvfb-run).

#include <gtk/gtk.h>

#include <cstdlib>

inline bool displayOpen() {
    // Settings stay in memory: nothing is written to the user's configuration.
    static bool open = std::getenv("DISPLAY") && setenv("GSETTINGS_BACKEND", "memory", 1) == 0 &&
                       gtk_init_check(nullptr, nullptr);
    return open;
}

#define REQUIRE_DISPLAY() \
    if (!displayOpen()) GTEST_SKIP() << "no display: window tests need DISPLAY (test.sh runs them under xvfb-run)"
