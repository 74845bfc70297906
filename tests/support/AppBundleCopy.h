#pragma once
// A copy of the app's bundle whose plug-in cannot come, for the tests that define
// QBP_APP_EXECUTABLE: the app's program copied, its libraries and resources linked, and its
// plug-in missing, with a library that is not one, or with a library that is one (zlib's)
// but has no factory entry. Run with AU_COMPONENT_PATH set to a folder that does not exist,
// the copy finds no other plug-in.

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace AppBundleCopy {

enum class PlugIn { missing, unloadable, noFactory };

// The plug-in bundle the copy's program `program` finds, and its library.
inline std::filesystem::path appexOf(const std::filesystem::path& program) {
    return program.parent_path() / "PlugIns" / "Quolt_Brin_Phaser_Extension.appex";
}
inline std::filesystem::path libraryOf(const std::filesystem::path& program) {
    return appexOf(program) / "libQuolt_Brin_Phaser_Extension.so";
}

// The file of a library this process can load, found as the loader finds it.
inline std::filesystem::path loadedFileOf(const char* library) {
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return {};
    link_map* map = nullptr;
    std::filesystem::path file;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map) file = map->l_name;
    ::dlclose(handle);
    return file;
}

// Makes the copy in `folder` and returns its program.
inline std::filesystem::path make(const std::filesystem::path& folder, PlugIn plugIn) {
    namespace fs = std::filesystem;
    const fs::path bundle = fs::path(QBP_APP_EXECUTABLE).parent_path();
    const fs::path copy = fs::canonical(folder) / "Quolt_Brin_Phaser.app";
    fs::create_directories(copy);
    for (const char* part : {"lib", "Resources", "Info.plist"}) fs::create_symlink(bundle / part, copy / part);
    fs::copy_file(QBP_APP_EXECUTABLE, copy / "Quolt_Brin_Phaser");
    if (plugIn != PlugIn::missing) {
        const fs::path appex = bundle / "PlugIns" / "Quolt_Brin_Phaser_Extension.appex";
        const fs::path copied = copy / "PlugIns" / appex.filename();
        fs::create_directories(copied);
        for (const auto& entry : fs::directory_iterator(appex)) {
            if (entry.path().extension() != ".so") fs::create_symlink(entry.path(), copied / entry.path().filename());
            else if (plugIn == PlugIn::unloadable) std::ofstream(copied / entry.path().filename()) << "not a library\n";
            else fs::copy_file(loadedFileOf("libz.so.1"), copied / entry.path().filename());
        }
    }
    return copy / "Quolt_Brin_Phaser";
}

// Why the app run as `program`, a copy made by `make` with a library that is not one, cannot
// instantiate its plug-in, as its demo says it: the bundle, its library and the loader's own
// words for that library.
inline std::string whyNotInstantiated(const std::filesystem::path& program) {
    const std::filesystem::path library = libraryOf(program);
    std::string loader = "it loaded here";
    if (void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL)) ::dlclose(handle);
    else loader = ::dlerror();
    return "the plug-in could not be instantiated: the audio unit library of " + appexOf(program).string() +
           " could not be loaded: " + loader;
}

// The same for a copy whose library has no factory entry: the library and the entry its
// bundle names.
inline std::string whyNoFactory(const std::filesystem::path& program) {
    std::ifstream plist(appexOf(program) / "Info.plist");
    const std::string text((std::istreambuf_iterator<char>(plist)), std::istreambuf_iterator<char>());
    const std::string key = "<key>factoryFunction</key>", open = "<string>";
    const std::size_t at = text.find(open, text.find(key));
    const std::size_t from = at == std::string::npos ? text.size() : at + open.size();
    const std::string factory = text.substr(from, text.find('<', from) - from);
    return "the plug-in could not be instantiated: the audio unit library " + libraryOf(program).string() +
           " has no factory entry '" + factory + "'";
}

// Why the demo of the app run as `program`, a copy made by `make` with `plugIn`, cannot play,
// as it says it after "the demo does not play: ".
inline std::string whyTheDemoCannotPlay(const std::filesystem::path& program, PlugIn plugIn) {
    switch (plugIn) {
    case PlugIn::missing: return "the plug-in was not found";
    case PlugIn::unloadable: return whyNotInstantiated(program);
    case PlugIn::noFactory: return whyNoFactory(program);
    }
    return {};
}

}  // namespace AppBundleCopy
