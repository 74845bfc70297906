#pragma once
// Puts the output choice and the synthesiser's driver maker back as they were when the
// scope began, also when an assertion ends the test early: a maker left installed would
// point at the test's destroyed locals. Declare it after what the maker captures.

#include "avfaudio/AVAudioOutputChoice.h"
#include "music/MusicSynthesizer.h"

class AudioOutputScope {
public:
    AudioOutputScope() : choice_(AVAudioOutputChosen()) {}
    ~AudioOutputScope() {
        MusicSynthesizerSetDriverMaker({});
        AVAudioOutputChoose(choice_);
    }
    AudioOutputScope(const AudioOutputScope&) = delete;
    AudioOutputScope& operator=(const AudioOutputScope&) = delete;

private:
    AVAudioOutputChoice choice_;
};
