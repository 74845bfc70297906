// A library that, as it loads, puts a step of its own at the very end of exit: registered
// before the C library's step that ends the libraries, and for no library, it runs once
// every library has ended. The step runs what its host gave it, on the exiting thread.

#include <atomic>

extern "C" int __cxa_atexit(void (*step)(void*), void* argument, void* library);

namespace {

std::atomic<void (*)()> work{nullptr};

void lastStep(void*) {
    if (const auto run = work.load()) run();
}

[[gnu::constructor]] void registerLastStep() { __cxa_atexit(lastStep, nullptr, nullptr); }

}  // namespace

extern "C" void afterTheLibraries(void (*run)()) { work.store(run); }
