#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "audiotoolbox/AudioComponent.h"
#include "foundation/PropertyListSerialization.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// A search folder of its own on AU_COMPONENT_PATH; subtypes are unique to these tests,
// as the registry keeps what it has seen for the process.
struct RegistryCache : ::testing::Test {
    TempFolder folder;
    std::optional<std::string> previousPath;

    void SetUp() override {
        if (const char* p = std::getenv("AU_COMPONENT_PATH")) previousPath = p;
        ::setenv("AU_COMPONENT_PATH", folder.path().c_str(), 1);
    }
    void TearDown() override {
        if (previousPath) ::setenv("AU_COMPONENT_PATH", previousPath->c_str(), 1);
        else ::unsetenv("AU_COMPONENT_PATH");
    }

    fs::path writeBundle(const std::string& name, const char* subtype) {
        const fs::path bundle = folder.path() / (name + ".appex");
        fs::create_directories(bundle);
        PlistDictionary info{{"CFBundleExecutable", "None.so"},
                             {"AudioComponents", PlistArray{PlistDictionary{{"type", "aumf"},
                                                                            {"subtype", subtype},
                                                                            {"manufacturer", "QBRc"},
                                                                            {"name", "QBRc: " + name},
                                                                            {"version", 1},
                                                                            {"factoryFunction", "None"}}}}};
        EXPECT_TRUE(writePropertyListFile(bundle / "Info.plist", info, PropertyListFormat::xml, nullptr));
        return bundle;
    }

    // Dates a file or folder an hour back, as one written long before the search. A
    // change within the last moments is always looked at again: file times are coarse.
    static void age(const fs::path& path, int minutes = 60) {
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(minutes));
    }

    static size_t found(const char* subtype) {
        AudioComponentDescription d{kAudioUnitType_MusicEffect, 0, fourCharCode("QBRc"), 0, 0};
        fourCharCodeFromString(subtype, &d.componentSubType);
        return AudioComponentFindAll(d).size();
    }
};

TEST_F(RegistryCache, UnchangedFoldersAreNotReadAgain) {
    age(writeBundle("First", "rc01") / "Info.plist");
    age(folder.path());
    std::uint64_t reads = AudioComponentInfoPlistReads();
    EXPECT_EQ(found("rc01"), 1u);
    EXPECT_EQ(AudioComponentInfoPlistReads(), reads + 1);

    // Nothing changed: neither a second search nor a lookup of the next reads a file.
    reads = AudioComponentInfoPlistReads();
    EXPECT_EQ(found("rc01"), 1u);
    AudioComponentDescription any{kAudioUnitType_MusicEffect, 0, fourCharCode("QBRc"), 0, 0};
    EXPECT_NE(AudioComponentFindNext(nullptr, &any), nullptr);
    EXPECT_EQ(AudioComponentInfoPlistReads(), reads);

    // An explicit rescan reads everything.
    AudioComponentRescan();
    EXPECT_EQ(AudioComponentInfoPlistReads(), reads + 1);
}

TEST_F(RegistryCache, ABundleAddedToTheFolderIsFoundAndOnlyItIsRead) {
    age(writeBundle("Early", "rc02") / "Info.plist");
    age(folder.path());
    EXPECT_EQ(found("rc02"), 1u);
    EXPECT_EQ(found("rc03"), 0u);

    const fs::path later = writeBundle("Later", "rc03");
    std::uint64_t reads = AudioComponentInfoPlistReads();
    EXPECT_EQ(found("rc03"), 1u) << "the folder changed";
    EXPECT_EQ(AudioComponentInfoPlistReads(), reads + 1) << "only the new bundle is read";

    // Once the new files are no longer fresh, searches stop reading them.
    age(later / "Info.plist", 30);
    age(folder.path(), 30);
    found("rc03");
    reads = AudioComponentInfoPlistReads();
    EXPECT_EQ(found("rc03"), 1u);
    EXPECT_EQ(AudioComponentInfoPlistReads(), reads);
}

TEST_F(RegistryCache, AChangedInfoPlistIsReadAgain) {
    const fs::path bundle = writeBundle("Growing", "rc04");
    age(bundle / "Info.plist");
    age(folder.path());
    EXPECT_EQ(found("rc05"), 0u);

    // The bundle gains a second entry; the search folder itself is untouched.
    PlistDictionary entry{{"type", "aumf"},          {"subtype", "rc05"}, {"manufacturer", "QBRc"},
                          {"name", "QBRc: Growing"}, {"version", 1},      {"factoryFunction", "None"}};
    PlistArray entries{PlistDictionary{{"type", "aumf"},
                                       {"subtype", "rc04"},
                                       {"manufacturer", "QBRc"},
                                       {"name", "QBRc: Growing"},
                                       {"version", 1},
                                       {"factoryFunction", "None"}},
                       entry};
    ASSERT_TRUE(writePropertyListFile(bundle / "Info.plist",
                                      PlistDictionary{{"CFBundleExecutable", "None.so"}, {"AudioComponents", entries}},
                                      PropertyListFormat::xml, nullptr));
    age(bundle / "Info.plist", 30);
    age(folder.path());
    EXPECT_EQ(found("rc05"), 1u);
    EXPECT_EQ(found("rc04"), 1u);
}

}  // namespace
