// A plug-in library with a static of its own, made as the library loads and destroyed by a
// step of exit, and a slow load that reads it: the factory entry's second call, once exit
// has begun. Opened by the component registry (through its bundle) or as a platform
// library.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "audiotoolbox/AudioComponent.h"
#include "dispatch/Dispatch.h"
#include "foundation/ExitGuard.h"

namespace {

std::atomic<bool> staticDestroyed{false};

struct Static {
    ~Static() { staticDestroyed = true; }
};
const Static theStatic;

std::atomic<int> calls{0};

}  // namespace

// Whether the library's static is still there.
extern "C" bool libraryStaticAlive() { return !staticDestroyed; }

// Makes no unit. The second call says on the main queue that it is under way, and once exit
// has begun, says whether the static was still there.
extern "C" void LibraryWithAStaticFactory(const AudioComponentDescription*, AUAudioUnitPtr* outUnit, NSErrorPtr*) {
    *outUnit = nullptr;
    if (calls++ == 0) return;
    DispatchQueue::main().async([] {});
    while (!ExitGuardExiting()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    std::printf("held as exit began: the library's static %s\n", libraryStaticAlive() ? "alive" : "destroyed");
    std::fflush(stdout);
}
