/*
 * Wraps registry components for hosts: names are split out of each component's stored name, and
 * one shared manager lists the components matching a description.
 */
#include "avfaudio/AVAudioUnitComponent.h"

std::string AVAudioUnitComponent::name() const { return AudioComponentNameUnitPart(component_->name); }

std::string AVAudioUnitComponent::manufacturerName() const {
    // A name with no manufacturer part gives an empty string.
    return AudioComponentNameManufacturerPart(component_->name).value_or("");
}

AVAudioUnitComponentManager& AVAudioUnitComponentManager::sharedAudioUnitComponentManager() {
    static AVAudioUnitComponentManager manager;
    return manager;
}

std::vector<AVAudioUnitComponentPtr> AVAudioUnitComponentManager::componentsMatchingDescription(
    const AudioComponentDescription& description) {
    std::vector<AVAudioUnitComponentPtr> result;
    // Each search makes new wrappers, so two searches give distinct objects for the same
    // component.
    for (AudioComponent component : AudioComponentFindAll(description))
        result.push_back(std::make_shared<AVAudioUnitComponent>(component));
    return result;
}
