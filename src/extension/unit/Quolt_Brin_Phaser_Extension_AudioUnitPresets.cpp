// Full state, factory presets and named user presets of the audio unit.
//
// Every stored form is a preset document's dictionary. A read is parsed first, its
// component description checked, and only then are its parameters applied, so a refused
// state changes nothing; the values go to this unit alone.

#include <filesystem>
#include <limits>

#include "common/Folders.h"
#include "common/Logging.h"
#include "extension/unit/Quolt_Brin_Phaser_Extension_AudioUnit.h"
#include "extension/unit/UnitLogName.h"
#include "foundation/FileManager.h"
#include "foundation/PropertyListSerialization.h"
#include "presets/PresetName.h"

namespace {

// Log prefix for every message in this file except those from factoryPresets, which use
// kFactoryName.
constexpr std::string_view kName = kUnitLogName;
constexpr std::string_view kFactoryName = "QuoltTavek_AudioUnit";
constexpr std::string_view kExtension = kPresetFileExtension;

// The loose name check: a name passes when presetPathProblem reports nothing. Loads and the
// factory list use it, while savePreset applies the stricter presetNameProblem.
bool presetNameFitsFolder(const std::string& name) { return !presetPathProblem(name); }

// Why a save was refused, for the person who asked for it.
NSErrorPtr saveRefusal(long code, const std::string& why) {
    // Wraps a refusal text in a Cocoa-domain error whose localized description is the text itself,
    // so the caller can show it unchanged.
    return NSError::errorWithDomain(NSCocoaErrorDomain, code, {{NSLocalizedDescriptionKey, why}});
}

}  // namespace

// Runs for each parameter a preset document reports while this unit is its delegate. Addresses
// above the int32 range become -1, so 2^31 is passed on as -1 and is never wrapped to a negative
// valid-looking address.
void Quolt_Brin_Phaser_Extension_AudioUnit::onFoundParameter(int64_t, const std::string&, uint64_t address,
                                                             float value) {
    const int32_t signedAddress =
        address > uint64_t(std::numeric_limits<int32_t>::max()) ? -1 : static_cast<int32_t>(address);
    setParameter(signedAddress, value);
}

// Builds a version-1 document from the current parameter tree and caches its dictionary in
// _fullState before returning it, so every read also refreshes the cache.
std::optional<PlistDictionary> Quolt_Brin_Phaser_Extension_AudioUnit::fullState() {
    QuoltPreset preset;
    preset.setDescription(componentDescription(), 1, "Quolt Brin Phaser Preset");
    const auto tree = parameterTree();
    preset.makeFrom(tree.get());
    _fullState = preset.getDictionary();
    return _fullState;
}

// An absent state still builds a document, from nullptr, and goes through the description check
// like any other. The delegate is this unit, so values found in the document reach only this unit.
bool Quolt_Brin_Phaser_Extension_AudioUnit::applyFullState(const std::optional<PlistDictionary>& state) {
    QuoltPreset preset;
    preset.delegate = sharedSelf(this);
    preset.makeFrom(state ? &*state : nullptr);
    return applyDocument(preset);
}

// Parameters are reported only after the description matches, so a mismatched document leaves the
// parameters untouched. On success the dictionary is cached first, then values are reported, then
// updateParameters pushes them on, in that order.
bool Quolt_Brin_Phaser_Extension_AudioUnit::applyDocument(QuoltPreset& preset) {
    if (!preset.checkDescription(componentDescription(), 1)) {
        debugprint(std::string(kName) + "::fullState : ERROR: The component description of the patch does not match.");
        // Nothing of the refused state was applied; the kernel gets the tree's values again.
        updateParameters();
        return false;
    }
    _fullState = preset.getDictionary();
    preset.reportFoundParameters();
    updateParameters();
    return true;
}

// The host's setter has no result, so a refused state is only logged by applyDocument.
void Quolt_Brin_Phaser_Extension_AudioUnit::setFullState(std::optional<PlistDictionary> state) {
    applyFullState(state);
}

bool Quolt_Brin_Phaser_Extension_AudioUnit::supportsUserPresets() const {
    debugprint(std::string(kName) + "::supportsUserPresets: true");
    return true;
}

// Takes the first user Documents URL and appends the folder. It yields nullopt when there is no
// Documents directory or the directory cannot be made.
std::optional<URL> Quolt_Brin_Phaser_Extension_AudioUnit::presetFolder(const std::string& folder) const {
    const auto documents =
        FileManager::defaultManager()->urls(NSSearchPathDirectory::documentDirectory, userDomainMask);
    if (documents.empty()) return std::nullopt;
    const URL url = documents.front().appendingPathComponent(folder, true);
    if (!ensureDirectoryExists(url)) return std::nullopt;
    return url;
}

// `member` only names the caller in the log line; it has no effect on the result.
bool Quolt_Brin_Phaser_Extension_AudioUnit::isAllowedPresetName(const std::string& name,
                                                                const std::string& member) const {
    if (presetNameFitsFolder(name)) return true;
    debugprint(std::string(kName) + "::" + member + " : ERROR: The preset name '" + name + "' is not allowed.");
    return false;
}

// If the folder cannot be made, the previous list is returned untouched, because clearing happens
// only after that check. A failed directory read returns the just-cleared, empty list.
std::optional<std::vector<AUAudioUnitPresetPtr>> Quolt_Brin_Phaser_Extension_AudioUnit::factoryPresets() {
    const auto folder = presetFolder("Presets/");
    if (!folder) {
        debugprint(std::string(kFactoryName) + "::factoryPresets : ERROR: Could not create required preset folders.");
        return presets;
    }
    presets.clear();
    NSErrorPtr error;
    const auto entries = FileManager::defaultManager()->contentsOfDirectory(folder->path(), &error);
    if (!entries) {
        debugprint(std::string(kFactoryName) + "::factoryPresets : ERROR: Creating factory presets failed: " +
                   (error ? error->localizedDescription() : std::string()));
        return presets;
    }
    // Only what a selection can load is listed, numbered without gaps: regular files named
    // "<name>.aupreset" whose name passes the check a load makes and whose size the reader takes.
    NSInteger number = 0;
    for (const auto& entry : *entries) {
        // The name must be longer than the extension, so an entry named exactly ".aupreset" with
        // an empty stem is skipped.
        if (entry.size() <= kExtension.size() ||
            entry.compare(entry.size() - kExtension.size(), kExtension.size(), kExtension) != 0)
            continue;
        const std::string name = entry.substr(0, entry.size() - kExtension.size());
        const std::string path = folder->appendingPathComponent(entry).path();
        std::error_code ec;
        // The error_code overload turns a failed stat into false instead of throwing, so
        // unreadable entries are simply skipped.
        if (!presetNameFitsFolder(name) || !std::filesystem::is_regular_file(path, ec)) continue;
        const auto size = std::filesystem::file_size(path, ec);
        // Files larger than the property-list reader accepts are left out, so the list never
        // offers a preset that cannot load.
        if (ec || size > kMaxPropertyListFileBytes) continue;
        // Numbers advance only for kept entries, so a preset's number equals its index in
        // `presets`, which setCurrentPreset's range check relies on.
        presets.push_back(AUAudioUnitPreset::make(number++, name));
    }
    return presets;
}

AUAudioUnitPresetPtr Quolt_Brin_Phaser_Extension_AudioUnit::currentPreset() const { return _currentPreset; }

// A null preset clears the selection. A negative number means a user preset, read by name and
// applied as full state. Any other number must index the last factory list.
void Quolt_Brin_Phaser_Extension_AudioUnit::setCurrentPreset(AUAudioUnitPresetPtr preset) {
    if (!preset) {
        _currentPreset = nullptr;
        return;
    }
    if (preset->number < 0) {
        NSErrorPtr error;
        const auto state = presetStateFor(preset, &error);
        if (!state) {
            debugprint(std::string(kName) + "::currentPreset : ERROR: Unable to restore set for preset " +
                       preset->name);
            return;
        }
        // The selection changes only when the state was applied; a refused state keeps the old
        // current preset.
        if (applyFullState(state)) _currentPreset = preset;
        return;
    }
    // Only the range is checked; the file is then found by the preset's name, not by its position.
    if (preset->number >= NSInteger(presets.size())) {
        debugprint(std::string(kName) + "::currentPreset : ERROR: The preset number " + std::to_string(preset->number) +
                   " is invalid.");
        return;
    }
    if (!isAllowedPresetName(preset->name, "currentPreset")) return;
    const auto folder = presetFolder("Presets/");
    const auto url = folder ? std::optional<URL>(folder->appendingPathComponent(preset->name + std::string(kExtension)))
                            : std::nullopt;
    if (!url || !FileManager::defaultManager()->fileExists(url->path())) {
        debugprint(std::string(kName) + "::currentPreset : ERROR: The preset file '" + preset->name +
                   std::string(kExtension) + "' does not exist.");
        return;
    }
    QuoltPreset document;
    document.delegate = sharedSelf(this);
    if (!document.load(*url)) {
        debugprint(std::string(kName) + "::currentPreset : ERROR: The preset file '" + preset->name +
                   std::string(kExtension) + "' is not readable.");
        return;
    }
    // The description is checked before any value is reported, so a mismatched factory file
    // changes no parameter and leaves the selection as it was.
    if (!document.checkDescription(componentDescription(), 1)) {
        debugprint(std::string(kName) +
                   "::currentPreset : ERROR: The component description of the preset does not match.");
        return;
    }
    document.reportFoundParameters();
    _currentPreset = preset;
}

// A null preset becomes an empty name and is refused by the name check. Every failure reports
// kAudioUnitErr_InvalidFilePath. The description is not checked here, only when the state is
// applied.
std::optional<PlistDictionary> Quolt_Brin_Phaser_Extension_AudioUnit::presetStateFor(const AUAudioUnitPresetPtr& preset,
                                                                                     NSErrorPtr* outError) {
    const std::string name = preset ? preset->name : std::string();
    if (!isAllowedPresetName(name, "presetState()")) {
        setError(outError, NSError::osStatus(kAudioUnitErr_InvalidFilePath));
        return std::nullopt;
    }
    const auto documents =
        FileManager::defaultManager()->urls(NSSearchPathDirectory::documentDirectory, userDomainMask);
    // This path is built directly under Documents without presetFolder, so no directory is created
    // on a read.
    const auto url =
        documents.empty()
            ? std::optional<URL>()
            : std::optional<URL>(documents.front().appendingPathComponent("Presets/" + name + std::string(kExtension)));
    if (!url || !FileManager::defaultManager()->fileExists(url->path())) {
        debugprint(std::string(kName) + "::presetState() : ERROR: The preset file '" + name + std::string(kExtension) +
                   "' does not exist.");
        setError(outError, NSError::osStatus(kAudioUnitErr_InvalidFilePath));
        return std::nullopt;
    }
    QuoltPreset document;
    if (!document.load(*url)) {
        debugprint(std::string(kName) + "::presetState() : ERROR: The preset file '" + name + std::string(kExtension) +
                   "' is not readable.");
        setError(outError, NSError::osStatus(kAudioUnitErr_InvalidFilePath));
        return std::nullopt;
    }
    return document.getDictionary();
}

// Writes the current full state to Presets/User/<filename>.aupreset. Reading fullState also
// refreshes _fullState as a side effect.
bool Quolt_Brin_Phaser_Extension_AudioUnit::savePreset(const std::string& filename, NSErrorPtr* outError) {
    // A new name is held to more than the name of a file that exists: it must show in a list.
    if (const auto problem = presetNameProblem(filename)) {
        debugprint(std::string(kName) + "::savePreset() : ERROR: The preset name '" + filename + "' is not allowed.");
        // The problem text is spliced into a sentence: a problem of "is empty" gives "The name is
        // empty.".
        setError(outError, saveRefusal(NSFileWriteInvalidFileNameError, "The name " + *problem + "."));
        return false;
    }
    const auto folder = presetFolder("Presets/User");
    if (!folder) {
        debugprint(std::string(kName) + "::updateParameters() : ERROR: Could not ceate preset directory.");
        setError(outError, saveRefusal(NSFileWriteUnknownError, "The folder for user presets could not be created."));
        return false;
    }
    QuoltPreset document;
    const auto state = fullState();
    // An absent state builds the document from nullptr, as applyFullState does.
    document.makeFrom(state ? &*state : nullptr);
    return document.save(folder->appendingPathComponent(filename + std::string(kExtension)), outError);
}

// Uses the loose name check and the user folder. A missing folder or file returns false before any
// document is read.
bool Quolt_Brin_Phaser_Extension_AudioUnit::loadPreset(const std::string& filename) {
    if (!isAllowedPresetName(filename, "loadPreset()")) return false;
    const auto folder = presetFolder("Presets/User");
    if (!folder) {
        debugprint(std::string(kName) + "::updateParameters() : ERROR: Could not ceate preset directory.");
        return false;
    }
    const URL url = folder->appendingPathComponent(filename + std::string(kExtension));
    if (!FileManager::defaultManager()->fileExists(url.path())) {
        debugprint(std::string(kName) + "::updateParameters() : ERROR: The preset does not exist.");
        return false;
    }
    return loadPresetFile(url);
}

// The description is checked here and again in applyDocument. A mismatch found here returns
// without calling updateParameters, unlike a mismatch found in applyDocument.
bool Quolt_Brin_Phaser_Extension_AudioUnit::loadPresetFile(const URL& url) {
    QuoltPreset document;
    document.delegate = sharedSelf(this);
    if (!document.load(url)) {
        safeprint(std::string(kName) + "::loadPresetFile() : ERROR: The preset file '" + url.path() +
                  "' is not readable.");
        return false;
    }
    if (!document.checkDescription(componentDescription(), 1)) {
        safeprint(std::string(kName) +
                  "::loadPresetFile() : ERROR: The component description of the loaded preset does not match.");
        return false;
    }
    return applyDocument(document);
}
