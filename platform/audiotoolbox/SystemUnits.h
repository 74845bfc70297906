#pragma once
// Inside the library: the system's own units and the registry lookup the unit base uses.

#include <memory>
#include <vector>

#include "audiotoolbox/AudioComponent.h"

// The components of the units that come with the system, in registry order.
std::vector<std::unique_ptr<OpaqueAudioComponent>> systemAudioComponents();

// The known component with the same type, subtype and manufacturer; no bundle scan.
AudioComponent lookUpRegisteredComponent(const AudioComponentDescription& description);
