/*
 * Checks the folder helpers. ensureDirectoryExists creates missing levels and reports failure with
 * one logged line. uniqueName adds a hyphen and fresh text after an optional prefix. getPaths
 * fills the documents and resources globals and logs each path. Log lines reach stdout only when
 * the main dispatch queue is drained, so each check drains the queue beforehand to drop older
 * output and drains it again under a capture.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "common/Folders.h"
#include "dispatch/Dispatch.h"
#include "foundation/Print.h"
#include "support/TempFolder.h"

namespace {

// Runs every queued main-queue task while stdout is captured and returns the text they printed.
std::string drainedOutput() {
    StdoutCapture capture;
    DispatchQueue::main().drain();
    return capture.text();
}

}  // namespace

TEST(EnsureDirectoryExists, FindsOrCreatesWithoutLogging) {
    TempFolder temp;
    const auto file = temp.write("file.txt", "keep");
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"existing folder", temp.path().string()},
        {"regular file", file.string()},
        {"three missing levels", (temp.path() / "a" / "b" / "c").string()},
    };
    // Drains output queued by earlier work so it is not counted in the first case.
    DispatchQueue::main().drain();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A path naming a regular file also counts as success, and the file is left unchanged, as
        // the last check confirms.
        EXPECT_TRUE(ensureDirectoryExists(URL::fileURLWithPath(c.path)));
        struct stat st;
        EXPECT_EQ(::stat(c.path.c_str(), &st), 0);
        EXPECT_EQ(drainedOutput(), "");
    }
    EXPECT_EQ(readFile(file), "keep");
}

TEST(EnsureDirectoryExists, FailureGivesFalseAndOneErrorLine) {
    TempFolder temp;
    const auto file = temp.write("file.txt", "x");
    // A path below a regular file cannot be created.
    const URL url = URL::fileURLWithPath((file / "Presets" / "User").string(), true);
    DispatchQueue::main().drain();
    EXPECT_FALSE(ensureDirectoryExists(url));
    const std::string prefix =
        "ensureDirectoryExists() : ERROR: Creating required directory '" + url.path() + "' failed: ";
    const std::string out = drainedOutput();
    // The output starts with the fixed prefix and ends with the system's error text.
    ASSERT_EQ(out.rfind(prefix, 0), 0u) << out;
    EXPECT_GT(out.size(), prefix.size() + 1);
    // The only newline is the final character, so exactly one line is printed.
    EXPECT_EQ(out.find('\n'), out.size() - 1);
    EXPECT_FALSE(std::filesystem::exists(file / "Presets"));
}

TEST(UniqueName, JoinsPrefixHyphenAndAFreshText) {
    const std::string bare = uniqueName(std::nullopt);
    EXPECT_FALSE(bare.empty());
    const std::string named = uniqueName("Preset");
    EXPECT_EQ(named.rfind("Preset-", 0), 0u);
    // An empty prefix still gets the hyphen, making the result one character longer than the bare
    // form.
    const std::string empty = uniqueName("");
    EXPECT_EQ(empty[0], '-');
    EXPECT_EQ(empty.size(), bare.size() + 1);
    // The fresh parts of the three names are put in the set alongside 1000 more; all 1003 must be
    // distinct.
    std::set<std::string> seen{bare, named.substr(7), empty.substr(1)};
    for (int i = 0; i < 1000; ++i) seen.insert(uniqueName(std::nullopt));
    EXPECT_EQ(seen.size(), 1003u);
}

TEST(GetPaths, VariablesStayAbsentUntilGetPathsFillsAndLogsThem) {
    EXPECT_FALSE(documentsURL);
    EXPECT_FALSE(resourcesURL);
    EXPECT_FALSE(sharedURLAudio);
    EXPECT_FALSE(sharedURLMIDI);
    DispatchQueue::main().drain();

    getPaths();
    // XDG_DATA_HOME must be set for this test; the documents folder is derived from it.
    const std::string documents = std::string(std::getenv("XDG_DATA_HOME")) + "/test_common/Documents";
    ASSERT_TRUE(documentsURL);
    EXPECT_EQ(documentsURL->path(), documents);
    ASSERT_TRUE(resourcesURL);
    char exe[4096] = {};
    // readlink does not add a terminating NUL, so the buffer is zeroed and one byte is kept free.
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const std::string resources = std::filesystem::path(exe).parent_path().string() + "/Resources";
    EXPECT_EQ(resourcesURL->path(), resources);
    EXPECT_EQ(drainedOutput(),
              "AudioUnitViewController::getPaths() : Audio Unit's documents path is: " + documents + "\n" +
                  "AudioUnitViewController::getPaths() : Audio Unit's resources path is: " + resources + "\n");
    // getPaths leaves both shared URLs unset.
    EXPECT_FALSE(sharedURLAudio);
    EXPECT_FALSE(sharedURLMIDI);
}
