/*
 * Finds bundles on disk and answers resource paths and Info.plist values from them. main() hands
 * its caller's return address to mainForCodeAt, which uses dladdr to find the module holding that
 * code. A module in a folder other than the executable's, with its own Info.plist, gets a bundle
 * cached once per folder; every other case gets the executable's bundle. Each bundle reads its
 * Info.plist at most once.
 */
#include "foundation/Bundle.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <map>
#include <mutex>

#include "foundation/PropertyListSerialization.h"

namespace {

bool isFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string executableFolder() {
    char buffer[PATH_MAX];
    // One byte is held back because readlink writes no terminating null; the returned length marks
    // the end. On failure the current folder is used instead.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return std::filesystem::current_path().string();
    return std::filesystem::path(std::string(buffer, std::size_t(length))).parent_path().string();
}

std::optional<PlistDictionary> readInfoPlist(const std::string& path) {
    if (!isFile(path)) return std::nullopt;
    auto value = readPropertyListFile(path, nullptr, nullptr);
    if (!value || !value->isDictionary()) return std::nullopt;
    return std::move(*value->asDictionary());
}

}  // namespace

// Because main is noinline, its return address lies in the module that called it, so that module
// decides the bundle.
std::shared_ptr<Bundle> Bundle::main() { return mainForCodeAt(__builtin_return_address(0)); }

std::shared_ptr<Bundle> Bundle::mainForCodeAt(const void* address) {
    // These are never destroyed: a plug-in loading on another thread at exit may still ask.
    static const auto& executableBundle = *new std::shared_ptr<Bundle>(std::make_shared<Bundle>(executableFolder()));
    Dl_info info{};
    if (!address || !::dladdr(address, &info) || !info.dli_fname) return executableBundle;
    std::error_code ec;
    // Resolving links lets two names for one module share one cached bundle; a resolve error
    // yields the executable's bundle.
    const auto module = std::filesystem::canonical(info.dli_fname, ec);
    if (ec) return executableBundle;
    const std::string folder = module.parent_path().string();
    if (folder == executableBundle->bundlePath() || !isFile(folder + "/Info.plist")) return executableBundle;

    static std::mutex mutex;
    static auto& pluginBundles = *new std::map<std::string, std::shared_ptr<Bundle>>;
    std::lock_guard lock(mutex);
    // operator[] inserts an empty pointer on a folder's first request, which is then filled, so
    // later calls return the same bundle.
    auto& bundle = pluginBundles[folder];
    if (!bundle) bundle = std::make_shared<Bundle>(folder);
    return bundle;
}

std::shared_ptr<Bundle> Bundle::bundleWithPath(const std::string& path) {
    if (!isFolder(path)) return nullptr;
    // A relative "res/" becomes an absolute path that still ends in "/", which the loop strips;
    // the root "/" keeps its only slash.
    std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    return std::make_shared<Bundle>(absolute);
}

Bundle::Bundle(std::string path) : path_(std::move(path)) {}

URL Bundle::bundleURL() const { return URL::fileURLWithPath(path_, true); }

std::optional<URL> Bundle::resourceURL() const { return bundleURL().appendingPathComponent("Resources", true); }

std::optional<std::string> Bundle::resourcePath() const { return resourceURL()->path(); }

std::optional<URL> Bundle::builtInPlugInsURL() const { return bundleURL().appendingPathComponent("PlugIns", true); }

std::optional<URL> Bundle::urlForResource(const std::string& name, const std::string& extension) const {
    // A name that leaves the resource folder is not a resource.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
    const std::string file = extension.empty() ? name : name + "." + extension;
    // So name "icon" with extension "png" reads Resources/icon.png, while an extension holding a
    // slash is refused.
    if (extension.find('/') != std::string::npos) return std::nullopt;
    URL url = resourceURL()->appendingPathComponent(file, false);
    if (!isFile(url.path())) return std::nullopt;
    return url;
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type) const {
    if (auto url = urlForResource(name, type)) return url->path();
    return std::nullopt;
}

const std::optional<PlistDictionary>& Bundle::info() const {
    // call_once makes concurrent first callers wait for one read; a missing or non-dictionary file
    // is stored as nullopt and never retried.
    std::call_once(infoOnce_, [this] { info_ = readInfoPlist(path_ + "/Info.plist"); });
    return info_;
}

std::optional<PlistDictionary> Bundle::infoDictionary() const { return info(); }

std::optional<PlistValue> Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    if (!info()) return std::nullopt;
    if (const PlistValue* value = info()->find(key)) return *value;
    return std::nullopt;
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    auto value = objectForInfoDictionaryKey("CFBundleIdentifier");
    if (value && value->isString()) return *value->asString();
    return std::nullopt;
}
