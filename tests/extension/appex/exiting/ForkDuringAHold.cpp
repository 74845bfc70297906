// A host that forks while another thread is within a load of the plug-in ("load": held at
// the open of the plug-in's library) or within the request for its editor ("view": held
// at the open of the drawing library); the child's exec fails and it ends with exit(127),
// as a shell's child does. The host prints "child: <how it ended> in <n> ms", then lets the
// load or the request go on, and returns 0 once it has answered.
//
//   fork_during_a_hold load|view
//
// Exit status 2 when the host could not set the scene up.

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "audiotoolbox/AudioComponent.h"
#include "coreaudiokit/AUViewController.h"
#include "dispatch/Dispatch.h"
#include "support/ExitingHost.h"
#include "support/Flag.h"

namespace {

std::atomic<const char*> heldOpen{nullptr};  // the part of a library's path whose open is held back
std::atomic<bool> opening{false};
std::atomic<bool> mayOpen{false};

// Forks once the held open has begun, and waits for the child.
void forkAChild() {
    opening.wait(false);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/nonexistent/program", "program", static_cast<char*>(nullptr));
        std::exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) std::_Exit(2);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (WIFEXITED(status)) std::printf("child: exit %d in %lld ms\n", WEXITSTATUS(status), (long long)took.count());
    else std::printf("child: signal %d in %lld ms\n", WTERMSIG(status), (long long)took.count());
    std::fflush(stdout);
    raiseFlag(mayOpen);
}

}  // namespace

// The program comes first in the lookup order, so every dlopen of the process passes here.
extern "C" void* dlopen(const char* file, int mode) noexcept {
    using Open = void* (*)(const char*, int);
    static const auto next = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "dlopen"));
    const char* held = heldOpen.load();
    if (held && file && std::strstr(file, held)) {
        raiseFlag(opening);
        mayOpen.wait(false);
    }
    return next(file, mode);
}

int main(int argc, char** argv) {
    ExitGuardSetWaitBound(kExitingHostBound);
    if (argc < 2) return 2;
    const bool view = std::strcmp(argv[1], "view") == 0;
    const AudioComponentDescription search{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0};
    if (!view) heldOpen = ".appex/";
    std::thread forking(forkAChild);
    std::promise<AUAudioUnitPtr> delivered;
    AUAudioUnit::instantiateWithComponentDescription(
        search, 0, [&](AUAudioUnitPtr unit, NSErrorPtr) { delivered.set_value(unit); });
    const AUAudioUnitPtr unit = delivered.get_future().get();
    if (!unit) return 2;
    if (view) {
        heldOpen = "libqbp_platform_draw";
        AUAudioUnitRequestViewController(
            unit, [](AUViewControllerPtr editor) { std::printf("editor: %s\n", editor ? "loaded" : "none"); });
        DispatchQueue::main().drain();  // opens the drawing library, then loads the view
    }
    forking.join();
    return 0;
}
