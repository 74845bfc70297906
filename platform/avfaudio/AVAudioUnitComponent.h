#pragma once
// The registry as host applications see it: components with their names and
// descriptions, listed by the shared manager. A search rescans the plug-in folders
// (audiotoolbox/AudioComponent.h), so it is made off the main thread.

#include <memory>
#include <string>
#include <vector>

#include "audiotoolbox/AudioComponent.h"

class AVAudioUnitComponent;
using AVAudioUnitComponentPtr = std::shared_ptr<AVAudioUnitComponent>;

class AVAudioUnitComponent {
public:
    explicit AVAudioUnitComponent(AudioComponent component) : component_(component) {}

    AudioComponent audioComponent() const { return component_; }
    // As the registry has it, flags included.
    AudioComponentDescription audioComponentDescription() const { return component_->description; }
    // The unit's name, without the manufacturer.
    std::string name() const;
    std::string manufacturerName() const;
    UInt32 version() const { return component_->version; }
    bool isSandboxSafe() const { return component_->description.componentFlags & kAudioComponentFlag_SandboxSafe; }

private:
    AudioComponent component_;
};

class AVAudioUnitComponentManager {
public:
    static AVAudioUnitComponentManager& sharedAudioUnitComponentManager();

    // `componentsMatchingDescription:`: 0 fields are wildcards, flags count under the
    // mask; in registry order.                                                   [any]
    std::vector<AVAudioUnitComponentPtr> componentsMatchingDescription(const AudioComponentDescription& description);
};
