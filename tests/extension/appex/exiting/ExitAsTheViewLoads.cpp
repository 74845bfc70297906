// A host with GLib in its process (it loads the platform's media library first, as a GTK
// host has GLib) that loads the plug-in and asks for its editor while a third thread calls
// exit(0): as the drawing library's open begins ("open"), or the milliseconds given after
// the request ("request"). An open under way must finish before the libraries end, and
// one asked for once exit has begun is refused, the request then answering null: the
// process exits 0. With "late" it returns from main and asks in a step registered with
// atexit, then prints "editor: loaded" or "editor: none".
//
//   exit_as_the_view_loads open|request [<milliseconds>]|late
//
// It links a library whose step at the very end of exit, once every library has ended,
// lasts until the request has been answered (LastExitStep.cpp): the drawing library's
// open, once begun, goes on only when that step has begun (or after 100 ms, should the
// exit wait for the open), and whatever the request does during the exit shows before the
// process is gone. Exit status 2 when the host could not set the scene up.

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "audiotoolbox/AudioComponent.h"
#include "audiotoolbox/AudioMediaLibrary.h"
#include "coreaudiokit/AUViewController.h"
#include "dispatch/Dispatch.h"

extern "C" bool lastExitStepBegan();
extern "C" void lastExitStepMayEnd();

namespace {

const AUAudioUnitPtr* unitAtExit = nullptr;  // never destroyed: asked for during exit
std::atomic<bool> drawingOpenBegun{false};
std::atomic<bool> requested{false};
bool exitAtTheOpen = false;

void raise(std::atomic<bool>& flag) {
    flag.store(true);
    flag.notify_all();
}

// Until the libraries, GLib among them, have ended; at most 100 ms.
void letTheExitLead() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (!lastExitStepBegan() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void requestTheEditorAtExit() {
    AUAudioUnitRequestViewController(*unitAtExit, [](AUViewControllerPtr editor) {
        std::printf("editor: %s\n", editor ? "loaded" : "none");
        std::fflush(stdout);
        lastExitStepMayEnd();
    });
    DispatchQueue::main().drain();
}

}  // namespace

// The program comes first in the lookup order, so every dlopen of the process passes here.
extern "C" void* dlopen(const char* file, int mode) noexcept {
    using Open = void* (*)(const char*, int);
    static const auto next = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "dlopen"));
    if (exitAtTheOpen && file && std::strstr(file, "libqbp_platform_draw")) {
        raise(drawingOpenBegun);
        letTheExitLead();
    }
    return next(file, mode);
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    exitAtTheOpen = std::strcmp(argv[1], "open") == 0;
    const int milliseconds = argc > 2 ? std::atoi(argv[2]) : 0;
    if (!AudioMediaLibraryLoad()) return 2;
    std::promise<AUAudioUnitPtr> delivered;
    AUAudioUnit::instantiateWithComponentDescription(
        {fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0}, 0,
        [&](AUAudioUnitPtr unit, NSErrorPtr) { delivered.set_value(unit); });
    const AUAudioUnitPtr unit = delivered.get_future().get();
    if (!unit) return 2;
    if (std::strcmp(argv[1], "late") == 0) {
        unitAtExit = new AUAudioUnitPtr(unit);
        std::atexit(requestTheEditorAtExit);
        return 0;
    }

    std::thread exiting([milliseconds] {
        if (exitAtTheOpen) {
            drawingOpenBegun.wait(false);
        } else {
            requested.wait(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        }
        std::exit(0);
    });
    AUAudioUnitRequestViewController(unit, [](AUViewControllerPtr) { lastExitStepMayEnd(); });
    raise(requested);
    DispatchQueue::main().drain();  // loads the editor's view, and the drawing library first
    exiting.join();
    return 1;  // not reached: the exit ends the process
}
