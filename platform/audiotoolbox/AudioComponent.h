#pragma once
// The component registry: every kind of audio unit this process can make.
//
// Two sources: units registered in the process (the system's own, such as the peak
// limiter, and `AUAudioUnit::registerSubclass`), and plug-in bundles. A bundle is a folder
// holding an "Info.plist" whose "AudioComponents" array (at the top level, or under
// "NSExtension" / "NSExtensionAttributes" as app extensions carry it) has one dictionary
// per unit:
//   "type", "subtype", "manufacturer"   four-character strings
//   "name"                              "Manufacturer: Unit"
//   "version"                           integer
//   "factoryFunction"                   name of the library's factory entry
// The bundle's library is the file named by "CFBundleExecutable" inside the bundle
// folder. Bundles are looked for, one level deep, in the running program's "PlugIns"
// folder and in each folder of the colon-separated AU_COMPONENT_PATH.
//
// Searches look again at a folder only when it changed since it was last listed (its
// time, inode, size or link count), and reread a bundle's Info.plist only when that file
// changed; `AudioComponentRescan` rereads everything. Bundles not seen before are added;
// a component, once known, stays for the life of the process, so handles never dangle. A library is opened on the
// first instantiation of one of its units and never closed. Any thread may call these.
//
// A host program exports its symbols (CMake ENABLE_EXPORTS), so that a plug-in library
// it loads uses the host's registry, main queue and output writer rather than copies of
// its own.
//
// Exit (foundation/ExitGuard.h): once the first search or load has returned, an exit on any
// thread waits for the loads under way and refuses those asked for after it began. Its wait
// is put in place as the registry is made, so a host that may call exit() while another
// thread makes its first plug-in search or load joins that thread first: an exit begun
// before may run past the load, while the libraries it uses end.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audiotoolbox/AUAudioUnit.h"

// The entry a plug-in library exports with C linkage under its "factoryFunction" name:
// makes the unit for `description` into `outUnit`, or leaves it null and stores why in
// `outError`.
using AudioComponentFactoryFunction = void (*)(const AudioComponentDescription* description, AUAudioUnitPtr* outUnit,
                                               NSErrorPtr* outError);

struct OpaqueAudioComponent {
    AudioComponentDescription description;
    std::string name;  // "Manufacturer: Unit"
    UInt32 version = 0;
    // Units registered in the process.
    std::function<AUAudioUnitPtr(const AudioComponentDescription&, AudioComponentInstantiationOptions, NSErrorPtr*)>
        factory;
    // Units of a bundle.
    std::filesystem::path bundlePath;
    std::filesystem::path libraryPath;
    std::string factoryFunction;
};

// The next component after `previous` (null: the first) that `description` matches
// (0 fields are wildcards, flags compared under the mask); null when there is none.
AudioComponent AudioComponentFindNext(AudioComponent previous, const AudioComponentDescription* description);
// Every component that `description` matches, in registry order: the process's own first,
// then bundles in folder order and, within a folder, by bundle name.
std::vector<AudioComponent> AudioComponentFindAll(const AudioComponentDescription& description);
OSStatus AudioComponentGetDescription(AudioComponent component, AudioComponentDescription* outDescription);
OSStatus AudioComponentGetVersion(AudioComponent component, UInt32* outVersion);
// "Manufacturer: Unit"; empty for no component.
std::string AudioComponentCopyName(AudioComponent component);

// The halves of a component name "Manufacturer: Unit": the unit (the whole name when it
// has no manufacturer) and the manufacturer (none then).
std::string AudioComponentNameUnitPart(const std::string& name);
std::optional<std::string> AudioComponentNameManufacturerPart(const std::string& name);

// Makes a unit of `component` on the calling thread. Errors: no component
// (kAudio_ParamError); a bundle library that cannot be opened (kAudioUnitErr_InvalidFilePath);
// no factory entry in it (kAudioComponentErr_UnsupportedType); a factory that fails
// (its own error, or kAudioUnitErr_FailedInitialization when it gives none); once the
// process has begun to exit, every load (kAudioUnitErr_FailedInitialization): exit waits
// for the loads under way, and a library opened or a unit made after that would outlive
// the statics it uses.
AUAudioUnitPtr AudioComponentInstantiateUnit(AudioComponent component, AudioComponentInstantiationOptions options,
                                             NSErrorPtr* outError);

// The folders searched for bundles, in order.
std::vector<std::filesystem::path> AudioComponentSearchFolders();
// Lists every search folder and reads every bundle's Info.plist again, changed or not.
void AudioComponentRescan();
// How many bundle Info.plist files the registry has read in this process (for tests).
std::uint64_t AudioComponentInfoPlistReads();
