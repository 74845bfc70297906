#pragma once
// The plug-in side of an audio unit's editor: the view controller class and the factory
// protocol through which hosts get the unit.
//
// A plug-in library's principal object derives from both. The registry calls the
// library's factory entry (audiotoolbox/AudioComponent.h), which hands the request to
// `AUAudioUnitFactoryEntry`: every instantiation gets a principal object of its own, which
// makes the unit with its view not loaded. A host asks for the editor of a unit with
// `AUAudioUnitRequestViewController` and embeds the controller's `view()` (or adds the
// controller as a child); the answer is the controller that made the unit, its view
// loaded then, the first time it is asked for. So a host that only renders never loads a
// view, nor the drawing library (coregraphics/CGDrawingLibrary.h).
//
// Whatever loads the view (the request, or a host that takes `view()` of the editor it
// found first) loads the drawing library before anything of the view is made, and holds
// the process's exit meanwhile (foundation/ExitGuard.h). Without the drawing library the
// request answers null with the error logged; `view()`, which cannot answer nothing, logs
// the same error and stops the program. Once exit has begun both refuse with "the process
// is exiting" logged: the request answers null, and `view()` gives a plain view that draws
// nothing and is not the controller's own (its `viewDidLoad` does not run, nor its layout
// callbacks, nor the work waiting for the view). The work waiting for the view runs once,
// after the view has loaded, by whichever road: before the request's answer, or at the main
// queue's next turn after a `view()`.
//
// A host that may call exit() while another thread makes its first plug-in search or load
// joins that thread first: an exit that begins before then may run past the load, and past
// the view of the unit it makes (audiotoolbox/AudioComponent.h).

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "audiotoolbox/AUAudioUnit.h"
#include "uikit/UIViewController.h"

class AUAudioUnitFactory {
public:
    virtual ~AUAudioUnitFactory() = default;
    // `createAudioUnitWithComponentDescription:error:`: the new unit, or null and the
    // error. Called on the thread on which the host instantiates.
    virtual AUAudioUnitPtr createAudioUnit(const AudioComponentDescription& description, NSErrorPtr* outError) = 0;
};

class AUViewController : public UIViewController {
public:
    // True while the view of a principal that a factory entry made waits for a host to ask
    // for it.                                                                        [main]
    bool viewWaitsForRequest() const { return waitsForRequest_ && !isOwnViewLoaded(); }
    // Runs `work` once the view has loaded, by whichever road (see above); at once when it
    // is loaded already. Work that needs the view (connecting the unit to its panel) waits
    // so; after a stand-in it never runs.                                            [main]
    void afterViewRequested(std::function<void()> work);

    // The factory entry's mark, set before the principal makes its unit: on the thread on
    // which the host instantiates.                                                     [any]
    void setViewWaitsForRequest() { waitsForRequest_ = true; }
    // Loads the view for a host's request (the drawing library first, then the view) and
    // runs the work waiting for it, before the answer, also for a view another road loaded.
    // All of it is held against the process's exit. False, with the error logged, when the
    // drawing library cannot be loaded or exit has begun; the view then stays unloaded.
    //                                                                                [main]
    bool loadViewForRequest();

    // The drawing library, then the view (UIViewController::loadView), held against the
    // process's exit; once exit has begun, a plain view stands in, with the error logged.
    // A subclass that makes its own view calls this first.                           [main]
    void loadView() override;

private:
    void runWorkWaitingForView();

    std::atomic<bool> waitsForRequest_{false};
    std::vector<std::function<void()>> afterRequest_;
};
using AUViewControllerPtr = std::shared_ptr<AUViewController>;

// Records `controller` as the editor of `unit`; neither is kept alive by the record.
void AUViewControllerKeepEditor(const AUAudioUnitPtr& unit, const AUViewControllerPtr& controller);
// The editor recorded for `unit` while both live, or null.                       [any]
AUViewControllerPtr AUViewControllerEditorOfUnit(const AUAudioUnit* unit);
// `requestViewControllerWithCompletionHandler:`: the completion gets the editor of `unit`,
// its view loaded (`loadViewForRequest`), on the main queue; null for a unit without one,
// or when the view cannot be loaded.
void AUAudioUnitRequestViewController(const AUAudioUnitPtr& unit,
                                      std::function<void(AUViewControllerPtr controller)> completion);

// The body of a factory entry: a new principal object of type `Principal` (made by
// `make`, by default `std::make_shared<Principal>()`) for every request, which makes the
// unit with its view left for a host's request, and is recorded as that unit's editor.
//
// The principal keeps its unit; the host's pointer to the unit keeps the principal. So the
// editor lives exactly as long as the host holds the unit, and when the host drops the
// unit, unit, editor and the editor's timers go together.
template <class Principal>
void AUAudioUnitFactoryEntry(const AudioComponentDescription* description, AUAudioUnitPtr* outUnit,
                             NSErrorPtr* outError, const std::function<std::shared_ptr<Principal>()>& make = nullptr) {
    std::shared_ptr<Principal> principal = make ? make() : std::make_shared<Principal>();
    principal->setViewWaitsForRequest();
    AUAudioUnitPtr unit = principal->createAudioUnit(*description, outError);
    if (!unit) {
        *outUnit = nullptr;
        return;
    }
    AUViewControllerKeepEditor(unit, principal);
    *outUnit = AUAudioUnitPtr(std::shared_ptr<Principal>(principal), unit.get());
}
