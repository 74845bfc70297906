#pragma once
// The phaser plug-in as the tests make it: from the build's plug-in folder, which the tests
// that include this name as QBP_PLUGINS_FOLDER.

#include <cstdlib>
#include <future>

#include "audiotoolbox/AudioComponentDescription.h"
#include "avfaudio/AVAudioUnit.h"

inline const AudioComponentDescription kPhaser{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0};

// A unit of the phaser, found through AU_COMPONENT_PATH; null when none could be made.
inline AVAudioUnitPtr instantiatePhaser() {
    setenv("AU_COMPONENT_PATH", QBP_PLUGINS_FOLDER, 1);
    std::promise<AVAudioUnitPtr> delivered;
    AVAudioUnit::instantiate(kPhaser, 0, [&](AVAudioUnitPtr unit, NSErrorPtr) { delivered.set_value(unit); });
    return delivered.get_future().get();
}
