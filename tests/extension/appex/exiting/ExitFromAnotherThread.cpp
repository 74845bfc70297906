// A host that searches for the plug-in and loads it on a global queue, as the container
// app's extension manager does, while a second thread calls exit(0) after the milliseconds
// given as its argument: whichever thread calls it, the exit must neither open the
// plug-in's library once the libraries are ending nor pull anything from under a load. As
// hosts must (audiotoolbox/AudioComponent.h), its first search has returned before any
// exit may begin.
//
// Built a second time as exit_past_a_slowed_step, which links first a library whose end
// lasts until the load has answered (SlowedExitStep.cpp): a unit made once that end has
// begun ends the process with status 3. There the argument "during-the-slowed-step" holds
// the second search back until that end has begun, the exit coming at once.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "avfaudio/AVAudioUnit.h"
#include "avfaudio/AVAudioUnitComponent.h"
#include "dispatch/Dispatch.h"
#include "support/ExitingHost.h"

#if defined(QBP_SLOWED_EXIT_STEP)
extern "C" bool slowedExitStepBegan();
extern "C" void slowedExitStepMayEnd();
#else
static bool slowedExitStepBegan() { return false; }
static void slowedExitStepMayEnd() {}
#endif

namespace {

void answered(bool madeAUnit) {
    if (madeAUnit && slowedExitStepBegan()) {
        const char line[] = "a unit was made after the slowed step began\n";
        [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, line, sizeof line - 1);
        std::_Exit(3);
    }
    slowedExitStepMayEnd();
}

}  // namespace

int main(int argc, char** argv) {
    ExitGuardSetWaitBound(kExitingHostBound);
    const AudioComponentDescription search{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"),
                                           kAudioComponentFlag_SandboxSafe, 0};
    const bool duringTheSlowedStep = argc > 1 && std::strcmp(argv[1], "during-the-slowed-step") == 0;
    auto& manager = AVAudioUnitComponentManager::sharedAudioUnitComponentManager();
    if (manager.componentsMatchingDescription(search).empty()) return 2;
    DispatchQueue::global().async([&manager, search, duringTheSlowedStep] {
        while (duringTheSlowedStep && !slowedExitStepBegan()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto found = manager.componentsMatchingDescription(search);
        if (found.empty()) return answered(false);
        AVAudioUnit::instantiate(found.front()->audioComponentDescription(), 0,
                                 [](AVAudioUnitPtr unit, NSErrorPtr) { answered(unit != nullptr); });
    });
    const int milliseconds = argc > 1 && !duringTheSlowedStep ? std::atoi(argv[1]) : 0;
    std::thread([milliseconds] {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        std::exit(0);
    }).join();
    return 1;  // not reached: the exit ends the process
}
