/*
 * Runs animators on a frame timeline. `animators_` holds every item, kept sorted by start frame.
 * `animatedItems_` holds the items being stepped in the current run, and `currentIndex_` is the
 * cursor where the search for items to start begins. `maxFrames_` only grows, through
 * `calculateFrames`, until `removeAll`. `fire` advances the frame counter and then runs a tick.
 * Callbacks may stop the sequencer mid-tick; a change in `stopCount()` ends the tick immediately.
 */
#include "common/AnimationSequencer.h"

#include <algorithm>

#include "foundation/Print.h"

void AnimationSequencer::add(const AnimatorPtr& item, int64_t frame) {
    // An absent item leaves the timeline and the length unchanged.
    if (!item) {
        print("FEHLER: Das Animator Objekt ist ungültig.");
        return;
    }
    item->setStartFrame(frame);
    animators_.push_back(item);
    // Because the sort is stable, items added with the same frame keep their order of addition.
    // The whole list is re-sorted after every add.
    std::stable_sort(animators_.begin(), animators_.end(),
                     [](const AnimatorPtr& a, const AnimatorPtr& b) { return a->startFrame() < b->startFrame(); });
    // The length becomes the largest end frame seen so far. With items (start 0, 10 frames) and
    // (start 5, 20 frames), it is 25.
    calculateFrames();
}

void AnimationSequencer::remove(const AnimatorPtr& item) {
    if (item) removeFirst(animators_, item);
    // `calculateFrames` can only raise the length, so removing the item with the latest end frame
    // does not shorten the timeline.
    calculateFrames();
}

void AnimationSequencer::removeAll() {
    animators_.clear();
    // The length has to be zeroed here because `calculateFrames` never lowers it.
    maxFrames_ = 0;
}

void AnimationSequencer::rewind() {
    // The loop runs over a copy, so changes to the timeline made while the items rewind do not
    // disturb it.
    const AnimatorList items = animators_;
    for (const auto& item : items) item->rewind();
}

void AnimationSequencer::seek(int64_t frame) {
    currentFrame_ = frame;
    currentIndex_ = 0;
    // A frame equal to the length is still accepted. Beyond it, `stop` resets the frame counter to
    // 0, overwriting the value just set.
    if (frame > maxFrames_) {
        stop();
        return;
    }
    const AnimatorList items = animators_;
    for (const auto& item : items) {
        // The test is strict: with seek(5), an item starting at frame 3 is stopped and passed by
        // the cursor, while one starting at frame 5 is rewound and can start on the next tick.
        if (item->startFrame() < frame) {
            item->stop();
            ++currentIndex_;
        } else {
            item->rewind();
        }
    }
}

void AnimationSequencer::fire() {
    ++currentFrame_;
    animate();
}

void AnimationSequencer::animate() {
    if (suspended_) return;
    if (animators_.empty()) {
        print("WARNUNG: Es sind keine Animator Objekte definiert.");
        return;
    }
    auto keep = keepAlive();
    // The stop count is read before any callback runs. If it has changed after a callback or a
    // step, the sequencer was stopped meanwhile, and the tick returns without removing items or
    // finishing the run.
    const auto stops = stopCount();
    findAnimators();
    // The loop runs over a copy because finished items are removed from `animatedItems_` inside
    // it.
    const AnimatorList active = animatedItems_;
    for (const auto& item : active) {
        // The callback sees each item before its step.
        if (auto callback = onAnimation) callback(*this, item);
        if (stopCount() != stops) return;
        item->animate();
        if (stopCount() != stops) return;
        if (item->isFinished()) removeFirst(animatedItems_, item);
    }
    // With a length of 10, the tick on which the frame counter reaches 10 ends the run. A paused
    // sequencer or an empty timeline returned earlier and never reaches this point.
    if (currentFrame_ >= maxFrames_) finishRun();
}

void AnimationSequencer::findAnimators() {
    // The search starts at the cursor, never below 0, and scans to the end of the timeline. The
    // cursor ends on the last position whose item was due and unfinished this tick.
    for (auto position = std::max<int64_t>(currentIndex_, 0); position < int64_t(animators_.size()); ++position) {
        const auto& item = animators_[std::size_t(position)];
        // Finished items are skipped, so they do not move the cursor.
        if (item->startFrame() <= currentFrame_ && !item->isFinished()) {
            currentIndex_ = position;
            scheduleItem(item);
        }
    }
}

void AnimationSequencer::scheduleItem(const AnimatorPtr& item) {
    // `findAnimators` rescans from the cursor on every tick, so without this check an item already
    // active would be added again each frame.
    if (std::find(animatedItems_.begin(), animatedItems_.end(), item) == animatedItems_.end())
        animatedItems_.push_back(item);
}

void AnimationSequencer::calculateFrames() {
    // With an empty timeline the length is left as it was.
    for (const auto& item : animators_) maxFrames_ = std::max(maxFrames_, item->startFrame() + item->frames());
}

void AnimationSequencer::reset() {
    auto keep = keepAlive();
    // Only the timer, the cursor and the frame counter are reset. The active list and the pause
    // flag stay as they are.
    invalidateTimer();
    currentIndex_ = 0;
    currentFrame_ = 0;
}
