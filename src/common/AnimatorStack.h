#pragma once
// Runs value animators side by side on one timer: every tick steps each unfinished item
// once and takes out the items that have just finished. The first tick that steps
// nothing ends the run (`onFinished`, then `stop()`), which leaves the stack empty.
//
// An item that is already finished when added is skipped, never removed by a tick and
// does not delay the end; the final `stop()` removes it with the rest. The same animator
// may be added twice: it is stepped once per entry, and only its first entry is removed
// when it finishes. Run mechanics: AnimatorCollection.h.                          [main]

#include "common/AnimatorCollection.h"

class AnimatorStack : public AnimatorCollection<AnimatorStack> {
public:
    static std::shared_ptr<AnimatorStack> make() { return std::make_shared<AnimatorStack>(); }

    // Appends the item; an absent one is ignored. Added during a tick, it is first seen
    // by the next tick.
    virtual void add(const AnimatorPtr& item);
    virtual int64_t getCount() const { return int64_t(animators_.size()); }
    // A copy of the list.
    virtual AnimatorList getItems() const { return animators_; }
    void stop() override { reset(); }
    void animate() override;
    // Invalidates the timer and empties the list; interval and callbacks stay.
    virtual void reset();

    // After a finished item has been taken out of the list.
    ItemCallback onRemovedItem;

private:
    AnimatorList animators_;
};
