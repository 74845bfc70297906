#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Children under ThreadSanitizer are slow.
#if defined(__SANITIZE_THREAD__)
constexpr int kRuns = 40;
#else
constexpr int kRuns = 200;
#endif

TEST(UnitsDroppedAtExit, AProcessThatExitsWhileAThreadDropsItsUnitsEndsCleanly) {
    // Each child drops 2,000 units of the plug-in on one thread as another calls exit: the
    // main thread in even runs, a second thread in odd ones. The statics of the plug-in
    // and of the platform end meanwhile; no child may abort or report a race.
    setenv("AU_COMPONENT_PATH", QBP_PLUGINS_FOLDER, 1);
    TempFolder folder;
    EXPECT_EQ(failedChildren(
                  kRuns, 8,
                  [](int run) {
                      return std::vector<std::string>{QBP_EXIT_AS_UNITS_DROP, run % 2 == 0 ? "main" : "another"};
                  },
                  folder.path()),
              "");
}

}  // namespace
