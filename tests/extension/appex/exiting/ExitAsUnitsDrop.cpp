// A host that makes units of the plug-in on one thread (200 unless told how many) and
// drops them there, one by one, as another thread's exit begins its steps: the statics of
// the plug-in and of the platform end while units still leave them. A step registered
// once the units are made, so that it runs before the plug-in's statics end, lets the exit
// go on once the dropping has begun. The first argument says which thread exits: "main"
// (the units made and dropped on a second thread) or "another" (on the main thread).
// Whether the drops or the exit finish first, the process exits 0; status 2 when a unit
// could not be made.
//
//   exit_as_units_drop main|another [<units>]

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "audiotoolbox/AudioComponent.h"
#include "dispatch/Dispatch.h"
#include "support/ExitingHost.h"
#include "support/Flag.h"

namespace {

int unitCount = 200;
const AudioComponentDescription kSearch{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0};

std::atomic<bool> unitsMade{false};
// Once the main queue holds none of the units, so that each drop ends its unit.
std::atomic<bool> heldOnlyByTheirThread{false};
std::atomic<bool> exitStepsBegan{false};
std::atomic<bool> droppingBegan{false};

void letTheDroppingBegin() {
    raiseFlag(exitStepsBegan);
    droppingBegan.wait(false);
}

void makeAndDropUnits(bool onTheMainThread) {
    AudioComponent component = AudioComponentFindNext(nullptr, &kSearch);
    std::vector<AUAudioUnitPtr> units;
    units.reserve(std::size_t(unitCount));
    for (int i = 0; i < unitCount; ++i) {
        NSErrorPtr error;
        AUAudioUnitPtr unit = component ? AudioComponentInstantiateUnit(component, 0, &error) : nullptr;
        if (!unit) {
            std::printf("unit %d not made: %s\n", i, error ? error->localizedDescription().c_str() : "no component");
            std::fflush(stdout);
            std::_Exit(2);
        }
        units.push_back(std::move(unit));
    }
    std::atexit(letTheDroppingBegin);
    raiseFlag(unitsMade);
    if (onTheMainThread) {
        DispatchQueue::main().drain();
        raiseFlag(heldOnlyByTheirThread);
    } else {
        heldOnlyByTheirThread.wait(false);
    }
    exitStepsBegan.wait(false);
    raiseFlag(droppingBegan);
    while (!units.empty()) units.pop_back();
}

// Runs the main queue, which the units' parameter reports reach, until they are all made.
void drainUntilTheUnitsAreMade() {
    auto& queue = DispatchQueue::main();
    while (!unitsMade.load()) {
        queue.waitForWork(DispatchQueue::Clock::now() + std::chrono::milliseconds(10));
        queue.drain();
    }
    queue.drain();
    raiseFlag(heldOnlyByTheirThread);
}

void exitOnceTheUnitsAreHeldOnlyByTheirThread() {
    heldOnlyByTheirThread.wait(false);
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    ExitGuardSetWaitBound(kExitingHostBound);
    if (argc < 2 || argc > 3 || (std::strcmp(argv[1], "main") != 0 && std::strcmp(argv[1], "another") != 0) ||
        (argc == 3 && std::atoi(argv[2]) < 1)) {
        std::fprintf(stderr, "usage: %s main|another [<units>]\n", argv[0]);
        return 64;
    }
    if (argc == 3) unitCount = std::atoi(argv[2]);
    if (std::strcmp(argv[1], "main") == 0) {
        std::thread(makeAndDropUnits, false).detach();
        drainUntilTheUnitsAreMade();
        std::exit(0);
    }
    std::thread(exitOnceTheUnitsAreHeldOnlyByTheirThread).detach();
    makeAndDropUnits(true);
    // The exit ends the process; until it does, this thread must not begin a second one.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
