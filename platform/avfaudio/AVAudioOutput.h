#pragma once
// What an engine renders its output through: a driver calling a render function on its
// own thread. `makeDefault` makes the one the process's output choice names
// (AVAudioOutputChoice.h). The drivers themselves (a device through PortAudio, the
// offline driver) are in the media library (AVAudioOutputDriver.h), which `makeDefault`
// loads when needed (AVAudioMedia.h).
//
// A driver that also writes what it renders (the offline driver's sound file) answers for
// it through the same interface, so that a program asks without knowing which driver it
// has; a device writes nothing, and its answers are empty.

#include <chrono>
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

    // --- What the driver writes (nothing, for a device) ---
    // Why it could not be written whole, as soon as that is found; empty while all went
    // well.                                                                        [any]
    virtual std::string writeFailure() const { return {}; }
    // Told once, with the file, the reason and what became of the file ("the file is
    // removed"), as soon as it fails; on a thread of the driver's, or on the one whose
    // wait gave up.
    using WriteFailureHandler =
        std::function<void(const std::string& path, const std::string& reason, const std::string& outcome)>;
    virtual void setWriteFailureHandler(WriteFailureHandler /*handler*/) {}  // [any]
    // Asked about ten times a second while a wait for the file goes on, with how long it
    // has waited: a reason ends the wait at once, as a stall does; empty lets it go on.
    using WaitWatch = std::function<std::string(std::chrono::milliseconds waited)>;
    // Waits until what the driver writes holds what it rendered so far (after a stop, the
    // file whole as it stands), while the writing makes progress: once `stall` passes
    // without any, or `bound` in all, or `watch` gives a reason, it says that the file is
    // left unfinished (a write failure, when it is the first) and answers false.
    // [not render]
    virtual bool waitUntilWritten(std::chrono::milliseconds /*stall*/, std::chrono::milliseconds /*bound*/,
                                  const WaitWatch& /*watch*/ = {}) {
        return true;
    }

    static std::shared_ptr<AVAudioOutputDriver> makeDefault();
};
