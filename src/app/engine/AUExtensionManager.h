#pragma once
// The container app's link to its plug-in: searches the component registry for the
// plug-in's description on a global queue, instantiates the first match, hands it to the
// engine player and reports to its delegate on the thread that delivered the unit. A load
// under way does not keep the manager (nor its engine): a unit delivered once the manager
// has ended is let go.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/AUEnginePlayer.h"
#include "avfaudio/AVAudioUnitComponent.h"
#include "coreaudiokit/AUViewController.h"
#include "foundation/WeakDelegate.h"

class AUExtensionManagerDelegate {
public:
    virtual ~AUExtensionManagerDelegate() = default;
    virtual void onFoundComponent(const AVAudioUnitPtr& unit) = 0;
    virtual void onEngineInitialized() = 0;
};

// One of the unit's presets.
struct Preset {
    explicit Preset(AUAudioUnitPresetPtr preset) : audioUnitPreset(std::move(preset)) {}
    NSInteger number() const { return audioUnitPreset->number; }
    std::string name() const { return audioUnitPreset->name; }
    AUAudioUnitPresetPtr audioUnitPreset;
};

class AUExtensionManager : public std::enable_shared_from_this<AUExtensionManager> {
public:
    // Starts the search; the delegate is held weakly (the screen that owns the manager is it).
    static std::shared_ptr<AUExtensionManager> make(WeakDelegate<AUExtensionManagerDelegate> delegate);
    virtual ~AUExtensionManager() = default;

    const std::shared_ptr<AUEnginePlayer> auEngine;
    std::shared_ptr<AUViewController> viewController;
    const std::string componentName = "VKRN: Quolt Brin Phaser Extension";

    virtual bool togglePlayback();
    virtual void connectParametersToControls();
    virtual void cleanup();

    std::vector<Preset> presets() const;
    std::optional<Preset> currentPreset() const;
    void setCurrentPreset(const std::optional<Preset>& preset);

    const AUAudioUnitPtr& audioUnit() const { return audioUnit_; }
    void setAudioUnit(AUAudioUnitPtr unit) { audioUnit_ = std::move(unit); }
    std::vector<AVAudioUnitComponentPtr> availableAudioUnits() const;
    const AudioComponentDescription& componentDescription() const { return componentDescription_; }

    // How far the search for the plug-in and its load have come.
    enum class Search {
        underWay,
        noneFound,        // the registry has no matching component
        notInstantiated,  // the component could not be made into a unit
        connected,        // the unit is wired into the engine
    };
    Search search() const { return search_.load(); }  // [any]
    // Why the component could not be made into a unit, as the platform words it (empty
    // when it gave no error); read once `search()` is `notInstantiated`.         [any]
    std::string whyNotInstantiated() const;

    AUExtensionManager();

protected:
    virtual void loadForRelease();
    virtual void selectfoundComponent(const AVAudioUnitComponentPtr& component,
                                      std::function<void()> completionHandler);
    virtual void log(const AudioComponentDescription& description);
    virtual void selectAudioUnitWithComponentDescription(const std::optional<AudioComponentDescription>& description,
                                                         std::function<void()> completionHandler);
    virtual void onFoundComponent();

private:
    WeakDelegate<AUExtensionManagerDelegate> delegate_;
    AUAudioUnitPtr audioUnit_;
    AudioComponentDescription componentDescription_;
    mutable std::mutex availableMutex_;
    std::vector<AVAudioUnitComponentPtr> availableAudioUnits_;
    std::atomic<Search> search_{Search::underWay};
    // Written once, before `search_` becomes `notInstantiated`.
    std::string whyNotInstantiated_;
};

// The text form of a description: "AudioComponentDescription(componentType: 1635085670, ...)".
std::string describe(const AudioComponentDescription& description);
