// One case of the exit guard's rules (foundation/ExitGuard.h) in a process of its own. It
// prints a line a step: how each hold it asks for was answered, and what a step of exit
// found. Registered before the guard's own, the steps registered here run after its wait.
//
//   exit_guard_host held-before exit|return|thread
//       a second thread holds as exit begins (by the main thread's exit(), the end of main,
//       or a third thread's exit()) and drops its hold once exit has begun; a step after the
//       wait says whether the hold was dropped by then.
//   exit_guard_host within
//       a second thread holds as the main thread exits; once exit has begun it asks within
//       its hold, a thread without one asks, and it asks across threads.
//   exit_guard_host none
//       a step of exit asks on the exiting thread, on another thread and across threads.
//   exit_guard_host libraries-end
//       the main thread exits within a hold of its own; a step after the wait and a step once
//       every library has ended ask within it.
//   exit_guard_host carried
//       a second thread carries a hold across threads and exits.
//   exit_guard_host waiting-for-main
//       a second thread holds and waits in a sync on the main queue as the main thread exits.
//   exit_guard_host fork
//       the main thread forks within a hold of its own while a second thread holds; the child
//       exits with 127.
//   exit_guard_host bound [<milliseconds>]
//       a second thread holds and waits in a sync on the main queue as a third thread exits:
//       the wait lasts its bound, the one given when there is one.
//   exit_guard_host bound-at-times <milliseconds> <file>
//       with the bound given, the same one time in ten at random, the file then made
//       first; else an exit that waits for nothing. Exits 0 either way, as an exit that a
//       fault in a race holds now and then would.
//   exit_guard_host library-static plug-in|platform-library
//       a library with a static of its own is opened, by the component registry as a
//       plug-in (the first load of its unit) or as a platform library; as a third thread
//       exits, a second thread's slow load (the unit's second) or held work reads the static
//       (exiting/LibraryWithAStatic.cpp).

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "audiotoolbox/AudioComponent.h"
#include "dispatch/Dispatch.h"
#include "foundation/ExitGuard.h"
#include "foundation/PlatformLibrary.h"
#include "support/Flag.h"

extern "C" void afterTheLibraries(void (*run)());

namespace {

std::atomic<bool> held{false};
std::atomic<bool> aboutToDrop{false};
std::atomic<bool> mayDrop{false};
bool inChild = false;

void say(const std::string& line) {
    std::printf("%s%s\n", inChild ? "child: " : "", line.c_str());
    std::fflush(stdout);
}

std::string answer(const ExitHold& hold) { return hold.admitted() ? "admitted" : "refused"; }

void untilExitBegins() {
    while (!ExitGuardExiting()) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// On a thread of its own, left running as the process exits.
template <class Work>
void onAnotherThread(Work work) {
    std::thread(work).detach();
}

[[noreturn]] void exitOnAnotherThread(int status) {
    std::thread([status] { std::exit(status); }).join();
    std::abort();  // not reached: the exit ends the process
}

// Asks within the exiting thread's hold, in a step of exit.
void askWithin(const char* when) {
    ExitHold part("a part of the main thread's work");
    say(std::string(when) + ", within the exiting thread's hold: " + answer(part));
}

// Asks on a thread without a hold, and across threads.
void askWithoutAHold() {
    std::thread([] {
        ExitHold other("another thread's work");
        say("on a thread without one: " + answer(other));
    }).join();
    ExitHold across(ExitHold::AcrossThreads{}, "work across threads");
    say("across threads: " + answer(across));
}

// Holds, and waits for the main thread to run something: it never does.
void holdWaitingForTheMainThread() {
    onAnotherThread([] {
        ExitHold hold("a completion's work");
        raiseFlag(held);
        DispatchQueue::main().sync([] {});
    });
    held.wait(false);
}

int heldBefore(const std::string& road) {
    std::atexit([] { say(std::string("after the wait: the hold was ") + (aboutToDrop ? "dropped" : "still held")); });
    onAnotherThread([] {
        {
            ExitHold hold("the test's work");
            say("asked before exit: " + answer(hold));
            raiseFlag(held);
            untilExitBegins();
            say("exit has begun");
            aboutToDrop = true;
        }
        mayDrop.wait(false);  // parked until the process ends
    });
    held.wait(false);
    if (road == "exit") std::exit(0);
    if (road == "return") return 0;
    exitOnAnotherThread(0);
}

// The library's second load runs on another thread as a third exits; the library says what
// it found.
int libraryStaticByTheRegistry() {
    ::setenv("AU_COMPONENT_PATH", QBP_LIBRARY_WITH_A_STATIC_BUNDLES, 1);
    const AudioComponentDescription description{fourCharCode("aumf"), fourCharCode("qSta"), fourCharCode("QBTs"), 0, 0};
    AudioComponent component = AudioComponentFindNext(nullptr, &description);
    if (!component) return 2;
    NSErrorPtr error;
    AudioComponentInstantiateUnit(component, 0, &error);  // opens the library
    onAnotherThread([component] {
        NSErrorPtr refused;
        AudioComponentInstantiateUnit(component, 0, &refused);
    });
    // The second load says on the main queue that it is under way.
    while (!DispatchQueue::main().waitForWork(DispatchQueue::Clock::now() + std::chrono::seconds(1))) {
    }
    exitOnAnotherThread(0);
}

int libraryStaticAsAPlatformLibrary() {
    if (PlatformLibraryOpen(QBP_LIBRARY_WITH_A_STATIC_FROM_THE_PLATFORM) != PlatformLibraryOpening::opened) return 2;
    const auto alive = reinterpret_cast<bool (*)()>(::dlsym(RTLD_DEFAULT, "libraryStaticAlive"));
    if (!alive) return 2;
    onAnotherThread([alive] {
        ExitHold hold("work that reads the library");
        raiseFlag(held);
        untilExitBegins();
        say(std::string("held as exit began: the library's static ") + (alive() ? "alive" : "destroyed"));
    });
    held.wait(false);
    exitOnAnotherThread(0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "";
    if (which == "held-before" && argc > 2) return heldBefore(argv[2]);
    if (which == "within") {
        onAnotherThread([] {
            ExitHold hold("the test's work");
            raiseFlag(held);
            untilExitBegins();
            {
                ExitHold part("a part of it");
                say("within a hold of this thread: " + answer(part));
            }
            askWithoutAHold();
        });
        held.wait(false);
        std::exit(0);
    }
    if (which == "none") {
        std::atexit([] {
            ExitHold here("the exiting thread's work");
            say("on the exiting thread: " + answer(here));
            askWithoutAHold();
        });
        return 0;
    }
    if (which == "libraries-end") {
        afterTheLibraries([] { askWithin("once the libraries end"); });
        std::atexit([] { askWithin("after the wait"); });
        const auto* own = new ExitHold("the main thread's work");  // never dropped
        say("asked before exit: " + answer(*own));
        std::exit(0);
    }
    if (which == "carried") {
        std::atexit([] { say("after the wait"); });
        auto* across = new ExitHold(ExitHold::AcrossThreads{}, "a load and its answer");
        std::thread([across] {
            across->carryOnThisThread();
            say("carried: " + answer(*across));
            std::exit(0);
        }).join();
        return 1;  // not reached: the exit ends the process
    }
    if (which == "bound-at-times" && argc > 3) {
        ExitGuardSetWaitBound(std::chrono::milliseconds(std::atoi(argv[2])));
        if (std::random_device()() % 10 != 0) std::exit(0);
        if (std::FILE* met = std::fopen(argv[3], "w")) std::fclose(met);
        holdWaitingForTheMainThread();
        exitOnAnotherThread(0);
    }
    if (which == "waiting-for-main" || which == "bound") {
        if (which == "bound" && argc > 2) ExitGuardSetWaitBound(std::chrono::milliseconds(std::atoi(argv[2])));
        std::atexit([] { say("after the wait"); });
        holdWaitingForTheMainThread();
        if (which == "bound") exitOnAnotherThread(0);
        std::exit(0);
    }
    if (which == "fork") {
        std::atexit([] { askWithin("after the wait"); });
        onAnotherThread([] {
            ExitHold hold("another thread's work");
            raiseFlag(held);
            mayDrop.wait(false);
        });
        [[maybe_unused]] const auto* own = new ExitHold("the main thread's work");  // never dropped
        held.wait(false);
        const pid_t child = ::fork();
        if (child == 0) {
            inChild = true;
            std::exit(127);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child) return 2;
        say("the child ended with " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
        raiseFlag(mayDrop);
        std::exit(0);
    }
    if (which == "library-static" && argc > 2) {
        const std::string road = argv[2];
        if (road == "plug-in") return libraryStaticByTheRegistry();
        if (road == "platform-library") return libraryStaticAsAPlatformLibrary();
    }
    return 2;
}
