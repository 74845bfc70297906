#pragma once
// The platform's media library (audio files, output drivers, the music synthesizer) is
// not linked by plug-ins; the core loads it, from beside itself, the first time a
// process needs one of its services. Loading runs its registrations.

// True once the media library is in the process (already linked, or loaded now); once
// exit has begun, false unless an earlier call found it (foundation/PlatformLibrary.h).
// [any]
bool AudioMediaLibraryLoad();
