// A host that ends the process from the completion of an asynchronous load, as a
// command-line tool does once it has its unit or knows it cannot have it: by
// `AUAudioUnit::instantiateWithComponentDescription` ("unit") or `AVAudioUnit::instantiate`
// ("node"), of a component no bundle has ("missing": exit(1)) or of the plug-in ("plug-in":
// exit(0)). With "main" the completion hands its unit to the main thread
// (`DispatchQueue::main().sync`) as the main thread returns 5 from main.
//
//   exit_from_a_completion unit|node missing|plug-in
//   exit_from_a_completion main
//
// Before its exit begins it prints "exiting at <n>", n the steady clock's nanoseconds, so
// that its parent sees how long the exit took. Exit status 2 when the host could not set
// the scene up.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "audiotoolbox/AudioComponent.h"
#include "avfaudio/AVAudioUnit.h"
#include "dispatch/Dispatch.h"
#include "support/ExitingHost.h"

namespace {

constexpr AudioComponentDescription kPlugIn{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0};
constexpr AudioComponentDescription kMissing{fourCharCode("aumf"), fourCharCode("none"), fourCharCode("VKRN"), 0, 0};

void sayExiting() {
    std::printf("exiting at %lld\n",
                static_cast<long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::fflush(stdout);
}

[[noreturn]] void exitAnswered(bool made) {
    sayExiting();
    std::exit(made ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
    ExitGuardSetWaitBound(kExitingHostBound);
    if (argc > 1 && std::strcmp(argv[1], "main") == 0) {
        static std::atomic<bool> handing{false};
        AUAudioUnit::instantiateWithComponentDescription(kPlugIn, 0, [](AUAudioUnitPtr unit, NSErrorPtr) {
            if (!unit) std::_Exit(2);
            handing.store(true);
            handing.notify_all();
            DispatchQueue::main().sync(
                [unit] { std::printf("handed over: %s\n", unit->componentName().value_or("").c_str()); });
        });
        handing.wait(false);
        sayExiting();
        return 5;
    }
    if (argc < 3) return 2;
    const bool missing = std::strcmp(argv[2], "missing") == 0;
    const AudioComponentDescription& description = missing ? kMissing : kPlugIn;
    if (std::strcmp(argv[1], "node") == 0)
        AVAudioUnit::instantiate(description, 0, [](AVAudioUnitPtr node, NSErrorPtr) { exitAnswered(bool(node)); });
    else
        AUAudioUnit::instantiateWithComponentDescription(
            description, 0, [](AUAudioUnitPtr unit, NSErrorPtr) { exitAnswered(bool(unit)); });
    // The completion ends the process.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
