#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/CommandOutput.h"
#include "support/TempFolder.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each case runs in a child of its own (exiting/ExitGuardHost.cpp), which says what every
// hold it asked for was answered and what the steps of its exit found.
TEST(ExitGuard, AdmitsHoldsAsItsRulesSayAndWaitsForThoseUnderWay) {
    const auto boundPassed = [](const std::string& bound) {
        return "ExitGuard: ERROR: exit stopped waiting after " + bound + " for a completion's work.\n";
    };
    const struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string log;
        std::string errors = "";
    } cases[] = {
        {"asked before the main thread's exit(): waited for",
         {"held-before", "exit"},
         "asked before exit: admitted\nexit has begun\nafter the wait: the hold was dropped\n"},
        {"asked before the end of main: waited for",
         {"held-before", "return"},
         "asked before exit: admitted\nexit has begun\nafter the wait: the hold was dropped\n"},
        {"asked before another thread's exit(): waited for",
         {"held-before", "thread"},
         "asked before exit: admitted\nexit has begun\nafter the wait: the hold was dropped\n"},
        {"once exit has begun, within a hold of the same thread only",
         {"within"},
         "within a hold of this thread: admitted\non a thread without one: refused\nacross threads: refused\n"},
        {"once exit has begun, with none",
         {"none"},
         "on the exiting thread: refused\non a thread without one: refused\nacross threads: refused\n"},
        {"once the libraries end, none; the exiting thread's own hold is not waited for",
         {"libraries-end"},
         "asked before exit: admitted\nafter the wait, within the exiting thread's hold: admitted\n"
         "once the libraries end, within the exiting thread's hold: refused\n"},
        {"a hold across threads that the exiting thread carries is not waited for",
         {"carried"},
         "carried: admitted\nafter the wait\n"},
        {"a hold of a thread that waits for the exiting main thread is not waited for",
         {"waiting-for-main"},
         "after the wait\n"},
        {"a child of fork keeps the holds of the thread that forked, and only those",
         {"fork"},
         "child: after the wait, within the exiting thread's hold: admitted\nthe child ended with 127\n"
         "after the wait, within the exiting thread's hold: admitted\n"},
        {"a plug-in's statics end after the wait, whichever thread exits",
         {"library-static", "plug-in"},
         "held as exit began: the library's static alive\n"},
        {"a platform library's statics end after the wait, whichever thread exits",
         {"library-static", "platform-library"},
         "held as exit began: the library's static alive\n"},
        {"past its bound, the wait names the work it stopped waiting for",
         {"bound"},
         boundPassed("120 s") + "after the wait\n",
         boundPassed("120 s")},
        {"past a bound the program set, the wait names that bound",
         {"bound", "1000"},
         boundPassed("1 s") + "after the wait\n",
         boundPassed("1 s")},
        {"a bound of no whole seconds is named in milliseconds",
         {"bound", "250"},
         boundPassed("250 ms") + "after the wait\n",
         boundPassed("250 ms")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::vector<std::string> args{QBP_EXIT_GUARD_HOST};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildProcess child(args, folder.path() / "log", {}, folder.path() / "errors");
        EXPECT_EQ(child.wait(), 0) << child.ending();
        EXPECT_EQ(readFile(folder.path() / "log"), c.log);
        EXPECT_EQ(readFile(folder.path() / "errors"), c.errors);
    }
}

TEST(ExitGuard, TheExitTestsReportEveryChildWhoseExitMetTheBound) {
    // Each child's exit meets a bound of 200 ms one time in ten, at random, and exits 0
    // either way, as an exit that a fault in a race holds now and then would; one that meets
    // it leaves a file first, which stays should the child be run again. The runner of the
    // exit tests must report exactly those children. At least one of 60 meets the bound in
    // all but 0.9^60 (2 in 1000) of runs, so a runner that let one go (by its exit code,
    // or by running it again until it passed) fails this test in all but those.
    constexpr int kChildren = 60;
    TempFolder folder;
    const auto metFile = [&](int run) { return folder.path() / ("met" + std::to_string(run)); };
    const std::string report = failedExits(
        kChildren,
        [&](int run) {
            return std::vector<std::string>{QBP_EXIT_GUARD_HOST, "bound-at-times", "200", metFile(run).string()};
        },
        folder.path());
    // Each child reported is named on a line of its own, in the order of the runs.
    std::string met, reported;
    for (int run = 0; run < kChildren; ++run)
        if (std::filesystem::exists(metFile(run)))
            met += "run " + std::to_string(run) + " ended with exit 0 (" + kExitMetTheGuardsBound + ")\n";
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("run ")) reported += line.substr(0, line.find("): ...") + 1) + "\n";
    EXPECT_EQ(reported, met) << report;
}

// The functions a shared library exports, without their versions.
std::set<std::string> exportedFunctions(const std::string& library) {
    std::set<std::string> names;
    std::istringstream lines(commandOutput("nm -D --defined-only '" + library + "'"));
    std::string address, type, name;
    while (lines >> address >> type >> name)
        if (type == "T" || type == "W" || type == "i") names.insert(name.substr(0, name.find('@')));
    return names;
}

TEST(ExitGuard, NoPlatformLibraryDefinesAFunctionOfTheCLibrary) {
    // The guard waits on the roads into exit the C library offers; it replaces none of its
    // functions, which every library of the process would then reach in place of the C
    // library's own.
    if (!haveCommand("nm")) GTEST_SKIP() << "nm is not installed";
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&std::exit), &info), 0);
    const auto cLibrary = exportedFunctions(info.dli_fname);
    ASSERT_TRUE(cLibrary.count("exit")) << info.dli_fname;
    std::istringstream libraries(QBP_PLATFORM_LIBRARIES);
    for (std::string library; std::getline(libraries, library, ':');) {
        SCOPED_TRACE(library);
        const auto own = exportedFunctions(library);
        EXPECT_FALSE(own.empty());
        std::string both;
        for (const auto& name : own)
            if (cLibrary.count(name)) both += name + " ";
        EXPECT_EQ(both, "");
    }
}

}  // namespace
