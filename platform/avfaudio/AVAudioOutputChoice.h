#pragma once
// Where `AVAudioOutputDriver::makeDefault` sends the sound: the paced offline driver, the
// same writing a WAV file, a device the program opened itself, or PortAudio's default
// device. A program sets it once (`AVAudioOutputChoose`); until then QBP_AUDIO_OUTPUT is
// read once, for scripts: "offline", "wav:<path>", anything else (or nothing) for the
// default device.
//
// Every decision on the kind is a `switch` without `default`, so a new kind does not
// compile until each of them handles it.

#include <memory>
#include <string>

#include "avfaudio/AVAudioOutput.h"

struct AVAudioOutputChoice {
    enum class Kind {
        defaultDevice,  // PortAudio's default device, opened when an engine starts
        openedDevice,   // `device`, opened by the program; the next `makeDefault` takes it
        offline,        // the offline driver, paced in real time
        wavFile,        // the same, writing `wavPath`
    };
    Kind kind = Kind::defaultDevice;
    std::string wavPath;
    std::shared_ptr<AVAudioOutputDriver> device;

    static AVAudioOutputChoice defaultDevice() { return {}; }
    static AVAudioOutputChoice openedDevice(std::shared_ptr<AVAudioOutputDriver> driver) {
        return {Kind::openedDevice, {}, std::move(driver)};
    }
    static AVAudioOutputChoice offline() { return {Kind::offline, {}, nullptr}; }
    static AVAudioOutputChoice wavFile(std::string path) { return {Kind::wavFile, std::move(path), nullptr}; }
    // The choice QBP_AUDIO_OUTPUT's text names.
    static AVAudioOutputChoice fromText(const std::string& text);
};

void AVAudioOutputChoose(AVAudioOutputChoice choice);  // [any]
// The choice in force; an opened device stays in it until `makeDefault` takes it. [any]
AVAudioOutputChoice AVAudioOutputChosen();
// Takes the device the program opened out of the choice, which becomes the default
// device: a device serves one engine. Null when the choice is another.     [any]
std::shared_ptr<AVAudioOutputDriver> AVAudioOutputTakeOpenedDevice();
