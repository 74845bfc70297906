/*
 * Supplies the outside back ends the engine needs: the default output driver and the stream
 * converter. Each maker is an atomic function pointer that the media library sets and that is
 * looked up through PlatformLibraryFind with AudioMediaLibraryLoad. With no maker, the driver
 * falls back to one that refuses to start and the converter to null.
 */
#include "avfaudio/AVAudioMedia.h"

#include <atomic>
#include <cerrno>

#include "audiotoolbox/AudioMediaLibrary.h"
#include "avfaudio/AVAudioOutputChoice.h"
#include "foundation/PlatformLibrary.h"

namespace {

std::atomic<AVAudioDefaultDriverMaker> defaultDriverMaker{nullptr};
std::atomic<AVAudioStreamConverterMaker> streamConverterMaker{nullptr};

// Stands in for the default device when the media library is missing: it refuses to start.
class MissingDriver : public AVAudioOutputDriver {
public:
    AVAudioFormatPtr format() const override { return format_; }
    bool start(RenderFunction, NSErrorPtr* outError) override {
        setError(outError,
                 NSError::errorWithDomain(NSPOSIXErrorDomain, ENOENT,
                                          {{NSLocalizedDescriptionKey, "The audio media library is missing."}}));
        return false;
    }
    void stop() override {}
    std::string name() const override { return "none"; }

private:
    // A real standard format, 48000 Hz stereo, so the output node has a format and the graph can
    // still be connected; only start fails.
    AVAudioFormatPtr format_ = AVAudioFormat::standardFormat(48000, 2);
};

}  // namespace

void AVAudioMediaSetDefaultDriverMaker(AVAudioDefaultDriverMaker maker) { defaultDriverMaker.store(maker); }

void AVAudioMediaSetStreamConverterMaker(AVAudioStreamConverterMaker maker) { streamConverterMaker.store(maker); }

std::shared_ptr<AVAudioOutputDriver> AVAudioOutputDriver::makeDefault() {
    // A device already opened elsewhere is taken first, before any library is looked up.
    if (auto device = AVAudioOutputTakeOpenedDevice()) return device;
    if (auto maker = PlatformLibraryFind(defaultDriverMaker, AudioMediaLibraryLoad)) return maker();
    return std::make_shared<MissingDriver>();
}

std::unique_ptr<AVAudioStreamConverter> AVAudioStreamConverter::make(const AVAudioFormat& from, const AVAudioFormat& to,
                                                                     AUAudioFrameCount maximumFrames) {
    if (auto maker = PlatformLibraryFind(streamConverterMaker, AudioMediaLibraryLoad))
        return maker(from, to, maximumFrames);
    return nullptr;
}
