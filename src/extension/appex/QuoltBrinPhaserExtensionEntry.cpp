// The plug-in library's factory entry, named by the bundle's Info.plist: hosts reach the
// audio unit through the extension's principal object, the editor controller. Every
// instantiation gets an editor of its own from the extension's storyboard.

#include "audiotoolbox/AudioComponent.h"
#include "extension/interface/AudioUnitViewController.h"

extern "C" __attribute__((visibility("default"))) void QuoltBrinPhaserExtensionFactory(
    const AudioComponentDescription* description, AUAudioUnitPtr* outUnit, NSErrorPtr* outError) {
    AUAudioUnitFactoryEntry<AudioUnitViewController>(description, outUnit, outError,
                                                     [] { return AudioUnitViewController::instantiate(); });
}
