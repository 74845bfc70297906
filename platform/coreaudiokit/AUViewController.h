#pragma once
// The plug-in side of an audio unit's editor: the view controller class and the factory
// protocol through which hosts get the unit.
//
// A plug-in library's principal object derives from both. The registry calls the
// library's factory entry (audiotoolbox/AudioComponent.h), which hands the request to
// `AUAudioUnitFactoryEntry`: every instantiation gets a principal object of its own, whose
// view is loaded before it makes the unit. A host asks for the editor of a unit with
// `AUAudioUnitRequestViewController` and embeds the controller's `view()` (or adds the
// controller as a child); the answer is the controller that made the unit.

#include <functional>
#include <memory>

#include "audiotoolbox/AUAudioUnit.h"
#include "uikit/UIViewController.h"

class AUAudioUnitFactory {
public:
    virtual ~AUAudioUnitFactory() = default;
    // `createAudioUnitWithComponentDescription:error:`: the new unit, or null and the
    // error. Called on the thread on which the host instantiates.
    virtual AUAudioUnitPtr createAudioUnit(const AudioComponentDescription& description, NSErrorPtr* outError) = 0;
};

class AUViewController : public UIViewController {};
using AUViewControllerPtr = std::shared_ptr<AUViewController>;

// Records `controller` as the editor of `unit`; neither is kept alive by the record.
void AUViewControllerKeepEditor(const AUAudioUnitPtr& unit, const AUViewControllerPtr& controller);
// The editor recorded for `unit` while both live, or null.                       [any]
AUViewControllerPtr AUViewControllerEditorOfUnit(const AUAudioUnit* unit);
// `requestViewControllerWithCompletionHandler:`: the completion gets the editor of `unit`
// (null for a unit without one) on the main queue.
void AUAudioUnitRequestViewController(const AUAudioUnitPtr& unit,
                                      std::function<void(AUViewControllerPtr controller)> completion);

// The body of a factory entry: a new principal object of type `Principal` (made by
// `make`, by default `std::make_shared<Principal>()`) for every request; its view is loaded
// before it makes the unit, and it is recorded as that unit's editor.
//
// The principal keeps its unit; the host's pointer to the unit keeps the principal. So the
// editor lives exactly as long as the host holds the unit, and when the host drops the
// unit, unit, editor and the editor's timers go together.
template <class Principal>
void AUAudioUnitFactoryEntry(const AudioComponentDescription* description, AUAudioUnitPtr* outUnit,
                             NSErrorPtr* outError, const std::function<std::shared_ptr<Principal>()>& make = nullptr) {
    std::shared_ptr<Principal> principal = make ? make() : std::make_shared<Principal>();
    principal->loadViewIfNeeded();
    AUAudioUnitPtr unit = principal->createAudioUnit(*description, outError);
    if (!unit) {
        *outUnit = nullptr;
        return;
    }
    AUViewControllerKeepEditor(unit, principal);
    *outUnit = AUAudioUnitPtr(std::shared_ptr<Principal>(principal), unit.get());
}
