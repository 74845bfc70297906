#pragma once
// The audio session. Linux has no session to negotiate, so category and activation
// calls succeed and are remembered; tests can make the next call of either kind fail.

#include <mutex>
#include <string>

#include "foundation/NSError.h"

using AVAudioSessionCategory = std::string;
using AVAudioSessionMode = std::string;
using AVAudioSessionCategoryOptions = unsigned long;
using AVAudioSessionSetActiveOptions = unsigned long;

// Texts without destructors: another thread may still pass them while the statics end.
inline constexpr char AVAudioSessionCategoryAmbient[] = "AVAudioSessionCategoryAmbient";
inline constexpr char AVAudioSessionCategorySoloAmbient[] = "AVAudioSessionCategorySoloAmbient";
inline constexpr char AVAudioSessionCategoryPlayback[] = "AVAudioSessionCategoryPlayback";
inline constexpr char AVAudioSessionModeDefault[] = "AVAudioSessionModeDefault";

class AVAudioSession {
public:
    static AVAudioSession& sharedInstance();

    // `setCategory:mode:options:error:`                                          [any]
    bool setCategory(const AVAudioSessionCategory& category, const AVAudioSessionMode& mode,
                     AVAudioSessionCategoryOptions options, NSErrorPtr* outError);
    // `setActive:withOptions:error:`                                              [any]
    bool setActive(bool active, AVAudioSessionSetActiveOptions options, NSErrorPtr* outError);

    AVAudioSessionCategory category() const;
    AVAudioSessionMode mode() const;
    bool isActive() const;

    // The next call of that kind fails with `error` (null: it succeeds again).    [any]
    void failNextCategoryChange(NSErrorPtr error);
    void failNextActivation(NSErrorPtr error);

private:
    mutable std::mutex mutex_;
    AVAudioSessionCategory category_ = AVAudioSessionCategorySoloAmbient;
    AVAudioSessionMode mode_ = AVAudioSessionModeDefault;
    bool active_ = false;
    NSErrorPtr categoryError_;
    NSErrorPtr activationError_;
};
