#pragma once
// Places value animators on a timeline of frames.
//
// Each item is added at a start frame (kept in the animator itself, `startFrame()`). Every
// firing of the timer advances the frame counter by one and runs a tick: items whose
// start frame has come move into the active list, every active item is stepped once and
// leaves the list when it finishes, and the run ends (`onFinished`, then `stop()`) on the
// tick at which the frame counter reaches the length of the timeline — the largest end
// frame (start frame plus frame count) met since the last `removeAll()`. So an item that
// starts at frame 0 is still one step short of its end when the run ends.
//
// The search for items to start begins at a cursor, not at the start of the timeline:
// an item added during a run before the cursor waits until `stop()` or `seek` moves the
// cursor back. `pause()` keeps the ticks from doing anything while the frame counter runs
// on; the flag survives `stop()` and `start()`. Run mechanics: AnimatorCollection.h.
//                                                                                 [main]

#include "common/AnimatorCollection.h"

class AnimationSequencer : public AnimatorCollection<AnimationSequencer> {
public:
    static std::shared_ptr<AnimationSequencer> make() { return std::make_shared<AnimationSequencer>(); }

    // Sets the item's start frame, puts it into the timeline (sorted by start frame, equal
    // frames in the order added) and updates the length. An absent item prints an error.
    virtual void add(const AnimatorPtr& item, int64_t frame);
    // Removes the first timeline entry that is the item; an active item goes on being
    // stepped until it finishes. The length never shrinks.
    virtual void remove(const AnimatorPtr& item);
    // Empties the timeline and sets the length to 0; the timer, the active list, the
    // cursor and the frame counter stay.
    virtual void removeAll();
    virtual int64_t getCount() const { return int64_t(animators_.size()); }
    virtual int64_t getCurrentCount() const { return int64_t(animatedItems_.size()); }
    virtual int64_t getCurrentFrame() const { return currentFrame_; }
    virtual int64_t getCurrentIndex() const { return currentIndex_; }
    // The length of the timeline.
    int64_t getMaxFrames() const { return maxFrames_; }
    void stop() override { reset(); }
    virtual void pause() { suspended_ = true; }
    virtual void continue_() { suspended_ = false; }
    // Sets every item of the timeline up again.
    virtual void rewind();
    // Moves the frame counter to `frame`: beyond the length it stops the sequencer;
    // otherwise items that start before `frame` are stopped (and the cursor passes them)
    // and every other item is rewound.
    virtual void seek(int64_t frame);
    // One tick, without advancing the frame counter.
    void animate() override;
    // Raises the length to every item's end frame.
    virtual void calculateFrames();

protected:
    void fire() override;

private:
    void findAnimators();
    void scheduleItem(const AnimatorPtr& item);
    void reset();

    int64_t currentFrame_ = 0;
    int64_t maxFrames_ = 0;
    AnimatorList animators_;
    AnimatorList animatedItems_;
    int64_t currentIndex_ = 0;
    bool suspended_ = false;
};
