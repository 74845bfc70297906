#pragma once
// The exit guard's bound in the project's test hosts that exit: a minute in place of the
// product's two, which no load of the machine reaches, so that a test reads meeting it as a
// fault (`failedExits`, support/ChildProcess.h) and a host that meets it still ends well
// within the test's time. Each host sets it first thing in main:
//
//   ExitGuardSetWaitBound(kExitingHostBound);

#include <chrono>

#include "foundation/ExitGuard.h"

inline constexpr std::chrono::minutes kExitingHostBound{1};
