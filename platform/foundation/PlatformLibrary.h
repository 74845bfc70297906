#pragma once
// The platform's optional shared libraries (media, network) live beside the core library.
// A process that has not linked one loads it the first time it needs its services; the
// library registers them as it loads.

#include <string>

// Loads `fileName` from the core library's folder for the life of the process: its
// registrations point into it. False when it cannot be loaded.                [any]
bool PlatformLibraryOpen(const std::string& fileName);
