// Starts two loads of the plug-in on other threads, then returns from main after the
// milliseconds given as its argument, while they may still be under way: the exit must
// not pull anything from under them.
//
// With the argument "late" it instead searches, then asks for a load once exit is under
// way and prints how the registry answered, and why; with "at-once" it quits at once and
// asks during exit without having searched, first asynchronously, then directly.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "audiotoolbox/AudioComponent.h"
#include "support/ExitingHost.h"

namespace {

const AudioComponentDescription kSearch{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0};

void report(const char* how, const AUAudioUnitPtr& unit, const NSErrorPtr& error) {
    std::printf("%s: %s %ld %s\n", how, unit ? "loaded" : "refused", error ? error->code() : 0L,
                error ? error->localizedDescription().c_str() : "");
}

void loadDirectly() {
    NSErrorPtr error;
    AudioComponent component = AudioComponentFindNext(nullptr, &kSearch);
    AUAudioUnitPtr unit = component ? AudioComponentInstantiateUnit(component, 0, &error) : nullptr;
    report("direct", unit, error);
    std::fflush(stdout);
}

void loadAsynchronously() {
    AUAudioUnit::instantiateWithComponentDescription(
        kSearch, 0, [](AUAudioUnitPtr made, NSErrorPtr failure) { report("asynchronous", made, failure); });
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    ExitGuardSetWaitBound(kExitingHostBound);
    // The steps run once exit is under way, last registered first.
    if (argc > 1 && std::strcmp(argv[1], "late") == 0) {
        std::atexit(loadAsynchronously);
        std::atexit(loadDirectly);
        AudioComponentFindNext(nullptr, &kSearch);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "at-once") == 0) {
        std::atexit(loadDirectly);
        std::atexit(loadAsynchronously);
        return 0;
    }
    // Runs after the static objects made since have been destroyed: a load still using
    // one has the time to show it before the process is gone.
    std::atexit([] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); });
    for (int i = 0; i < 2; ++i)
        AUAudioUnit::instantiateWithComponentDescription(kSearch, 0, [](AUAudioUnitPtr, NSErrorPtr) {});
    std::this_thread::sleep_for(std::chrono::milliseconds(argc > 1 ? std::atoi(argv[1]) : 0));
    return 0;
}
