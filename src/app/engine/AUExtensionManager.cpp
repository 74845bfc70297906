/*
 * Finds the plug-in's component by the description set in the constructor, instantiates it and
 * connects it to the shared engine player. `make` stores the delegate, then `loadForRelease`
 * queries the registry on a global queue and stores the matches. It selects the first match, logs
 * its description and asks for the unit asynchronously. The connect completion informs the
 * delegate and sets `search_` to `connected`; a failure sets `noneFound` or `notInstantiated`
 * instead. Presets come from `audioUnit_`, which only `setAudioUnit` fills.
 */
#include "app/engine/AUExtensionManager.h"

#include <cstdio>

#include "common/Extensions.h"
#include "foundation/Print.h"
#include "foundation/ProcessInfo.h"

AUExtensionManager::AUExtensionManager()
    : auEngine(std::make_shared<AUEnginePlayer>()),
      componentDescription_{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"),
                            kAudioComponentFlag_SandboxSafe, 0} {}

std::shared_ptr<AUExtensionManager> AUExtensionManager::make(WeakDelegate<AUExtensionManagerDelegate> delegate) {
    // The delegate is stored before the search starts, so every report finds it. `make` is needed
    // because `loadForRelease` calls `shared_from_this`.
    auto manager = std::make_shared<AUExtensionManager>();
    manager->delegate_ = std::move(delegate);
    manager->loadForRelease();
    return manager;
}

void AUExtensionManager::loadForRelease() {
    print("NOTE: WE ARE IN AUDIO UNIT RELEASE MODE. ENSURE THE STORYBOARD CONNECTIONS ARE VALID!");
    // The global block holds the manager strongly for the registry query; only the later
    // instantiation holds it weakly.
    DispatchQueue::global().async([self = shared_from_this()] {
        auto found = AVAudioUnitComponentManager::sharedAudioUnitComponentManager().componentsMatchingDescription(
            self->componentDescription_);
        {
            // Guarded because `availableAudioUnits()` may read from another thread.
            std::lock_guard lock(self->availableMutex_);
            self->availableAudioUnits_ = found;
        }
        if (found.empty()) {
            print("ERROR: There were no audio units found.");
            self->search_ = Search::noneFound;
            return;
        }
        // Runs inside the engine's connect completion, after the delegate's `onFoundComponent`,
        // and does nothing once the manager has ended.
        self->selectfoundComponent(found.front(), [weak = self->weak_from_this()] {
            if (const auto self = weak.lock()) self->onFoundComponent();
        });
    });
}

std::vector<AVAudioUnitComponentPtr> AUExtensionManager::availableAudioUnits() const {
    std::lock_guard lock(availableMutex_);
    return availableAudioUnits_;
}

void AUExtensionManager::selectfoundComponent(const AVAudioUnitComponentPtr& component,
                                              std::function<void()> completionHandler) {
    // A null component leaves `whyNotInstantiated_` empty.
    if (!component) {
        print("ERROR: Component is nil.");
        search_ = Search::notInstantiated;
        return;
    }
    print("AUExtensionManager: Loaded component has following properties.");
    const auto description = component->audioComponentDescription();
    log(description);
    selectAudioUnitWithComponentDescription(description, std::move(completionHandler));
}

void AUExtensionManager::log(const AudioComponentDescription& description) {
    const auto process = ProcessInfo::processInfo();
    print("\nProcess Name: " + process->processName() + " PID: " + std::to_string(process->processIdentifier()) + "\n");
    char flags[32];
    // Zero-padded hex: flags 2 prints "0x00000002".
    std::snprintf(flags, sizeof flags, "%#010x", unsigned(description.componentFlags));
    print("AUExtension (\ntype: " + stringValue(description.componentType) +
          "\nsubtype: " + stringValue(description.componentSubType) +
          "\nmanufacturer: " + stringValue(description.componentManufacturer) + "\nflags: " + flags + "\n)");
}

// Prints each code as a decimal number, unlike `log`, which prints them through `stringValue`.
std::string describe(const AudioComponentDescription& d) {
    return "AudioComponentDescription(componentType: " + std::to_string(d.componentType) +
           ", componentSubType: " + std::to_string(d.componentSubType) +
           ", componentManufacturer: " + std::to_string(d.componentManufacturer) +
           ", componentFlags: " + std::to_string(d.componentFlags) +
           ", componentFlagsMask: " + std::to_string(d.componentFlagsMask) + ")";
}

void AUExtensionManager::selectAudioUnitWithComponentDescription(
    const std::optional<AudioComponentDescription>& description, std::function<void()> completionHandler) {
    if (!description) {
        print("Error: Component description is nil.");
        search_ = Search::notInstantiated;
        return;
    }
    const AudioComponentDescription searched = *description;
    // Held weakly while the load goes on: a load that outlasts its run (a slow one, as the
    // app exits) must not keep the engine, and with it the sound file, open.
    AVAudioUnit::instantiate(
        searched, 0, [weak = weak_from_this(), searched, completionHandler](AVAudioUnitPtr unit, NSErrorPtr error) {
            const auto self = weak.lock();
            if (!self) return;
            if (!unit) {
                print(describe(searched));
                print("Error: Could not instantiate audio unit.");
                // Written before the atomic store of `notInstantiated`, so a reader that sees that
                // state also sees the text.
                if (error) self->whyNotInstantiated_ = error->localizedDescription();
                self->search_ = Search::notInstantiated;
                return;
            }
            print("AUExtensionManager: Audio unit was found, making connections now ...");
            if (unit->auAudioUnit()) unit->auAudioUnit()->setContextName(std::string("running in distribution host"));
            // The completion runs on this thread before `connect` returns. It informs the
            // delegate, then the caller's completion, and only then marks the search `connected`.
            self->auEngine->connect(unit, [self, unit, completionHandler] {
                print("AUExtensionManager: Performed audio unit connection.");
                self->delegate_.call(&AUExtensionManagerDelegate::onFoundComponent, unit);
                if (completionHandler) completionHandler();
                self->search_ = Search::connected;
            });
        });
}

void AUExtensionManager::onFoundComponent() {
    connectParametersToControls();
    delegate_.call(&AUExtensionManagerDelegate::onEngineInitialized);
}

void AUExtensionManager::connectParametersToControls() {
    // Only logs; nothing is bound to controls.
    if (!audioUnit_) print("WARNING: Audio unit is nil (yet?).");
}

std::string AUExtensionManager::whyNotInstantiated() const {
    return search_.load() == Search::notInstantiated ? whyNotInstantiated_ : std::string();
}

bool AUExtensionManager::togglePlayback() { return auEngine->toggle(); }

// Stops playback, then detaches the unit.
void AUExtensionManager::cleanup() { auEngine->finalize(); }

std::vector<Preset> AUExtensionManager::presets() const {
    std::vector<Preset> result;
    if (!audioUnit_) return result;
    // Empty without a unit or when the unit gives no factory presets.
    if (auto factory = audioUnit_->factoryPresets()) {
        for (const auto& p : *factory) result.emplace_back(p);
    }
    return result;
}

std::optional<Preset> AUExtensionManager::currentPreset() const {
    if (!audioUnit_ || !audioUnit_->currentPreset()) return std::nullopt;
    return Preset(audioUnit_->currentPreset());
}

void AUExtensionManager::setCurrentPreset(const std::optional<Preset>& preset) {
    if (!audioUnit_) return;
    // Nullopt clears the unit's current preset by passing null.
    audioUnit_->setCurrentPreset(preset ? preset->audioUnitPreset : nullptr);
}
