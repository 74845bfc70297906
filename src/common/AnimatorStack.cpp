/*
 * Each tick steps every unfinished item once, working on a copy of the list so that callbacks
 * adding or stopping items cannot disturb the loop.
 */
#include "common/AnimatorStack.h"

void AnimatorStack::add(const AnimatorPtr& item) {
    if (item) animators_.push_back(item);
}

void AnimatorStack::animate() {
    auto keep = keepAlive();
    const auto stops = stopCount();
    const AnimatorList items = animators_;
    bool stepped = false;
    for (const auto& item : items) {
        if (item->isFinished()) continue;
        if (auto callback = onAnimation) callback(*this, item);
        if (stopCount() != stops) return;
        item->animate();
        stepped = true;
        if (stopCount() != stops) return;
        if (item->isFinished() && removeFirst(animators_, item))
            if (auto callback = onRemovedItem) callback(*this, item);
        if (stopCount() != stops) return;
    }
    // The run ends only on a tick in which the list was empty or every item was already finished.
    if (!stepped) finishRun();
}

void AnimatorStack::reset() {
    auto keep = keepAlive();
    invalidateTimer();
    animators_.clear();
}
