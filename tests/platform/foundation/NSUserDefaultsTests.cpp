/*
 * Tests the user defaults stores kept as property-list files under XDG_CONFIG_HOME. It covers
 * typed writes and reads through the standard store and its file, and how typed getters convert
 * the values stored. It also covers lookups that fall back to added suites while writes stay in
 * the store's own domain, rereading a file changed by another writer on synchronize, and refusal
 * of suite names that are not a domain. Two stores on the same suite name share their values.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/NSUserDefaults.h"
#include "foundation/PropertyListSerialization.h"

namespace {

// The file each domain is kept in, read straight from disk to see what the store wrote.
std::string domainFile(const std::string& domain) {
    return std::string(std::getenv("XDG_CONFIG_HOME")) + "/" + domain + ".plist";
}

}  // namespace

TEST(NSUserDefaults, StandardStoreRoundTripsTypedValuesThroughItsFile) {
    const auto defaults = NSUserDefaults::standardUserDefaults();
    // standardUserDefaults returns the same object each time.
    EXPECT_EQ(defaults, NSUserDefaults::standardUserDefaults());
    defaults->setObject(PlistValue("Phaser"), "name");
    defaults->setInteger(-42, "count");
    defaults->setDouble(0.1, "ratio");
    defaults->setFloat(0.1f, "gain");
    defaults->setBool(true, "enabled");
    defaults->setObject(PlistValue(PlistData{0, 1, 255}), "blob");
    defaults->setObject(PlistValue(PlistArray{1, "two"}), "list");
    // "group 10" is put first even though "group 2" sorts before it, so reading it back first
    // shows that insertion order is kept.
    defaults->setObject(PlistValue(PlistDictionary{{"group 10", 1}, {"group 2", 2}}), "groups");
    // A file URL and a web URL must come back as the same path and the same absolute text.
    defaults->setURL(URL::fileURLWithPath("/data/Presets", true), "folder");
    defaults->setURL(URL::URLWithString("https://example.com/help.html"), "help");

    EXPECT_EQ(defaults->stringForKey("name"), "Phaser");
    EXPECT_EQ(defaults->integerForKey("count"), -42);
    // 0.1 as a double and 0.1f as a float each read back exactly in their own type.
    EXPECT_EQ(defaults->doubleForKey("ratio"), 0.1);
    EXPECT_EQ(defaults->floatForKey("gain"), 0.1f);
    EXPECT_TRUE(defaults->boolForKey("enabled"));
    EXPECT_EQ(defaults->dataForKey("blob"), (PlistData{0, 1, 255}));
    EXPECT_EQ(defaults->arrayForKey("list")->size(), 2u);
    EXPECT_EQ(defaults->dictionaryForKey("groups")->entries().front().first, "group 10");
    EXPECT_EQ(defaults->URLForKey("folder")->path(), "/data/Presets");
    EXPECT_EQ(defaults->URLForKey("help")->absoluteString(), "https://example.com/help.html");

    // The file is read without synchronize, so every set has already reached disk. Its first key
    // "name" shows the order of the sets is kept there too.
    const auto onDisk = readPropertyListFile(domainFile("test_platform_foundation"), nullptr, nullptr);
    ASSERT_TRUE(onDisk && onDisk->isDictionary());
    EXPECT_EQ(*onDisk->asDictionary(), defaults->dictionaryRepresentation());
    EXPECT_EQ(onDisk->asDictionary()->entries().front().first, "name");

    defaults->removeObjectForKey("name");
    // Setting no value removes the key, and an integer read of a missing key gives 0.
    defaults->setObject(std::nullopt, "count");
    defaults->setURL(std::nullopt, "help");
    EXPECT_FALSE(defaults->objectForKey("name"));
    EXPECT_EQ(defaults->integerForKey("count"), 0);
    EXPECT_FALSE(defaults->URLForKey("help"));
    // The removal is on disk before synchronize is ever called.
    const auto after = readPropertyListFile(domainFile("test_platform_foundation"), nullptr, nullptr);
    EXPECT_FALSE(after->asDictionary()->contains("name"));
    EXPECT_TRUE(defaults->synchronize());
}

TEST(NSUserDefaults, TypedReadsConvertLikeThePlatform) {
    const auto store = NSUserDefaults::initWithSuiteName("conversions");
    ASSERT_TRUE(store);
    struct Case {
        const char* name;
        PlistValue value;
        std::optional<std::string> text;
        int64_t integer;
        double real;
        bool flag;
    };
    // Trace " +12.5xyz": the text comes back as stored, the real read takes the leading 12.5, the
    // integer read takes 12, and the flag reads true. "YES" reads true but is 0 as a number. Data
    // has no text and reads as zero and false. No case reads as an array.
    const Case cases[] = {
        {"integer", 7, "7", 7, 7.0, true},
        {"whole real", 2.0, "2", 2, 2.0, true},
        {"real", -3.75, "-3.75", -3, -3.75, true},
        {"boolean", false, "0", 0, 0.0, false},
        {"number text", " +12.5xyz", " +12.5xyz", 12, 12.5, true},
        {"yes text", "YES", "YES", 0, 0.0, true},
        {"zeros then digit", "-007", "-007", -7, -7.0, true},
        {"no text", "nope", "nope", 0, 0.0, false},
        {"data", PlistData{1}, std::nullopt, 0, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->setObject(c.value, "k");
        EXPECT_EQ(store->stringForKey("k"), c.text);
        EXPECT_EQ(store->integerForKey("k"), c.integer);
        EXPECT_EQ(store->doubleForKey("k"), c.real);
        EXPECT_EQ(store->boolForKey("k"), c.flag);
        EXPECT_FALSE(store->arrayForKey("k"));
    }
    // A missing key reads as no text and as 0.
    EXPECT_FALSE(store->stringForKey("missing"));
    EXPECT_EQ(store->floatForKey("missing"), 0.0f);
}

TEST(NSUserDefaults, SuitesAreSearchedAfterTheOwnDomainAndWritesStayInTheOwnDomain) {
    const auto own = NSUserDefaults::initWithSuiteName("app.domain");
    const auto suite = NSUserDefaults::initWithSuiteName("group.shared");
    own->addSuiteNamed("group.shared");
    // The suite is added a second time, yet the single removeSuiteNamed below is enough to stop
    // its values being found.
    own->addSuiteNamed("group.shared");

    suite->setObject(PlistValue("from suite"), "shared only");
    suite->setObject(PlistValue("suite value"), "both");
    own->setObject(PlistValue("own value"), "both");
    own->setInteger(1, "own only");

    // Reads look in the own domain first and then the suite, so "both" comes from the own domain.
    // The suite never sees keys set only in the own domain.
    EXPECT_EQ(own->stringForKey("shared only"), "from suite");
    EXPECT_EQ(own->stringForKey("both"), "own value");
    EXPECT_FALSE(suite->objectForKey("own only"));
    EXPECT_EQ(suite->stringForKey("both"), "suite value");

    // The merged view holds each key once, with the own value winning. Its order is the own keys
    // as set ("both", then "own only") followed by the suite's remaining key "shared only".
    const auto all = own->dictionaryRepresentation();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.entries()[0].first, "both");
    EXPECT_EQ(*all.find("both")->asString(), "own value");
    EXPECT_EQ(all.entries()[2].first, "shared only");

    // Another object on the same suite shares its values.
    EXPECT_EQ(NSUserDefaults::initWithSuiteName("group.shared")->stringForKey("shared only"), "from suite");
    own->removeObjectForKey("shared only");
    // Removing through the own store leaves the suite's copy of the key in place, so the read
    // still falls back to it.
    EXPECT_EQ(own->stringForKey("shared only"), "from suite") << "removal reaches only the own domain";
    own->removeSuiteNamed("group.shared");
    EXPECT_FALSE(own->objectForKey("shared only"));
}

// A file written by something other than the store is read when the store is made. A later rewrite
// is picked up on synchronize.
TEST(NSUserDefaults, ReadsWhatIsOnDiskAndRereadsChangesOnSynchronize) {
    const std::string file = domainFile("written.elsewhere");
    std::filesystem::create_directories(std::getenv("XDG_CONFIG_HOME"));
    ASSERT_TRUE(writePropertyListFile(file, PlistDictionary{{"volume", 0.5}}, PropertyListFormat::xml, nullptr));
    const auto store = NSUserDefaults::initWithSuiteName("written.elsewhere");
    EXPECT_EQ(store->doubleForKey("volume"), 0.5);

    ASSERT_TRUE(writePropertyListFile(file, PlistDictionary{{"volume", 0.75}}, PropertyListFormat::xml, nullptr));
    // The modification time moves to 12345 s after the Unix epoch, which cannot match the time the
    // first write left; UTIME_OMIT keeps the access time as it is.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_TRUE(store->synchronize());
    EXPECT_EQ(store->doubleForKey("volume"), 0.75);
}

TEST(NSUserDefaults, RefusesSuiteNamesThatAreNoDomain) {
    // Each name is empty, a path step, contains a slash, or is the global domain, and none of them
    // gives a store. Passing no name at all does give one.
    for (const char* name : {"", ".", "..", "a/b", "../escape", "NSGlobalDomain"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(NSUserDefaults::initWithSuiteName(std::string(name)));
    }
    EXPECT_TRUE(NSUserDefaults::initWithSuiteName(std::nullopt));
}
