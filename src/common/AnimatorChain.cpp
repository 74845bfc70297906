/*
 * Each call is one tick of the chain. It takes the current item, reports it through onAnimation,
 * then steps it (synchronous) or starts it (asynchronous), and moves the index by the direction.
 * Once the index leaves the list, finishRun ends the run. The stop count read at the start lets
 * each later step see that a callback stopped the chain.
 */
#include "common/AnimatorChain.h"

#include "foundation/Print.h"

void AnimatorChain::add(const AnimatorPtr& item) {
    if (item) animators_.push_back(item);
}

void AnimatorChain::remove(const AnimatorPtr& item) {
    if (item) removeFirst(animators_, item);
}

void AnimatorChain::removeAll() {
    auto keep = keepAlive();
    stop();
    animators_.clear();
}

AnimatorPtr AnimatorChain::getCurrentItem() const {
    if (currentIndex_ < 0 || currentIndex_ >= int64_t(animators_.size())) return nullptr;
    return animators_[std::size_t(currentIndex_)];
}

void AnimatorChain::animate() {
    if (animators_.empty()) {
        print("WARNUNG: Es sind keine Animator Objekte definiert.");
        return;
    }
    auto keep = keepAlive();
    const auto stops = stopCount();
    const auto last = int64_t(animators_.size()) - 1;
    // Only the first tick of a backwards run jumps to the last item; later ticks keep the index
    // they moved to.
    if (!running_ && direction_ < 0) currentIndex_ = last;
    running_ = true;
    // An index left past the end by remove() comes back to the last item: 3 items with index 5
    // gives index 2.
    if (currentIndex_ < 0 || currentIndex_ > last) currentIndex_ = last;

    const AnimatorPtr item = animators_[std::size_t(currentIndex_)];
    if (auto callback = onAnimation) callback(*this, item);
    if (stopCount() != stops) return;
    if (!async) {
        item->animate();
        if (stopCount() != stops) return;
        if (item->isFinished()) currentIndex_ += direction_;
    } else {
        item->start();
        if (stopCount() != stops) return;
        currentIndex_ += direction_;
    }
    const bool passedTheEnd = direction_ < 0 ? currentIndex_ < 0 : currentIndex_ >= int64_t(animators_.size());
    if (passedTheEnd) finishRun();
}

void AnimatorChain::reset() {
    auto keep = keepAlive();
    invalidateTimer();
    currentIndex_ = 0;
    running_ = false;
}
