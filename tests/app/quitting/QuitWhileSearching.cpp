// A host that makes the extension manager, which searches for the plug-in on another
// thread, and returns from main after the milliseconds given as its argument: the exit
// must neither open the plug-in's library nor pull anything from under a load under way.

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/engine/AUExtensionManager.h"
#include "support/ExitingHost.h"

int main(int argc, char** argv) {
    ExitGuardSetWaitBound(kExitingHostBound);
    const auto manager = AUExtensionManager::make(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(argc > 1 ? std::atoi(argv[1]) : 0));
    return 0;
}
