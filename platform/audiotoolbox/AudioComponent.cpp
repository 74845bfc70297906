#include "audiotoolbox/AudioComponent.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include "audiotoolbox/SystemUnits.h"
#include "dispatch/Dispatch.h"
#include "foundation/ExitGuard.h"
#include "foundation/PropertyListSerialization.h"

namespace fs = std::filesystem;

namespace {

NSErrorPtr describedError(OSStatus status, const std::string& text) {
    return NSError::errorWithDomain(NSOSStatusErrorDomain, status, {{NSLocalizedDescriptionKey, text}});
}

const std::string* stringAt(const PlistDictionary& d, const char* key) {
    const PlistValue* v = d.find(key);
    return v ? v->asString() : nullptr;
}

// The AudioComponents array of an Info.plist, where the platform's bundles keep it.
const PlistArray* audioComponentsOf(const PlistDictionary& info) {
    if (const PlistValue* v = info.find("AudioComponents")) return v->asArray();
    const PlistValue* extension = info.find("NSExtension");
    const PlistDictionary* ext = extension ? extension->asDictionary() : nullptr;
    const PlistValue* attributes = ext ? ext->find("NSExtensionAttributes") : nullptr;
    const PlistDictionary* attrs = attributes ? attributes->asDictionary() : nullptr;
    const PlistValue* list = attrs ? attrs->find("AudioComponents") : nullptr;
    return list ? list->asArray() : nullptr;
}

// What a folder or file looked like when it was last read; a change of any field means
// it must be read again.
struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    nlink_t links = 0;
    std::int64_t modified = 0;  // ns since the epoch

    static Stamp of(const fs::path& path) {
        Stamp stamp;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return stamp;
        stamp.exists = true;
        stamp.device = info.st_dev;
        stamp.inode = info.st_ino;
        stamp.size = info.st_size;
        stamp.links = info.st_nlink;
        stamp.modified = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        return stamp;
    }
    bool operator==(const Stamp&) const = default;
};

// File times advance in coarse steps, so a change made within the same step as a read
// leaves the time as it was. Anything modified this recently is read again next time.
constexpr std::int64_t kRacyNanoseconds = 2'000'000'000;

std::int64_t nowNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The stamp to keep for what was read at `readAt`: an empty one when the read may have
// missed a change, so that the next comparison fails.
Stamp trustworthy(const Stamp& stamp, std::int64_t readAt) {
    return stamp.exists && stamp.modified + kRacyNanoseconds > readAt ? Stamp{} : stamp;
}

// A component as a refusal names it: by its name, else by its four-character codes
// ("aumf qBrp VKRN"; "*" for a field a search leaves open), as the registry may not have
// read any bundle yet.
std::string componentLabel(AudioComponent known, const AudioComponentDescription& searched) {
    if (known && !known->name.empty()) return known->name;
    const AudioComponentDescription& d = known ? known->description : searched;
    std::string label;
    for (const OSType code : {d.componentType, d.componentSubType, d.componentManufacturer}) {
        if (!label.empty()) label += ' ';
        label += code ? fourCharString(code) : "*";
    }
    return label;
}

NSErrorPtr exitingError(AudioComponent known, const AudioComponentDescription& searched) {
    return describedError(kAudioUnitErr_FailedInitialization,
                          "The process is exiting: " + componentLabel(known, searched) + " was not loaded.");
}

std::atomic<std::uint64_t> infoPlistReads{0};

fs::path runningProgramFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

}  // namespace

struct AudioComponentRegistry {
    std::mutex mutex;
    std::deque<std::unique_ptr<OpaqueAudioComponent>> components;  // stable addresses
    std::set<std::string> seenBundleEntries;                       // bundle path + entry index
    std::map<std::string, void*> openLibraries;

    // Scans run one at a time; the stamps below belong to them.
    std::mutex scanMutex;
    struct KnownFolder {
        Stamp stamp;                    // of the folder, when its listing was last read
        std::vector<fs::path> bundles;  // sorted
    };
    std::map<fs::path, KnownFolder> knownFolders;
    std::map<fs::path, Stamp> knownInfoFiles;  // bundle Info.plist, when last read

    static AudioComponentRegistry& shared() {
        static AudioComponentRegistry* registry = [] {
            auto* r = new AudioComponentRegistry;  // lives for the process: handles must never dangle
            // A load searches the registry first: from now on exit's wait runs before the
            // libraries end, however the process exits (foundation/ExitGuard.h).
            ExitGuardWatch();
            for (auto& component : systemAudioComponents()) r->components.push_back(std::move(component));
            return r;
        }();
        return *registry;
    }

    void add(std::unique_ptr<OpaqueAudioComponent> component) {
        std::lock_guard lock(mutex);
        // The process's own come before bundles, in the order they were registered.
        auto firstBundle =
            std::find_if(components.begin(), components.end(), [](const auto& c) { return !c->bundlePath.empty(); });
        components.insert(firstBundle, std::move(component));
    }

    void scanBundle(const fs::path& bundle) {
        NSErrorPtr error;
        infoPlistReads.fetch_add(1, std::memory_order_relaxed);
        auto info = readPropertyListFile(bundle / "Info.plist", nullptr, &error);
        const PlistDictionary* dict = info ? info->asDictionary() : nullptr;
        if (!dict) return;
        const PlistArray* entries = audioComponentsOf(*dict);
        if (!entries) return;
        const std::string* executable = stringAt(*dict, "CFBundleExecutable");
        for (std::size_t i = 0; i < entries->size(); ++i) {
            const PlistDictionary* entry = (*entries)[i].asDictionary();
            if (!entry) continue;
            std::string key = bundle.string() + "#" + std::to_string(i);
            auto component = componentFromEntry(*entry);
            if (!component) continue;
            component->bundlePath = bundle;
            if (executable) component->libraryPath = bundle / *executable;
            std::lock_guard lock(mutex);
            if (!seenBundleEntries.insert(key).second) continue;
            components.push_back(std::move(component));
        }
    }

    static std::unique_ptr<OpaqueAudioComponent> componentFromEntry(const PlistDictionary& entry) {
        auto component = std::make_unique<OpaqueAudioComponent>();
        const std::string* type = stringAt(entry, "type");
        const std::string* subtype = stringAt(entry, "subtype");
        const std::string* manufacturer = stringAt(entry, "manufacturer");
        const std::string* factory = stringAt(entry, "factoryFunction");
        if (!type || !subtype || !manufacturer || !factory) return nullptr;
        if (!fourCharCodeFromString(*type, &component->description.componentType) ||
            !fourCharCodeFromString(*subtype, &component->description.componentSubType) ||
            !fourCharCodeFromString(*manufacturer, &component->description.componentManufacturer))
            return nullptr;
        component->factoryFunction = *factory;
        if (const std::string* name = stringAt(entry, "name")) component->name = *name;
        if (const PlistValue* version = entry.find("version")) {
            auto number = version->integerValue();
            if (number && *number >= 0 && *number <= 0xffffffffll) component->version = UInt32(*number);
        }
        if (const PlistValue* sandbox = entry.find("sandboxSafe"); sandbox && sandbox->asBool() && *sandbox->asBool())
            component->description.componentFlags |= kAudioComponentFlag_SandboxSafe;
        return component;
    }

    // Reads the listing of every search folder that changed since it was last read, and
    // the Info.plist of every bundle that is new or whose Info.plist changed; with
    // `everything`, reads them all.
    void rescan(bool everything = false) {
        std::lock_guard scanning(scanMutex);
        for (const auto& folder : AudioComponentSearchFolders()) {
            KnownFolder& known = knownFolders[folder];
            const Stamp folderStamp = Stamp::of(folder);
            if (everything || folderStamp != known.stamp || !folderStamp.exists) {
                const std::int64_t readAt = nowNanoseconds();
                known.bundles.clear();
                std::error_code ec;
                for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
                    if (it->is_directory(ec)) known.bundles.push_back(it->path());
                std::sort(known.bundles.begin(), known.bundles.end());
                known.stamp = trustworthy(folderStamp, readAt);
            }
            for (const auto& bundle : known.bundles) {
                const fs::path infoFile = bundle / "Info.plist";
                const Stamp infoStamp = Stamp::of(infoFile);
                auto seen = knownInfoFiles.find(infoFile);
                if (!everything && seen != knownInfoFiles.end() && seen->second == infoStamp && infoStamp.exists)
                    continue;
                const std::int64_t readAt = nowNanoseconds();
                scanBundle(bundle);
                knownInfoFiles[infoFile] = trustworthy(infoStamp, readAt);
            }
        }
    }

    std::vector<AudioComponent> snapshot() {
        std::lock_guard lock(mutex);
        std::vector<AudioComponent> all;
        for (auto& c : components) all.push_back(c.get());
        return all;
    }

    // The first known component that matches, without reading the folders again.
    AudioComponent firstKnown(const AudioComponentDescription& description) {
        for (AudioComponent c : snapshot())
            if (description.matches(c->description)) return c;
        return nullptr;
    }

    // Opened without the registry lock: a library's start-up code may use the registry.
    void* openLibrary(const fs::path& path, std::string* failure) {
        {
            std::lock_guard lock(mutex);
            if (auto it = openLibraries.find(path.string()); it != openLibraries.end()) return it->second;
        }
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* text = ::dlerror();
            *failure = text ? text : "unknown error";
            return nullptr;
        }
        std::lock_guard lock(mutex);
        const auto [opened, added] = openLibraries.emplace(path.string(), handle);
        // In front of the destructors of what the library made as it loaded.
        if (added) ExitGuardWatch();
        return opened->second;
    }

    static void adopt(AUAudioUnit& unit, AudioComponent component) { unit.component_ = component; }
};

std::vector<fs::path> AudioComponentSearchFolders() {
    std::vector<fs::path> folders;
    fs::path program = runningProgramFolder();
    if (!program.empty()) folders.push_back(program / "PlugIns");
    if (const char* list = std::getenv("AU_COMPONENT_PATH")) {
        std::string text = list;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find(':', start);
            if (end == std::string::npos) end = text.size();
            if (end > start) folders.emplace_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    return folders;
}

void AudioComponentRescan() { AudioComponentRegistry::shared().rescan(true); }

std::uint64_t AudioComponentInfoPlistReads() { return infoPlistReads.load(std::memory_order_relaxed); }

std::vector<AudioComponent> AudioComponentFindAll(const AudioComponentDescription& description) {
    auto& registry = AudioComponentRegistry::shared();
    registry.rescan();
    std::vector<AudioComponent> found;
    for (AudioComponent c : registry.snapshot())
        if (description.matches(c->description)) found.push_back(c);
    return found;
}

AudioComponent AudioComponentFindNext(AudioComponent previous, const AudioComponentDescription* description) {
    if (!description) return nullptr;
    auto& registry = AudioComponentRegistry::shared();
    if (!previous) registry.rescan();
    auto all = registry.snapshot();
    auto it = all.begin();
    if (previous) {
        it = std::find(all.begin(), all.end(), previous);
        if (it == all.end()) return nullptr;
        ++it;
    }
    for (; it != all.end(); ++it)
        if (description->matches((*it)->description)) return *it;
    return nullptr;
}

OSStatus AudioComponentGetDescription(AudioComponent component, AudioComponentDescription* outDescription) {
    if (!component || !outDescription) return kAudio_ParamError;
    *outDescription = component->description;
    return noErr;
}

OSStatus AudioComponentGetVersion(AudioComponent component, UInt32* outVersion) {
    if (!component || !outVersion) return kAudio_ParamError;
    *outVersion = component->version;
    return noErr;
}

std::string AudioComponentCopyName(AudioComponent component) { return component ? component->name : std::string(); }

std::string AudioComponentNameUnitPart(const std::string& name) {
    auto colon = name.find(": ");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

std::optional<std::string> AudioComponentNameManufacturerPart(const std::string& name) {
    auto colon = name.find(": ");
    if (colon == std::string::npos) return std::nullopt;
    return name.substr(0, colon);
}

AUAudioUnitPtr AudioComponentInstantiateUnit(AudioComponent component, AudioComponentInstantiationOptions options,
                                             NSErrorPtr* outError) {
    if (!component) {
        setError(outError, describedError(kAudio_ParamError, "No audio component was given."));
        return nullptr;
    }
    auto& registry = AudioComponentRegistry::shared();
    // Held until the unit is handed over; a unit its factory makes for itself is part of
    // this load.
    ExitHold hold("the load of " + componentLabel(component, component->description));
    if (!hold.admitted()) {
        setError(outError, exitingError(component, component->description));
        return nullptr;
    }
    AUAudioUnitPtr unit;
    NSErrorPtr error;
    if (component->factory) {
        unit = component->factory(component->description, options, &error);
    } else {
        std::string failure;
        void* library =
            component->libraryPath.empty() ? nullptr : registry.openLibrary(component->libraryPath, &failure);
        if (!library) {
            if (component->libraryPath.empty()) failure = "the bundle names no library (CFBundleExecutable)";
            setError(outError, describedError(kAudioUnitErr_InvalidFilePath, "The audio unit library of " +
                                                                                 component->bundlePath.string() +
                                                                                 " could not be loaded: " + failure));
            return nullptr;
        }
        auto entry =
            reinterpret_cast<AudioComponentFactoryFunction>(::dlsym(library, component->factoryFunction.c_str()));
        if (!entry) {
            setError(outError, describedError(kAudioComponentErr_UnsupportedType,
                                              "The audio unit library " + component->libraryPath.string() +
                                                  " has no factory entry '" + component->factoryFunction + "'."));
            return nullptr;
        }
        entry(&component->description, &unit, &error);
    }
    if (!unit) {
        setError(outError, error ? error
                                 : describedError(kAudioUnitErr_FailedInitialization,
                                                  "The factory of " + component->name + " made no audio unit."));
        return nullptr;
    }
    AudioComponentRegistry::adopt(*unit, component);
    return unit;
}

// ---- AUAudioUnit's registry members ------------------------------------------------------

void AUAudioUnit::registerSubclass(
    std::function<AUAudioUnitPtr(const AudioComponentDescription&, AudioComponentInstantiationOptions, NSErrorPtr*)>
        factory,
    const AudioComponentDescription& description, const std::string& name, UInt32 version) {
    auto component = std::make_unique<OpaqueAudioComponent>();
    component->description = description;
    component->name = name;
    component->version = version;
    component->factory = std::move(factory);
    AudioComponentRegistry::shared().add(std::move(component));
}

void AUAudioUnit::instantiateWithComponentDescription(
    const AudioComponentDescription& description, AudioComponentInstantiationOptions options,
    std::function<void(AUAudioUnitPtr unit, NSErrorPtr error)> completion) {
    // Held from now, while the load waits for a thread, until the completion has run and
    // dropped its unit.
    auto hold = std::make_shared<ExitHold>(ExitHold::AcrossThreads{},
                                           "the load of " + componentLabel(nullptr, description) + " and its answer");
    if (!hold->admitted()) {
        // Answered here: once exit has begun, no thread is to start anything more, nor to
        // read the folders again. The component is named as the registry knows it.
        AudioComponent known = AudioComponentRegistry::shared().firstKnown(description);
        if (completion) completion(nullptr, exitingError(known, description));
        return;
    }
    DispatchQueue::global().async([description, options, completion = std::move(completion), hold] {
        // This thread answers: an exit the completion makes does not wait for its own load.
        hold->carryOnThisThread();
        NSErrorPtr error;
        AUAudioUnitPtr unit;
        if (AudioComponent component = AudioComponentFindNext(nullptr, &description))
            unit = AudioComponentInstantiateUnit(component, options, &error);
        else
            error = describedError(kAudioComponentErr_UnsupportedType,
                                   "No audio component matches " + description.description() + ".");
        if (completion) completion(unit, unit ? nullptr : error);
    });
}

AudioComponent lookUpRegisteredComponent(const AudioComponentDescription& description) {
    auto& registry = AudioComponentRegistry::shared();
    for (AudioComponent c : registry.snapshot())
        if (c->description.componentType == description.componentType &&
            c->description.componentSubType == description.componentSubType &&
            c->description.componentManufacturer == description.componentManufacturer)
            return c;
    return nullptr;
}
