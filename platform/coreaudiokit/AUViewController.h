#pragma once
// The plug-in side of an audio unit's editor: the view controller class and the factory
// protocol through which hosts get the unit.
//
// A plug-in library's principal object derives from both. The registry calls the
// library's factory entry (audiotoolbox/AudioComponent.h), which hands the request to
// that object with `AUAudioUnitFactoryEntry`. The controller has no view of its own yet:
// it keeps only the view lifecycle that the editor code relies on.

#include <memory>
#include <type_traits>

#include "audiotoolbox/AUAudioUnit.h"
#include "coreaudiokit/AUAudioUnitViewController.h"

class AUAudioUnitFactory {
public:
    virtual ~AUAudioUnitFactory() = default;
    // `createAudioUnitWithComponentDescription:error:`: the new unit, or null and the
    // error. Called on the thread on which the host instantiates.
    virtual AUAudioUnitPtr createAudioUnit(const AudioComponentDescription& description, NSErrorPtr* outError) = 0;
};

class AUViewController : public std::enable_shared_from_this<AUViewController> {
public:
    virtual ~AUViewController() = default;

    bool isViewLoaded() const { return viewLoaded_; }
    // Loads the view once, then calls viewDidLoad.                              [main]
    void loadViewIfNeeded() {
        if (viewLoaded_) return;
        viewLoaded_ = true;
        viewDidLoad();
    }
    virtual void viewDidLoad() {}
    virtual void viewDidLayoutSubviews() {}

private:
    bool viewLoaded_ = false;
};

// The body of a factory entry: the principal object of type `Principal` is made on first
// use and kept for the life of the process, as the system keeps an extension's
// principal object; every request goes to it. A principal that is a view controller
// becomes the editor of the units it makes.
template <class Principal>
void AUAudioUnitFactoryEntry(const AudioComponentDescription* description, AUAudioUnitPtr* outUnit,
                             NSErrorPtr* outError) {
    static const std::shared_ptr<Principal> principal = std::make_shared<Principal>();
    *outUnit = principal->createAudioUnit(*description, outError);
    if constexpr (std::is_convertible_v<Principal*, UIViewController*>) {
        if (*outUnit) AUAudioUnitSetViewController(*outUnit, principal);
    }
}
