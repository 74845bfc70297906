/*
 * Keeps a table, shared by the whole process, from each unit's address to weak pointers to that
 * unit and its editor. A request answers the editor only while the recorded unit still lives and
 * is the unit asked about, so a new unit at a gone unit's address gets nothing.
 */
#include "coreaudiokit/AUAudioUnitViewController.h"

#include <map>
#include <mutex>

namespace {

struct Editors {
    std::mutex mutex;
    std::map<const AUAudioUnit*, std::pair<std::weak_ptr<AUAudioUnit>, std::weak_ptr<UIViewController>>> byUnit;
};

Editors& editors() {
    // Allocated once and never deleted, so calls made while the process exits still find it.
    static Editors* shared = new Editors;
    return *shared;
}

} // namespace

void AUAudioUnitSetViewController(const AUAudioUnitPtr& unit, const UIViewControllerPtr& controller) {
    if (!unit) return;
    auto& e = editors();
    std::lock_guard lock(e.mutex);
    // Records whose unit has gone are dropped on each set, before the new record is written.
    for (auto it = e.byUnit.begin(); it != e.byUnit.end();) {
        it = it->second.first.expired() ? e.byUnit.erase(it) : std::next(it);
    }
    e.byUnit[unit.get()] = {unit, controller};
}

void AUAudioUnitRequestViewController(const AUAudioUnitPtr& unit, AUViewControllerCompletion completion) {
    UIViewControllerPtr controller;
    if (unit) {
        auto& e = editors();
        std::lock_guard lock(e.mutex);
        auto it = e.byUnit.find(unit.get());
        if (it != e.byUnit.end() && it->second.first.lock() == unit) controller = it->second.second.lock();
    }
    if (completion) completion(controller);
}
