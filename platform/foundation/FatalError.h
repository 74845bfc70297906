#pragma once
// The one way to stop on a programming error: a missing resource, an unknown font, an
// outlet never connected, memory that cannot be had.

#include <string>

// Writes "Fatal error" (and ": " `message` when one is given) to standard error, after
// whatever standard output holds, and aborts.                                 [any]
[[noreturn]] void fatalError(const std::string& message = std::string());
