/*
 * Tests PersistentAppData's settings over its three storages: defaults, which is the program's
 * standard store; shared, a suite reached through sharedUserDefaults(); and combined. The Settings
 * fixture empties both stores before and after each test. This is needed because the instance is
 * one shared singleton and every value outlives the test that wrote it. The cases cover typed
 * round trips, which store sees which write, the frame dictionary in both directions, the dump
 * format, and a value written by a spawned child process and read back here.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/view/PersistentAppData.h"
#include "foundation/Print.h"
#include "support/TextLines.h"

extern char** environ;

namespace {
using Storage = PersistentAppData::Storage;
// Repeats a check once per storage; SCOPED_TRACE prints the number of the storage that failed.
constexpr Storage kAll[] = {Storage::defaults, Storage::shared, Storage::combined};

// Each test starts with the program's own settings and the shared suite empty.
class Settings : public testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // Empties two stores key by key: the standard store, which is the one created with no suite
    // name, and the shared suite.
    static void clear() {
        for (auto store : {NSUserDefaults::initWithSuiteName(std::nullopt), sharedUserDefaults()})
            for (const auto& [key, value] : store->dictionaryRepresentation()) store->removeObjectForKey(key);
    }
    // The same instance serves every test, so only clear() keeps the tests apart.
    PersistentAppData& data = *PersistentAppData::sharedInstance();
};
}  // namespace

TEST(SettingsStorage, RawValues) {
    EXPECT_EQ(PersistentAppData::storageFromRawValue(0), Storage::defaults);
    EXPECT_EQ(PersistentAppData::storageFromRawValue(1), Storage::shared);
    EXPECT_EQ(PersistentAppData::storageFromRawValue(2), Storage::combined);
    // Only 0 to 2 map to a storage; anything outside that range, below as well as above, gives
    // nullopt.
    EXPECT_EQ(PersistentAppData::storageFromRawValue(3), std::nullopt);
    EXPECT_EQ(PersistentAppData::storageFromRawValue(-1), std::nullopt);
}

TEST_F(Settings, MissingKeysReadAsEmpty) {
    for (auto storage : kAll) {
        SCOPED_TRACE(int(storage));
        EXPECT_EQ(data.getInteger("missing", storage), 0);
        EXPECT_EQ(data.getFloat("missing", storage), 0);
        EXPECT_FALSE(data.getBool("missing", storage));
        EXPECT_EQ(data.getString("missing", storage), std::nullopt);
        EXPECT_EQ(data.getUrl("missing", storage), std::nullopt);
        EXPECT_EQ(data.getObject("missing", storage), std::nullopt);
    }
}

TEST_F(Settings, TypedValuesReadBack) {
    const auto url = URL::URLWithString("https://example.com/presets/a.xpz");
    for (auto storage : kAll) {
        SCOPED_TRACE(int(storage));
        data.setString("text", "Quolt", storage);
        data.setInteger("count", -42, storage);
        data.setFloat("level", 0.1f, storage);
        data.setBool("on", true, storage);
        data.setURL("link", url, storage);
        data.setObject("list", PlistValue(PlistArray{1, "two"}), storage);
        EXPECT_EQ(data.getString("text", storage), "Quolt");
        EXPECT_EQ(data.getInteger("count", storage), -42);
        EXPECT_EQ(data.getFloat("level", storage), 0.1f);
        EXPECT_TRUE(data.getBool("on", storage));
        EXPECT_EQ(data.getUrl("link", storage), url);
        EXPECT_EQ(data.getObject("list", storage), PlistValue(PlistArray{1, "two"}));
        // The store's own conversions.
        EXPECT_EQ(data.getString("count", storage), "-42");

        // An absent URL or object removes the key.
        data.setURL("link", std::nullopt, storage);
        // Setting nullopt deletes the key rather than storing an empty value, so the reads below
        // find nothing.
        data.setObject("list", std::nullopt, storage);
        EXPECT_EQ(data.getUrl("link", storage), std::nullopt);
        EXPECT_EQ(data.getObject("list", storage), std::nullopt);
        // Cleared after each pass. Combined and defaults see each other's writes, so a value left
        // from the previous pass could let a later pass succeed even if its own write failed.
        clear();
    }
}

TEST_F(Settings, VisibilityBetweenTheStores) {
    data.setInteger("own", 1, Storage::defaults);
    data.setInteger("viaCombined", 2, Storage::combined);
    data.setInteger("suite", 3, Storage::shared);
    data.setInteger("both", 4, Storage::shared);
    data.setInteger("both", 5, Storage::defaults);

    // Holds the integer expected for the key when read through each storage; 0 means that storage
    // does not see the key.
    struct Case {
        const char* key;
        int64_t defaults, shared, combined;
    } cases[] = {
        {"own", 1, 0, 1},
        {"viaCombined", 2, 0, 2},
        {"suite", 3, 3, 3},  // the suite is on the standard store's search list
        {"both", 5, 4, 5},   // the program's own settings come first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(data.getInteger(c.key, Storage::defaults), c.defaults);
        EXPECT_EQ(data.getInteger(c.key, Storage::shared), c.shared);
        EXPECT_EQ(data.getInteger(c.key, Storage::combined), c.combined);
    }
    // A fresh store on the suite sees what `shared` wrote.
    EXPECT_EQ(sharedUserDefaults()->integerForKey("suite"), 3);
    // Writes through `defaults` and `combined` never reach the suite.
    EXPECT_FALSE(sharedUserDefaults()->objectForKey("own"));
}

// frameToDictionary normalises a negative size. For example, x 10 with width -4 becomes left 6 and
// width 4, and y 0 with height -2 becomes top -2 and height 2. The values are compared as 32-bit
// floats widened to double, so 0.1 is checked as 0.1f.
TEST(SettingsFrame, FrameToDictionary) {
    struct Case {
        CGRect frame;
        float left, top, width, height;
    } cases[] = {
        {CGRectMake(10, 20, 300, 400), 10, 20, 300, 400},
        {CGRectMake(10, 20, -4, 400), 6, 20, 4, 400},
        {CGRectMake(0.1, 0, 1, -2), 0.1f, -2, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        const auto d = PersistentAppData::frameToDictionary(c.frame);
        std::vector<std::string> keys;
        for (const auto& [key, value] : d) keys.push_back(key);
        // The keys come back in this order, not sorted by name, which would put height first.
        EXPECT_EQ(keys, (std::vector<std::string>{"left", "top", "width", "height"}));
        EXPECT_EQ(*d.find("left")->asReal(), double(c.left));
        EXPECT_EQ(*d.find("top")->asReal(), double(c.top));
        EXPECT_EQ(*d.find("width")->asReal(), double(c.width));
        EXPECT_EQ(*d.find("height")->asReal(), double(c.height));
    }
}

TEST_F(Settings, DictionaryToFrame) {
    // Written with no storage argument and read by the static dictionaryToFrame, which reads the
    // standard store.
    data.setObject("frame", PlistValue(PersistentAppData::frameToDictionary(CGRectMake(0.1, 20, 300, 400))));
    auto frame = PersistentAppData::dictionaryToFrame("frame");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->origin.x, double(0.1f));  // through a 32-bit float
    EXPECT_EQ(frame->origin.y, 20);
    EXPECT_EQ(frame->size.width, 300);
    EXPECT_EQ(frame->size.height, 400);

    // Missing width and height fall back to 100, and the unknown depth key is ignored.
    data.setObject("partial", PlistValue(PlistDictionary{{"left", 5}, {"top", 6}, {"depth", 7.5}}));
    frame = PersistentAppData::dictionaryToFrame("partial");
    ASSERT_TRUE(frame);
    EXPECT_TRUE(CGRectEqualToRect(*frame, CGRectMake(5, 6, 100, 100)));

    data.setObject("text", PlistValue(PlistDictionary{{"left", 5}, {"top", "six"}}));
    data.setObject("number", PlistValue(3));
    // A dictionary holding a text value, a plain number and an absent key all give nullopt.
    for (const char* key : {"text", "number", "nothing"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(PersistentAppData::dictionaryToFrame(key), std::nullopt);
    }

    // Only the standard store is read: a frame in the suite is found through its search.
    data.setObject("suiteFrame", PlistValue(PersistentAppData::frameToDictionary(CGRectMake(1, 2, 3, 4))),
                   Storage::shared);
    frame = PersistentAppData::dictionaryToFrame("suiteFrame");
    ASSERT_TRUE(frame);
    EXPECT_TRUE(CGRectEqualToRect(*frame, CGRectMake(1, 2, 3, 4)));
    // A dictionary in the standard store now shadows the suite's one. It gives left 9, the missing
    // top reads as 0 and the missing size reads as 100 by 100.
    data.setObject("suiteFrame", PlistValue(PlistDictionary{{"left", 9}}), Storage::defaults);
    EXPECT_TRUE(CGRectEqualToRect(*PersistentAppData::dictionaryToFrame("suiteFrame"), CGRectMake(9, 0, 100, 100)));
}

TEST_F(Settings, DumpoutPrintsTheThreeStores) {
    // Written with no storage argument, a shows up in standard and combined but not in shared.
    data.setInteger("a", 1);
    data.setString("s", "suite text", Storage::shared);
    StdoutCapture out;
    data.dumpout();
    // Each store gets a header line, then one "key = value " line per key followed by an empty
    // line. The standard and combined dumps list the suite's s too.
    EXPECT_EQ(splitLines(out.text()), (std::vector<std::string>{
                                          "PersistentAppData::dumpout() : UserDefaults.standard : ",
                                          "a = 1 ",
                                          "",
                                          "s = suite text ",
                                          "",
                                          "PersistentAppData::dumpout() : UserDefaults.shared : ",
                                          "s = suite text ",
                                          "",
                                          "PersistentAppData::dumpout() : UserDefaults.combined : ",
                                          "a = 1 ",
                                          "",
                                          "s = suite text ",
                                          "",
                                      }));
}

// Run only as the child of the test below, which passes its config folder.
TEST(SettingsChild, DISABLED_WritesForTheNextProcess) {
    // The parent puts its own config folder in this variable. Pointing XDG_CONFIG_HOME at it makes
    // the child write its settings where the parent will read them.
    const char* folder = std::getenv("QBP_SETTINGS_CONFIG_HOME");
    ASSERT_NE(folder, nullptr);
    setenv("XDG_CONFIG_HOME", folder, 1);
    auto& data = *PersistentAppData::sharedInstance();
    data.setInteger("child.count", 42);
    data.setFloat("child.level", 0.75f, Storage::combined);
    data.setString("child.name", "from the child", Storage::shared);
}

TEST_F(Settings, AValueWrittenByOneProcessIsReadByTheNext) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string("QBP_SETTINGS_CONFIG_HOME=") + std::getenv("XDG_CONFIG_HOME"));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The same program under its own name: the name picks the standard store's domain.
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string(),
                filter = "--gtest_filter=SettingsChild.DISABLED_WritesForTheNextProcess",
                also = "--gtest_also_run_disabled_tests";
    char* argv[] = {program.data(), filter.data(), also.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout goes to /dev/null so that its test output does not mix with this run's.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A zero exit means the child's test passed, so its writes happened.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    // This process read the files before the child wrote them.
    NSUserDefaults::standardUserDefaults()->synchronize();
    EXPECT_EQ(data.getInteger("child.count"), 42);
    // child.level was written through combined and is read here through defaults. child.name was
    // written to the suite and is seen through both combined and shared.
    EXPECT_EQ(data.getFloat("child.level"), 0.75f);
    EXPECT_EQ(data.getString("child.name", Storage::combined), "from the child");
    EXPECT_EQ(data.getString("child.name", Storage::shared), "from the child");
}
