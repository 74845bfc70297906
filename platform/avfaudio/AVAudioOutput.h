#pragma once
// What an engine renders its output through: a driver calling a render function on its
// own thread. `makeDefault` makes the one the process's output choice names
// (AVAudioOutputChoice.h). The drivers themselves (a device through PortAudio, the
// offline driver) are in the media library (AVAudioOutputDriver.h), which `makeDefault`
// loads when needed (AVAudioMedia.h).

#include <functional>
#include <memory>
#include <string>

#include "audiotoolbox/AudioTypes.h"
#include "avfaudio/AVAudioFormat.h"
#include "foundation/NSError.h"

class AVAudioOutputDriver {
public:
    // Fills `frames` frames, one pointer per channel of the driver's format.  [render]
    using RenderFunction = std::function<void(AUAudioFrameCount frames, float* const* out)>;

    virtual ~AVAudioOutputDriver() = default;
    // Deinterleaved float32 at the device's rate and channel count.
    virtual AVAudioFormatPtr format() const = 0;
    // Opens what the driver writes to, so that a start soon after is quick; a start
    // without it opens it itself. False, with the reason, when it cannot. [any]
    virtual bool prepare(NSErrorPtr* /*outError*/) { return true; }
    // Starts calling `render` on the driver's thread.                   [any]
    virtual bool start(RenderFunction render, NSErrorPtr* outError) = 0;
    // Returns once `render` is no longer called.                        [any]
    virtual void stop() = 0;
    virtual std::string name() const = 0;

    static std::shared_ptr<AVAudioOutputDriver> makeDefault();
};
