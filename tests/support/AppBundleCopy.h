#pragma once
// A copy of the app's bundle whose plug-in cannot come, for the tests that define
// QBP_APP_EXECUTABLE: the app's program copied, its libraries and resources linked, and its
// plug-in missing or with a library that is not one. Run with AU_COMPONENT_PATH set to a
// folder that does not exist, the copy finds no other plug-in.

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace AppBundleCopy {

enum class PlugIn { missing, unloadable };

// Makes the copy in `folder` and returns its program.
inline std::filesystem::path make(const std::filesystem::path& folder, PlugIn plugIn) {
    namespace fs = std::filesystem;
    const fs::path bundle = fs::path(QBP_APP_EXECUTABLE).parent_path();
    const fs::path copy = fs::canonical(folder) / "Quolt_Brin_Phaser.app";
    fs::create_directories(copy);
    for (const char* part : {"lib", "Resources", "Info.plist"}) fs::create_symlink(bundle / part, copy / part);
    fs::copy_file(QBP_APP_EXECUTABLE, copy / "Quolt_Brin_Phaser");
    if (plugIn == PlugIn::unloadable) {
        const fs::path appex = bundle / "PlugIns" / "Quolt_Brin_Phaser_Extension.appex";
        const fs::path copied = copy / "PlugIns" / appex.filename();
        fs::create_directories(copied);
        for (const auto& entry : fs::directory_iterator(appex)) {
            if (entry.path().extension() == ".so") std::ofstream(copied / entry.path().filename()) << "not a library\n";
            else fs::create_symlink(entry.path(), copied / entry.path().filename());
        }
    }
    return copy / "Quolt_Brin_Phaser";
}

// Why the app run as `program`, a copy made by `make`, cannot instantiate its plug-in, as
// its demo says it: the bundle, its library and the loader's own words for that library.
inline std::string whyNotInstantiated(const std::filesystem::path& program) {
    const std::filesystem::path appex = program.parent_path() / "PlugIns" / "Quolt_Brin_Phaser_Extension.appex";
    const std::filesystem::path library = appex / "libQuolt_Brin_Phaser_Extension.so";
    std::string loader = "it loaded here";
    if (void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL)) ::dlclose(handle);
    else loader = ::dlerror();
    return "the plug-in could not be instantiated: the audio unit library of " + appex.string() +
           " could not be loaded: " + loader;
}

}  // namespace AppBundleCopy
