/*
 * Tests URL built from file paths and from strings. File paths are percent-encoded into
 * absoluteString and decoded back by path(), a repeated slash is collapsed, and a relative path is
 * resolved against the current folder. A folder URL keeps a trailing slash, whether requested or
 * found on disk. Component operations keep a web URL's user, port, query and fragment, and
 * malformed text is rejected with nullopt.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "foundation/URL.h"
#include "support/TempFolder.h"

TEST(URL, FileURLsFromPaths) {
    struct Case {
        const char* path;
        const char* absolute;
        const char* decoded;
        const char* last;
        const char* ext;
    };
    // The cases show the rules: "//" collapses to one slash, and a trailing slash stays in
    // absoluteString but not in path(). "/" is its own last component. Only the final dot counts,
    // so "tar.gz" gives "gz". A leading dot as in ".hidden" gives no extension. '#' and '?' become
    // %23 and %3F so they cannot start a fragment or query, and Ü is written as its UTF-8 bytes
    // %C3%9C.
    const Case cases[] = {
        {"/tmp/a b/Preset 1.aupreset", "file:///tmp/a%20b/Preset%201.aupreset", "/tmp/a b/Preset 1.aupreset",
         "Preset 1.aupreset", "aupreset"},
        {"/data//Presets/User/", "file:///data/Presets/User/", "/data/Presets/User", "User", ""},
        {"/", "file:///", "/", "/", ""},
        {"/x/archive.tar.gz", "file:///x/archive.tar.gz", "/x/archive.tar.gz", "archive.tar.gz", "gz"},
        {"/x/.hidden", "file:///x/.hidden", "/x/.hidden", ".hidden", ""},
        {"/x/Übung#1?.txt", "file:///x/%C3%9Cbung%231%3F.txt", "/x/Übung#1?.txt", "Übung#1?.txt", "txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const URL url = URL::fileURLWithPath(c.path);
        EXPECT_TRUE(url.isFileURL());
        EXPECT_EQ(url.absoluteString(), c.absolute);
        EXPECT_EQ(url.path(), c.decoded);
        EXPECT_EQ(url.lastPathComponent(), c.last);
        EXPECT_EQ(url.pathExtension(), c.ext);
    }
}

TEST(URL, RelativePathsStartAtTheCurrentFolderAndFoldersOnDiskGetASlash) {
    TempFolder temp;
    temp.write("sub/file.txt", "x");
    const std::string saved = std::filesystem::current_path();
    // chdir changes the folder for the whole process, so it is restored before any check can fail
    // and leave the remaining tests in the temp folder.
    ASSERT_EQ(::chdir(temp.path().c_str()), 0);
    // The relative path is resolved when the URL is built, so folder.path() still points into temp
    // after the folder is restored.
    const URL folder = URL::fileURLWithPath("sub");
    const URL file = URL::fileURLWithPath("sub/file.txt");
    ASSERT_EQ(::chdir(saved.c_str()), 0);
    EXPECT_EQ(folder.path(), (temp.path() / "sub").string());
    // Neither call asked for a directory; the slash comes from "sub" existing as a folder on disk,
    // and file.txt is not one.
    EXPECT_TRUE(folder.hasDirectoryPath());
    EXPECT_FALSE(file.hasDirectoryPath());
    EXPECT_TRUE(URL::fileURLWithPath(temp.path().string()).appendingPathComponent("sub").hasDirectoryPath());
}

TEST(URL, PathOperations) {
    const URL base = URL::fileURLWithPath("/docs/Presets", true);
    EXPECT_EQ(base.appendingPathComponent("User", true).absoluteString(), "file:///docs/Presets/User/");
    EXPECT_EQ(base.appendingPathComponent("My Preset.aupreset").path(), "/docs/Presets/My Preset.aupreset");
    EXPECT_EQ(base.appendingPathComponent("a/b.txt").path(), "/docs/Presets/a/b.txt");
    const URL file = URL::fileURLWithPath("/docs/Presets/x.aupreset", false);
    // Removing the last component gives the folder, with its trailing slash.
    EXPECT_EQ(file.deletingLastPathComponent().absoluteString(), "file:///docs/Presets/");
    EXPECT_EQ(file.deletingPathExtension().path(), "/docs/Presets/x");
    EXPECT_EQ(file.deletingPathExtension().appendingPathExtension("xpz").lastPathComponent(), "x.xpz");
    // Root has no parent and stays "/", and "/top" climbs to "/".
    EXPECT_EQ(URL::fileURLWithPath("/", true).deletingLastPathComponent().path(), "/");
    EXPECT_EQ(URL::fileURLWithPath("/top", false).deletingLastPathComponent().path(), "/");
    // Equality holds after the doubled slash is collapsed.
    EXPECT_EQ(file, URL::fileURLWithPath("/docs//Presets/x.aupreset", false));
}

TEST(URL, WebAddresses) {
    const auto url = URL::URLWithString("https://user@example.com:8080/help/index.html?lang=de#top");
    ASSERT_TRUE(url);
    EXPECT_FALSE(url->isFileURL());
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "example.com");
    EXPECT_EQ(url->path(), "/help/index.html");
    EXPECT_EQ(url->pathExtension(), "html");
    EXPECT_EQ(url->absoluteString(), "https://user@example.com:8080/help/index.html?lang=de#top");
    // Swapping the last component keeps the user, port, query and fragment.
    EXPECT_EQ(url->deletingLastPathComponent().appendingPathComponent("info.html").absoluteString(),
              "https://user@example.com:8080/help/info.html?lang=de#top");

    const auto encoded = URL::URLWithString("http://x.org/a%20b/c.m4a");
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->lastPathComponent(), "c.m4a");
    // lastPathComponent and path() both show the decoded form, so "%20" comes back as a space.
    EXPECT_EQ(encoded->path(), "/a b/c.m4a");

    const auto file = URL::URLWithString("file:///tmp/x.txt");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->isFileURL());
    EXPECT_EQ(file->path(), "/tmp/x.txt");
}

TEST(URL, RejectsTextThatIsNoURL) {
    // The rejected texts are empty text, a space in the host, escapes that are not hex ("%zz") or
    // are cut short ("%4"), raw non-ASCII bytes, angle brackets and a newline.
    for (const char* text : {"", "http://a b.com/", "http://x.org/%zz", "http://x.org/%4", "http://x.org/\xC3\xBC",
                             "<http://x.org>", "a\nb"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(URL::URLWithString(text));
    }
}
