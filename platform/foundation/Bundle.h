#pragma once
// Bundles: a folder with an "Info.plist" and a "Resources/" folder.
//
// The main bundle is the folder of the running executable (an app's "X.app/"); a program
// started outside a bundle, a test program for one, gets its own folder as main bundle,
// with no Info.plist and so no identifier. Code loaded from a plug-in bundle ("X.appex/")
// sees that bundle as its main bundle, as an extension running in a process of its own
// does; so its resources, Documents folder and defaults are its own, not its host's. Bundles
// never change after they are made; the Info.plist is read on first use.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/PropertyList.h"
#include "foundation/URL.h"

class Bundle {
public:
    // The main bundle of the calling code (see above).                           [any]
    [[gnu::noinline]] static std::shared_ptr<Bundle> main();
    // The main bundle as seen by the code at `address`.                          [any]
    static std::shared_ptr<Bundle> mainForCodeAt(const void* address);
    // The bundle at `path`; null when no folder stands there.                    [any]
    static std::shared_ptr<Bundle> bundleWithPath(const std::string& path);

    explicit Bundle(std::string path);

    URL bundleURL() const;
    const std::string& bundlePath() const { return path_; }
    // "<bundle>/Resources/".
    std::optional<URL> resourceURL() const;
    std::optional<std::string> resourcePath() const;
    // "<bundle>/PlugIns/", where an app keeps its extensions.
    std::optional<URL> builtInPlugInsURL() const;

    // The file "<name>.<extension>" in the resource folder; absent when no such file
    // exists. An empty extension looks for "<name>" alone.
    std::optional<URL> urlForResource(const std::string& name, const std::string& extension) const;
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type) const;

    // "CFBundleIdentifier" of the Info.plist.
    std::optional<std::string> bundleIdentifier() const;
    // The Info.plist's dictionary; absent when the bundle has none or it cannot be read.
    std::optional<PlistDictionary> infoDictionary() const;
    // One value of the Info.plist.
    std::optional<PlistValue> objectForInfoDictionaryKey(const std::string& key) const;

private:
    const std::optional<PlistDictionary>& info() const;

    const std::string path_;
    mutable std::once_flag infoOnce_;
    mutable std::optional<PlistDictionary> info_;
};
