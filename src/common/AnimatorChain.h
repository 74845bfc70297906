#pragma once
// Runs value animators one after another on one timer.
//
// Synchronous (the default): each tick steps the current item once and moves on when it
// has finished, so each item runs to its end before the next begins. Asynchronous: each
// tick starts the current item on its own timer and moves on at once; the run then ends
// when every item has been started, and the items run on after the chain has stopped.
//
// Forwards, a run begins at the current item (the first after creation and after
// `stop()`) and ends once the index has passed the last item. Backwards
// (`setBackwards(true)`), a run begins at the last item and ends once the index has
// dropped below 0. Either way the end is `onFinished`, then `stop()`, which sets the index
// back to 0 and keeps the items. A tick on an empty chain prints a warning and changes
// nothing. Run mechanics: AnimatorCollection.h.                                   [main]

#include "common/AnimatorCollection.h"

class AnimatorChain : public AnimatorCollection<AnimatorChain> {
public:
    static std::shared_ptr<AnimatorChain> make() { return std::make_shared<AnimatorChain>(); }

    // Appends the item; an absent one is ignored.
    virtual void add(const AnimatorPtr& item);
    // Removes the first entry that is the item; the index is not adjusted (the next tick
    // brings an index beyond the end back to the last item).
    virtual void remove(const AnimatorPtr& item);
    // `stop()`, then empties the list, without `onFinished`.
    virtual void removeAll();
    virtual int64_t getCount() const { return int64_t(animators_.size()); }
    virtual int64_t getCurrentIndex() const { return currentIndex_; }
    // The entry at the index; null when the index lies outside the list.
    virtual AnimatorPtr getCurrentItem() const;
    void stop() override { reset(); }
    // Steps backwards (true) or forwards (false); the index stays where it is.
    virtual void setBackwards(bool direction) { direction_ = direction ? -1 : 1; }
    void animate() override;

    // Start the items on their own timers instead of stepping them.
    bool async = false;

private:
    void reset();

    AnimatorList animators_;
    int64_t currentIndex_ = 0;
    int64_t direction_ = 1;
    // A run is under way: its first tick has chosen where it begins.
    bool running_ = false;
};
