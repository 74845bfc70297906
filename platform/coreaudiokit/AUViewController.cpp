#include "coreaudiokit/AUViewController.h"

#include <map>
#include <mutex>

#include "dispatch/Dispatch.h"

namespace {
std::mutex editorsMutex;
// Units and their editors; an entry goes when its unit has gone.
std::map<const AUAudioUnit*, std::pair<std::weak_ptr<AUAudioUnit>, AUViewControllerPtr>>& editors() {
    static auto* map = new std::map<const AUAudioUnit*, std::pair<std::weak_ptr<AUAudioUnit>, AUViewControllerPtr>>;
    return *map;
}
} // namespace

void AUViewControllerKeepEditor(const AUAudioUnitPtr& unit, const AUViewControllerPtr& controller) {
    std::lock_guard lock(editorsMutex);
    auto& map = editors();
    for (auto it = map.begin(); it != map.end();) it = it->second.first.expired() ? map.erase(it) : std::next(it);
    map[unit.get()] = {unit, controller};
}

AUViewControllerPtr AUViewControllerEditorOfUnit(const AUAudioUnit* unit) {
    std::lock_guard lock(editorsMutex);
    auto it = editors().find(unit);
    if (it == editors().end() || it->second.first.expired()) return nullptr;
    return it->second.second;
}

void AUAudioUnitRequestViewController(const AUAudioUnitPtr& unit,
                                      std::function<void(AUViewControllerPtr controller)> completion) {
    auto controller = AUViewControllerEditorOfUnit(unit.get());
    DispatchQueue::main().async([completion = std::move(completion), controller] {
        if (completion) completion(controller);
    });
}
