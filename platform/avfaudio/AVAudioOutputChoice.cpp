/*
 * Keeps the process's output choice behind one mutex. An explicit choice wins over the
 * environment, which is parsed only on the first read if nothing was chosen before. Taking the
 * opened device resets the choice to the default device, so a second take returns null.
 */
#include "avfaudio/AVAudioOutputChoice.h"

#include <cstdlib>
#include <mutex>

AVAudioOutputChoice AVAudioOutputChoice::fromText(const std::string& text) {
    // Only an exact match counts: "Offline" falls to the default device.
    if (text == "offline") return offline();
    // The path is the text after the four-character prefix: "wav:out.wav" writes "out.wav".
    if (text.rfind("wav:", 0) == 0) return wavFile(text.substr(4));
    return defaultDevice();
}

namespace {

struct OutputChoice {
    std::mutex lock;
    bool chosen = false;
    AVAudioOutputChoice choice;
};

// Read under its lock; the environment is parsed the first time, if nothing was chosen.
OutputChoice& outputChoice() {
    static auto* shared = new OutputChoice;  // engines may stop during exit
    return *shared;
}

void chooseFromEnvironmentOnce(OutputChoice& state) {
    // Once anything is chosen, by a call or by this parse, the environment is never read again.
    if (state.chosen) return;
    const char* text = std::getenv("QBP_AUDIO_OUTPUT");
    state.choice = AVAudioOutputChoice::fromText(text ? text : "");
    state.chosen = true;
}

}  // namespace

void AVAudioOutputChoose(AVAudioOutputChoice choice) {
    auto& state = outputChoice();
    std::lock_guard guard(state.lock);
    state.choice = std::move(choice);
    state.chosen = true;
}

AVAudioOutputChoice AVAudioOutputChosen() {
    auto& state = outputChoice();
    std::lock_guard guard(state.lock);
    chooseFromEnvironmentOnce(state);
    return state.choice;
}

std::shared_ptr<AVAudioOutputDriver> AVAudioOutputTakeOpenedDevice() {
    using Kind = AVAudioOutputChoice::Kind;
    auto& state = outputChoice();
    std::lock_guard guard(state.lock);
    chooseFromEnvironmentOnce(state);
    switch (state.choice.kind) {
    case Kind::openedDevice: break;
    case Kind::defaultDevice:
    case Kind::offline:
    case Kind::wavFile: return nullptr;
    }
    auto device = std::move(state.choice.device);
    // A value-initialised choice is the default device.
    state.choice = {};
    return device;
}
