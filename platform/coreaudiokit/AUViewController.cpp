#include "coreaudiokit/AUViewController.h"

#include <map>
#include <mutex>

#include "coregraphics/CGDrawingLibrary.h"
#include "dispatch/Dispatch.h"
#include "foundation/ExitGuard.h"
#include "foundation/Print.h"

namespace {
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
    if (isViewLoaded()) return true;
    // The drawing library is opened, the view loaded and the editor connected under the
    // exit guard: exit waits for them, or refuses them once it has begun.
    ExitHold hold;
    if (!hold.admitted() || !CGDrawingLibraryLoad()) {
        printError(
            ExitGuardExiting()
                ? "AUViewController: ERROR: the view cannot be loaded: the process is exiting."
                : "AUViewController: ERROR: the view cannot be loaded: the platform's drawing library is missing.");
        return false;
    }
    loadViewIfNeeded();
    const auto waiting = std::move(afterRequest_);
    afterRequest_.clear();
    for (const auto& work : waiting) work();
    return true;
}

void AUAudioUnitRequestViewController(const AUAudioUnitPtr& unit,
                                      std::function<void(AUViewControllerPtr controller)> completion) {
    auto controller = AUViewControllerEditorOfUnit(unit.get());
    DispatchQueue::main().async([completion = std::move(completion), controller] {
        const bool loaded = controller && controller->loadViewForRequest();
        if (completion) completion(loaded ? controller : nullptr);
    });
}
