#include "avfaudio/AVAudioMedia.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "audiotoolbox/AudioMediaLibrary.h"

namespace {

std::atomic<AVAudioDefaultDriverMaker> defaultDriverMaker{nullptr};
std::atomic<AVAudioStreamConverterMaker> streamConverterMaker{nullptr};

template <class Maker>
Maker loaded(std::atomic<Maker>& maker) {
    if (Maker found = maker.load()) return found;
    AudioMediaLibraryLoad();
    return maker.load();
}

// Stands in for the default device when the media library is missing: it refuses to start.
class MissingDriver : public AVAudioOutputDriver {
public:
    AVAudioFormatPtr format() const override { return format_; }
    bool start(RenderFunction, NSErrorPtr* outError) override {
        setError(outError, NSError::errorWithDomain(NSPOSIXErrorDomain, ENOENT,
                                                    {{NSLocalizedDescriptionKey, "The audio media library is missing."}}));
        return false;
    }
    void stop() override {}
    std::string name() const override { return "none"; }

private:
    AVAudioFormatPtr format_ = AVAudioFormat::standardFormat(48000, 2);
};

}  // namespace

void AVAudioMediaSetDefaultDriverMaker(AVAudioDefaultDriverMaker maker) { defaultDriverMaker.store(maker); }

void AVAudioMediaSetStreamConverterMaker(AVAudioStreamConverterMaker maker) { streamConverterMaker.store(maker); }

AVAudioOutputChoice AVAudioOutputChoice::fromText(const std::string& text) {
    if (text == "offline") return offline();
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
    if (state.chosen) return;
    const char* text = std::getenv("QBP_AUDIO_OUTPUT");
    state.choice = AVAudioOutputChoice::fromText(text ? text : "");
    state.chosen = true;
}

// The device the program opened, once; null when the choice is another.
std::shared_ptr<AVAudioOutputDriver> takeOpenedDevice() {
    auto& state = outputChoice();
    std::lock_guard guard(state.lock);
    chooseFromEnvironmentOnce(state);
    if (state.choice.kind != AVAudioOutputChoice::Kind::openedDevice) return nullptr;
    auto device = std::move(state.choice.device);
    state.choice = {};  // a device serves one engine; later ones open the default again
    return device;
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

std::shared_ptr<AVAudioOutputDriver> AVAudioOutputDriver::makeDefault() {
    if (auto device = takeOpenedDevice()) return device;
    if (auto maker = loaded(defaultDriverMaker)) return maker();
    return std::make_shared<MissingDriver>();
}

std::unique_ptr<AVAudioStreamConverter> AVAudioStreamConverter::make(const AVAudioFormat& from, const AVAudioFormat& to,
                                                                     AUAudioFrameCount maximumFrames) {
    if (auto maker = loaded(streamConverterMaker)) return maker(from, to, maximumFrames);
    return nullptr;
}
