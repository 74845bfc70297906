// Starts two loads of the plug-in on other threads, then returns from main after the
// milliseconds given as its argument, while they may still be under way: the exit must
// not pull anything from under them.

#include <chrono>
#include <cstdlib>
#include <thread>

#include "audiotoolbox/AudioComponent.h"

int main(int argc, char** argv) {
    // Runs after the static objects made since have been destroyed: a load still using
    // one has the time to show it before the process is gone.
    std::atexit([] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); });
    const AudioComponentDescription search{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0};
    for (int i = 0; i < 2; ++i)
        AUAudioUnit::instantiateWithComponentDescription(search, 0, [](AUAudioUnitPtr, NSErrorPtr) {});
    std::this_thread::sleep_for(std::chrono::milliseconds(argc > 1 ? std::atoi(argv[1]) : 0));
    return 0;
}
