/*
 * Builds a small application folder in a temporary directory and checks how Bundle reads its
 * Info.plist, maps resource names to files under Resources, and treats folders whose Info.plist is
 * absent, malformed or of the wrong shape. The main bundle is checked against the running
 * executable's folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "foundation/Bundle.h"
#include "foundation/PropertyListSerialization.h"
#include "support/TempFolder.h"

class BundleTest : public testing::Test {
protected:
    // Each test gets a fresh Demo.app holding three resources, one without an extension, and an
    // XML Info.plist with a nested dictionary; a failed write stops the test before its body runs.
    void SetUp() override {
        root = temp.path() / "Demo.app";
        temp.write("Demo.app/Resources/help.html", "<html/>");
        temp.write("Demo.app/Resources/1.m4a", "");
        temp.write("Demo.app/Resources/README", "");
        const PlistDictionary info{
            {"CFBundleIdentifier", "com.example.demo"},
            {"CFBundleName", "Demo"},
            {"NSExtension", PlistDictionary{{"NSExtensionPointIdentifier", "com.apple.AudioUnit-UI"}}}};
        ASSERT_TRUE(writePropertyListFile(root / "Info.plist", info, PropertyListFormat::xml, nullptr));
    }
    TempFolder temp;
    std::filesystem::path root;
};

TEST_F(BundleTest, ReadsItsInfoPlistAndFindsResources) {
    // The path is given with a trailing slash; bundlePath is expected without it, while bundleURL
    // keeps one as a directory URL.
    const auto bundle = Bundle::bundleWithPath(root.string() + "/");
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundlePath(), root.string());
    EXPECT_EQ(bundle->bundleURL().absoluteString(), "file://" + root.string() + "/");
    EXPECT_EQ(bundle->resourceURL()->path(), (root / "Resources").string());
    EXPECT_EQ(bundle->builtInPlugInsURL()->path(), (root / "PlugIns").string());
    EXPECT_EQ(bundle->bundleIdentifier(), "com.example.demo");
    ASSERT_TRUE(bundle->infoDictionary());
    EXPECT_EQ(bundle->infoDictionary()->entries().front().first, "CFBundleIdentifier");
    EXPECT_EQ(*bundle->objectForInfoDictionaryKey("CFBundleName")->asString(), "Demo");

    EXPECT_EQ(bundle->urlForResource("help", "html")->path(), (root / "Resources/help.html").string());
    EXPECT_EQ(bundle->pathForResource("1", "m4a"), (root / "Resources/1.m4a").string());
    EXPECT_EQ(bundle->pathForResource("README", ""), (root / "Resources/README").string());
    struct Case {
        const char* name;
        const char* ext;
    };
    // Each lookup must fail: an absent name, a wrong extension, names that climb out of Resources
    // with "..", the Resources folder itself, and an empty name.
    for (const Case& c : {Case{"81", "m4a"}, Case{"help", "htm"}, Case{"../Info", "plist"}, Case{"..", ""},
                          Case{"Resources", ""}, Case{"", "html"}}) {
        SCOPED_TRACE(std::string(c.name) + "." + c.ext);
        EXPECT_FALSE(bundle->urlForResource(c.name, c.ext));
    }
}

TEST_F(BundleTest, AFolderWithoutUsableInfoPlistHasNoIdentifier) {
    temp.write("Plain/Resources/x.txt", "");
    const auto plain = Bundle::bundleWithPath((temp.path() / "Plain").string());
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->infoDictionary());
    EXPECT_FALSE(plain->bundleIdentifier());
    EXPECT_TRUE(plain->urlForResource("x", "txt"));

    // A well-formed plist whose root is an array, not a dictionary, still yields no info
    // dictionary.
    temp.write("Odd/Info.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>");
    EXPECT_FALSE(Bundle::bundleWithPath((temp.path() / "Odd").string())->infoDictionary());
    temp.write("Broken/Info.plist", "<plist><dict><key>a");
    EXPECT_FALSE(Bundle::bundleWithPath((temp.path() / "Broken").string())->bundleIdentifier());
    // A folder that does not exist yields no bundle at all.
    EXPECT_FALSE(Bundle::bundleWithPath((temp.path() / "missing").string()));
}

TEST(MainBundle, IsTheFolderOfTheRunningExecutable) {
    char exe[4096] = {};
    // readlink does not terminate its result, so the buffer starts zeroed and one byte is held
    // back for the terminator.
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(Bundle::main()->bundlePath(), std::filesystem::path(exe).parent_path().string());
    EXPECT_EQ(Bundle::main(), Bundle::main());
}
