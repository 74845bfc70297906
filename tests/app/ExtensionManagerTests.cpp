// The extension manager in a host that ends at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

TEST(ExtensionManager, AHostThatQuitsJustAfterStartingTheSearchExitsCleanly) {
    // The search, and the load after it, may be anywhere when exit begins.
    setenv("AU_COMPONENT_PATH", QBP_PLUGINS_FOLDER, 1);
    constexpr int kRuns = 200;
    const char* const kQuitAfterMilliseconds[] = {"0", "1", "5"};
    TempFolder folder;
    const std::string failures = failedExits(
        kRuns,
        [&](int run) {
            return std::vector<std::string>{QBP_QUIT_WHILE_SEARCHING, kQuitAfterMilliseconds[run % 3]};
        },
        folder.path());
    EXPECT_EQ(failures, "");
}
