/*
 * Keeps the session's category, mode and activation flag behind one mutex. Each setter first
 * consumes any failure queued by failNextCategoryChange or failNextActivation, so exactly one call
 * of that kind fails and leaves the stored state unchanged. Later calls succeed again.
 */
#include "avfaudio/AVAudioSession.h"

namespace {

// Hands an injected failure to the caller once; false when there is one.
bool passInjected(NSErrorPtr& injected, NSErrorPtr* outError) {
    // With nothing queued, the caller goes on and applies its change.
    if (!injected) return true;
    setError(outError, std::move(injected));
    // Clearing the pointer makes the failure one-shot, whatever the move left behind.
    injected.reset();
    return false;
}

}  // namespace

AVAudioSession& AVAudioSession::sharedInstance() {
    static auto* session = new AVAudioSession;  // another thread may still use it while the statics end
    return *session;
}

bool AVAudioSession::setCategory(const AVAudioSessionCategory& category, const AVAudioSessionMode& mode,
                                 AVAudioSessionCategoryOptions, NSErrorPtr* outError) {
    std::lock_guard lock(mutex_);
    // The check runs under the lock, so a queued failure is consumed by exactly one caller even
    // when calls race.
    if (!passInjected(categoryError_, outError)) return false;
    category_ = category;
    mode_ = mode;
    return true;
}

bool AVAudioSession::setActive(bool active, AVAudioSessionSetActiveOptions, NSErrorPtr* outError) {
    std::lock_guard lock(mutex_);
    if (!passInjected(activationError_, outError)) return false;
    active_ = active;
    return true;
}

AVAudioSessionCategory AVAudioSession::category() const {
    std::lock_guard lock(mutex_);
    return category_;
}

AVAudioSessionMode AVAudioSession::mode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

bool AVAudioSession::isActive() const {
    std::lock_guard lock(mutex_);
    return active_;
}

void AVAudioSession::failNextCategoryChange(NSErrorPtr error) {
    std::lock_guard lock(mutex_);
    categoryError_ = std::move(error);
}

void AVAudioSession::failNextActivation(NSErrorPtr error) {
    std::lock_guard lock(mutex_);
    activationError_ = std::move(error);
}
