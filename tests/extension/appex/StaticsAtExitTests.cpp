#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "support/TextLines.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Children under ThreadSanitizer are slow.
#if defined(__SANITIZE_THREAD__)
constexpr int kUnitRuns = 40;
constexpr int kRunsPerObject = 8;
#else
constexpr int kUnitRuns = 200;
constexpr int kRunsPerObject = 40;
#endif

// Runs `runs` children as the exit tests do: how those that failed ended, then each
// sanitizer report line of any log (a child that exits 0 may have begun one as its exit
// ended it), or "" when there is nothing.
std::string failedOrReported(int runs, const std::function<std::vector<std::string>(int run)>& argsOf) {
    TempFolder folder;
    std::string failures = failedExits(runs, argsOf, folder.path());
    for (const auto& log : std::filesystem::directory_iterator(folder.path()))
        for (const auto& line : splitLines(readFile(log.path())))
            if (line.find("Sanitizer") != std::string::npos || line.find("runtime error") != std::string::npos)
                failures += log.path().filename().string() + ": " + line + "\n";
    return failures;
}

TEST(ExitWhileOtherThreadsUseTheStatics, AThreadDroppingItsUnitsOfThePlugIn) {
    // Each child drops 200 units on one thread as another's exit begins its steps: the
    // main thread exits in even runs, a second thread in odd ones. The plug-in's object
    // list goes on taking the units off while the statics end (when the statics ended
    // the list itself, every child failed with a heap fault).
    setenv("AU_COMPONENT_PATH", QBP_PLUGINS_FOLDER, 1);
    EXPECT_EQ(
        failedOrReported(kUnitRuns,
                         [](int run) {
                             return std::vector<std::string>{QBP_EXIT_AS_UNITS_DROP, run % 2 == 0 ? "main" : "another"};
                         }),
        "");
}

TEST(ExitWhileOtherThreadsUseTheStatics, AThreadUsingASharedObjectOfThePlatform) {
#if defined(__SANITIZE_THREAD__)
    // FluidSynth loads a sound font on OpenMP's threads, whose own synchronisation
    // ThreadSanitizer cannot see: one thread, so that what it reports is ours.
    setenv("OMP_NUM_THREADS", "1", 1);
#endif
    // A second thread keeps using the object as the main thread exits.
    for (const char* object :
         {"process-info", "user-defaults", "url-session", "audio-session", "engines", "synthesizers"}) {
        SCOPED_TRACE(object);
        EXPECT_EQ(failedOrReported(kRunsPerObject,
                                   [object](int) {
                                       return std::vector<std::string>{QBP_EXIT_AS_SHARED_OBJECTS_ARE_USED, object};
                                   }),
                  "");
    }
}

}  // namespace
