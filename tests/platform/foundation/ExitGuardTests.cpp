#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/CommandOutput.h"
#include "support/TempFolder.h"

#include <dlfcn.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each case runs in a child of its own (exiting/ExitGuardHost.cpp), which says what every
// hold it asked for was answered and what the steps of its exit found.
TEST(ExitGuard, AdmitsHoldsAsItsRulesSayAndWaitsForThoseUnderWay) {
    const std::string kBoundPassed = "ExitGuard: ERROR: exit stopped waiting after 10 s for a completion's work.\n";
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
         kBoundPassed + "after the wait\n",
         kBoundPassed},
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
