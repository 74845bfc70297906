#pragma once
// How the engine graph reaches its back ends on outside libraries, which live in the
// media library: the default output driver (`AVAudioOutputDriver::makeDefault`) and the
// stream converter (`AVAudioStreamConverter::make`). The media library sets the makers
// when it is loaded; the first call that needs one loads it (AudioMediaLibrary.h).

#include <memory>

#include "avfaudio/AVAudioConversion.h"
#include "avfaudio/AVAudioOutput.h"

using AVAudioDefaultDriverMaker = std::shared_ptr<AVAudioOutputDriver> (*)();
using AVAudioStreamConverterMaker = std::unique_ptr<AVAudioStreamConverter> (*)(const AVAudioFormat& from,
                                                                                const AVAudioFormat& to,
                                                                                AUAudioFrameCount maximumFrames);

void AVAudioMediaSetDefaultDriverMaker(AVAudioDefaultDriverMaker maker);
void AVAudioMediaSetStreamConverterMaker(AVAudioStreamConverterMaker maker);
