// A host that searches for the plug-in and loads it on a global queue, as the container
// app's extension manager does, while a second thread calls exit(0) after the milliseconds
// given as its argument: whichever thread calls it, the exit must neither open the
// plug-in's library once the libraries are ending nor pull anything from under a load.

#include <chrono>
#include <cstdlib>
#include <thread>

#include "avfaudio/AVAudioUnit.h"
#include "avfaudio/AVAudioUnitComponent.h"
#include "dispatch/Dispatch.h"

int main(int argc, char** argv) {
    const AudioComponentDescription search{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"),
                                           kAudioComponentFlag_SandboxSafe, 0};
    DispatchQueue::global().async([search] {
        const auto found =
            AVAudioUnitComponentManager::sharedAudioUnitComponentManager().componentsMatchingDescription(search);
        if (!found.empty())
            AVAudioUnit::instantiate(found.front()->audioComponentDescription(), 0, [](AVAudioUnitPtr, NSErrorPtr) {});
    });
    const int milliseconds = argc > 1 ? std::atoi(argv[1]) : 0;
    std::thread([milliseconds] {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        std::exit(0);
    }).join();
    return 1;  // not reached: the exit ends the process
}
