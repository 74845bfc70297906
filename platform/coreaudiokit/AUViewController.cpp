#include "coreaudiokit/AUViewController.h"

#include <map>
#include <mutex>

#include "coregraphics/CGDrawingLibrary.h"
#include "dispatch/Dispatch.h"
#include "foundation/ExitGuard.h"
#include "foundation/FatalError.h"
#include "foundation/Print.h"
#include "foundation/WeakDelegate.h"

namespace {
constexpr std::string_view kNoDrawingLibrary =
    "AUViewController: ERROR: the view cannot be loaded: the platform's drawing library is missing.";
constexpr std::string_view kExiting = "AUViewController: ERROR: the view cannot be loaded: the process is exiting.";
constexpr const char* kViewLoad = "the load of an editor's view";

enum class ViewLoading { allowed, exiting, noDrawingLibrary };

// Whether a view may load under `hold`, the drawing library loaded first when `drawing`
// is needed; logs why not.
ViewLoading mayLoadView(const ExitHold& hold, bool drawing) {
    ViewLoading answer = ViewLoading::allowed;
    if (!hold.admitted()) answer = ViewLoading::exiting;
    // Refused too once the libraries end, within a hold taken before.
    else if (drawing && !CGDrawingLibraryLoad())
        answer = ExitGuardExiting() ? ViewLoading::exiting : ViewLoading::noDrawingLibrary;
    if (answer != ViewLoading::allowed) printError(answer == ViewLoading::exiting ? kExiting : kNoDrawingLibrary);
    return answer;
}

struct EditorRecord {
    std::weak_ptr<AUAudioUnit> unit;
    std::weak_ptr<AUViewController> editor;
};
std::mutex editorsMutex;
// Units and their editors by the unit's address; a record goes once its editor has gone.
std::map<const AUAudioUnit*, EditorRecord>& editors() {
    static auto* map = new std::map<const AUAudioUnit*, EditorRecord>;
    return *map;
}
}  // namespace

void AUViewControllerKeepEditor(const AUAudioUnitPtr& unit, const AUViewControllerPtr& controller) {
    std::lock_guard lock(editorsMutex);
    auto& map = editors();
    for (auto it = map.begin(); it != map.end();) it = it->second.editor.expired() ? map.erase(it) : std::next(it);
    map[unit.get()] = {unit, controller};
}

AUViewControllerPtr AUViewControllerEditorOfUnit(const AUAudioUnit* unit) {
    std::lock_guard lock(editorsMutex);
    auto it = editors().find(unit);
    // A new unit may live at the address of a gone one: the record must be of this unit.
    if (it == editors().end() || it->second.unit.expired()) return nullptr;
    return it->second.editor.lock();
}

bool AUViewController::loadViewForRequest() {
    // The drawing library is opened, the view loaded and the editor connected under the
    // exit guard: exit waits for them, or refuses them once it has begun.
    ExitHold hold(kViewLoad);
    // A view another road loaded has the drawing library already.
    if (mayLoadView(hold, !isViewLoaded()) != ViewLoading::allowed) return false;
    loadViewIfNeeded();
    runWorkWaitingForView();
    return true;
}

void AUViewController::loadView() {
    // The drawing library is opened and the view made under the exit guard, as for a request.
    ExitHold hold(kViewLoad);
    switch (mayLoadView(hold, true)) {
    case ViewLoading::allowed: break;
    case ViewLoading::exiting: loadStandInView(); return;
    case ViewLoading::noDrawingLibrary: fatalError("the editor's view was taken without the drawing library");
    }
    UIViewController::loadView();
    // The work runs once `viewDidLoad` is over: a request runs it before its answer; after
    // any other road the main queue runs it.
    if (!afterRequest_.empty())
        DispatchQueue::main().async([weak = weakSelf(this)] {
            if (auto self = weak.lock()) self->runWorkWaitingForView();
        });
}

void AUViewController::afterViewRequested(std::function<void()> work) {
    if (isOwnViewLoaded()) work();
    else afterRequest_.push_back(std::move(work));
}

void AUViewController::runWorkWaitingForView() {
    const auto waiting = std::move(afterRequest_);
    afterRequest_.clear();
    for (const auto& work : waiting) work();
}

void AUAudioUnitRequestViewController(const AUAudioUnitPtr& unit,
                                      std::function<void(AUViewControllerPtr controller)> completion) {
    auto controller = AUViewControllerEditorOfUnit(unit.get());
    DispatchQueue::main().async([completion = std::move(completion), controller] {
        const bool loaded = controller && controller->loadViewForRequest();
        if (completion) completion(loaded ? controller : nullptr);
    });
}
