#pragma once
// The exit guard's bound in the project's test hosts that exit: a minute in place of the
// product's 10 s, so that no load of the machine reaches it and a test reads meeting it as
// a fault (`failedExits`, support/ChildProcess.h). Each host sets it first thing in main:
//
//   ExitGuardSetWaitBound(kExitingHostBound);

#include <chrono>

#include "foundation/ExitGuard.h"

inline constexpr std::chrono::minutes kExitingHostBound{1};
