// A host that makes a unit of the plug-in and takes its editor's `view()` as the process
// exits, with no turn of the main queue between, puts the view in a window and lays the
// window out, and then runs its main queue, where the editor's connection to its unit was
// queued as the unit was made. It prints "view: loaded" or "view: stands in" (a plain view,
// drawing nothing), then "main queue: run".
//
//   view_taken_as_the_process_exits at-exit
//       the unit made on the main thread; main returns 7, and a step registered with atexit
//       takes the view and runs the main queue.
//   view_taken_as_the_process_exits main-loop direct|asynchronous
//       the unit made on the main thread, or by the asynchronous road while the main thread
//       blocks on it; a second thread holds a load in flight as a third calls exit(7), and
//       while the exit waits for that load the main loop takes the view and runs the main
//       queue, then lets the load end.
//
// Exit status 2 when the host could not set the scene up.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "audiotoolbox/AudioComponent.h"
#include "coreaudiokit/AUViewController.h"
#include "dispatch/Dispatch.h"
#include "foundation/ExitGuard.h"
#include "support/ExitingHost.h"
#include "support/Flag.h"
#include "uikit/UIWindow.h"

namespace {

constexpr AudioComponentDescription kPlugIn{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0};

// Never destroyed: used during exit. The editor keeps its unit.
const AUViewControllerPtr* editorAtExit = nullptr;

AUAudioUnitPtr makeTheUnit(bool asynchronously) {
    if (!asynchronously) {
        AudioComponent component = AudioComponentFindNext(nullptr, &kPlugIn);
        NSErrorPtr error;
        return component ? AudioComponentInstantiateUnit(component, 0, &error) : nullptr;
    }
    std::promise<AUAudioUnitPtr> delivered;
    AUAudioUnit::instantiateWithComponentDescription(
        kPlugIn, 0, [&](AUAudioUnitPtr unit, NSErrorPtr) { delivered.set_value(unit); });
    return delivered.get_future().get();
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// As a host's main loop does: everything queued, and what that queues in turn.
void takeTheViewAndRunTheMainQueue(const AUViewControllerPtr& editor) {
    const UIViewPtr view = editor->view();
    say(std::string("view: ") + (view->subviews().empty() ? "stands in" : "loaded"));
    const auto window = std::make_shared<UIWindow>();
    window->addSubview(view);
    window->layoutIfNeeded();
    while (DispatchQueue::main().runOne()) {
    }
    say("main queue: run");
}

[[noreturn]] void takeTheViewWhileExitWaits(const AUViewControllerPtr& editor) {
    std::atomic<bool> holding{false};
    std::atomic<bool> mainLoopRan{false};
    std::thread([&] {
        ExitHold inFlight("a load in flight");
        raiseFlag(holding);
        mainLoopRan.wait(false);
    }).detach();
    holding.wait(false);
    std::thread exiting([] { std::exit(7); });
    while (!ExitGuardExiting()) std::this_thread::sleep_for(std::chrono::microseconds(20));
    takeTheViewAndRunTheMainQueue(editor);
    raiseFlag(mainLoopRan);
    exiting.join();
    std::abort();  // not reached: the exit ends the process
}

}  // namespace

int main(int argc, char** argv) {
    ExitGuardSetWaitBound(kExitingHostBound);
    const std::string road = argc > 1 ? argv[1] : "";
    const bool atExit = road == "at-exit";
    if (!atExit && !(road == "main-loop" && argc > 2)) return 2;
    const AUAudioUnitPtr unit = makeTheUnit(!atExit && std::string(argv[2]) == "asynchronous");
    if (!unit) return 2;
    const AUViewControllerPtr editor = AUViewControllerEditorOfUnit(unit.get());
    if (!editor) return 2;
    if (!atExit) takeTheViewWhileExitWaits(editor);
    editorAtExit = new AUViewControllerPtr(editor);
    std::atexit([] { takeTheViewAndRunTheMainQueue(*editorAtExit); });
    return 7;
}
