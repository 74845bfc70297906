// A host with GLib in its process (it loads the platform's media library first, as a GTK
// host has GLib) that loads the plug-in and asks for its editor while a third thread calls
// exit(0): as the drawing library's open begins ("open"), or the milliseconds given after
// the request ("request"). An open under way must finish before the libraries end, and
// one asked for once exit has begun is refused, the request then answering null: the
// process exits 0. With "late" it returns from main and asks in a step registered with
// atexit, then prints "editor: loaded" or "editor: none".
//
// The "view-" modes take the editor's `view()` instead, and print "view: loaded" or "view:
// stands in" (a plain view, drawing nothing): in a step registered with atexit as main
// returns 7 ("view-late"), as a third thread calls exit(7) ("view-as-exit"), or the
// microseconds given after another thread's exit(7) has begun ("view-after-exit"); a step
// of exit before the libraries end then lasts until the view has been taken.
//
//   exit_as_the_view_loads open|request [<milliseconds>]|late|view-late|view-as-exit
//   exit_as_the_view_loads view-after-exit <microseconds>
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
#include <string>
#include <thread>

#include "audiotoolbox/AudioComponent.h"
#include "audiotoolbox/AudioMediaLibrary.h"
#include "coreaudiokit/AUViewController.h"
#include "dispatch/Dispatch.h"
#include "foundation/ExitGuard.h"
#include "support/ExitingHost.h"
#include "support/Flag.h"

extern "C" bool lastExitStepBegan();
extern "C" void lastExitStepMayEnd();

namespace {

const AUAudioUnitPtr* unitAtExit = nullptr;  // never destroyed: asked for during exit
const AUViewControllerPtr* editorAtExit = nullptr;
std::atomic<bool> drawingOpenBegun{false};
std::atomic<bool> requested{false};
std::atomic<bool> viewTaken{false};
bool exitAtTheOpen = false;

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

void takeTheView(const AUViewControllerPtr& editor) {
    std::printf("view: %s\n", editor->view()->subviews().empty() ? "stands in" : "loaded");
    std::fflush(stdout);
    raiseFlag(viewTaken);
}

// The view taken on the main thread as another thread exits, once `taking` has been raised
// or once exit has begun and `microseconds` have passed.
[[noreturn]] void takeTheViewAsAnotherThreadExits(const AUViewControllerPtr& editor, bool asTheExitBegins,
                                                  int microseconds) {
    std::atomic<bool> taking{false};
    std::thread exiting([&] {
        if (asTheExitBegins) taking.wait(false);
        std::exit(7);
    });
    if (asTheExitBegins) {
        raiseFlag(taking);
    } else {
        while (!ExitGuardExiting()) std::this_thread::sleep_for(std::chrono::microseconds(20));
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
        while (std::chrono::steady_clock::now() < until) {
        }
    }
    takeTheView(editor);
    exiting.join();
    std::abort();  // not reached: the exit ends the process
}

}  // namespace

// The program comes first in the lookup order, so every dlopen of the process passes here.
extern "C" void* dlopen(const char* file, int mode) noexcept {
    using Open = void* (*)(const char*, int);
    static const auto next = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "dlopen"));
    if (exitAtTheOpen && file && std::strstr(file, "libqbp_platform_draw")) {
        raiseFlag(drawingOpenBegun);
        letTheExitLead();
    }
    return next(file, mode);
}

int main(int argc, char** argv) {
    ExitGuardSetWaitBound(kExitingHostBound);
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    exitAtTheOpen = mode == "open";
    const int given = argc > 2 ? std::atoi(argv[2]) : 0;  // milliseconds, or microseconds
    const bool takesTheView = mode.starts_with("view-");
    if (takesTheView) lastExitStepMayEnd();
    // Registered before any step of the platform's: runs after exit's wait, before the
    // libraries end.
    if (mode == "view-as-exit" || mode == "view-after-exit") std::atexit([] { viewTaken.wait(false); });
    if (!AudioMediaLibraryLoad()) return 2;
    std::promise<AUAudioUnitPtr> delivered;
    AUAudioUnit::instantiateWithComponentDescription(
        {fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0}, 0,
        [&](AUAudioUnitPtr unit, NSErrorPtr) { delivered.set_value(unit); });
    const AUAudioUnitPtr unit = delivered.get_future().get();
    if (!unit) return 2;
    if (mode == "late") {
        unitAtExit = new AUAudioUnitPtr(unit);
        std::atexit(requestTheEditorAtExit);
        return 0;
    }
    if (takesTheView) {
        const AUViewControllerPtr editor = AUViewControllerEditorOfUnit(unit.get());
        if (!editor) return 2;
        if (mode != "view-late") takeTheViewAsAnotherThreadExits(editor, mode == "view-as-exit", given);
        unitAtExit = new AUAudioUnitPtr(unit);
        editorAtExit = new AUViewControllerPtr(editor);
        std::atexit([] { takeTheView(*editorAtExit); });
        return 7;
    }

    std::thread exiting([given] {
        if (exitAtTheOpen) {
            drawingOpenBegun.wait(false);
        } else {
            requested.wait(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(given));
        }
        std::exit(0);
    });
    AUAudioUnitRequestViewController(unit, [](AUViewControllerPtr) { lastExitStepMayEnd(); });
    raiseFlag(requested);
    DispatchQueue::main().drain();  // loads the editor's view, and the drawing library first
    exiting.join();
    return 1;  // not reached: the exit ends the process
}
