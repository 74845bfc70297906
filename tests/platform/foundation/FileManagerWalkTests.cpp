/*
 * Walks a temporary tree with the FileManagerWalk helpers and checks the order, depth and skipping
 * of what they return. It then checks subpath lists, access tests, changing the current folder,
 * copying, replacing and group containers. Each helper takes the default FileManager as its first
 * argument.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/FileManagerWalk.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

TEST(DirectoryEnumerator, WalksFoldersBeforeTheirItemsWithLevels) {
    TempFolder folder;
    folder.write("b/x", "");
    folder.write("b/c/y", "");
    folder.write(".a", "");
    folder.write("skip/z", "");
    fs::create_directory(folder.path() / "target");
    folder.write("target/inside", "");
    fs::create_symlink(folder.path() / "target", folder.path() / "link");
    const auto manager = FileManager::defaultManager();
    // The walk is rooted at the folder itself, and directoryAttributes describe that root, a
    // directory.
    auto walk = enumeratorAtPath(*manager, folder.path().string());
    ASSERT_TRUE(walk);
    EXPECT_EQ(*walk->directoryAttributes().find(NSFileType), PlistValue(NSFileTypeDirectory));

    std::vector<std::pair<std::string, int64_t>> items;
    // nextObject yields paths relative to the root until it returns none. level is the depth of
    // the item just returned, so "b/c/y" is at level 3.
    while (auto item = walk->nextObject()) {
        items.emplace_back(*item, walk->level());
        // Skipping right after "skip" is returned keeps "skip/z" out of the walk, while "skip"
        // itself is still listed.
        if (*item == "skip") walk->skipDescendants();
    }
    // Names sort within each folder and each folder comes before its contents. "link" is listed at
    // level 1 but not entered, so "target/inside" appears only once, through "target".
    const std::vector<std::pair<std::string, int64_t>> expected{{".a", 1},    {"b", 1},      {"b/c", 2},
                                                                {"b/c/y", 3}, {"b/x", 2},    {"link", 1},
                                                                {"skip", 1},  {"target", 1}, {"target/inside", 2}};
    EXPECT_EQ(items, expected);
    // A walk that has ended keeps returning none.
    EXPECT_FALSE(walk->nextObject());

    // Subpaths are relative to "b", in the same folder-first, sorted order.
    EXPECT_EQ(*subpathsAtPath(*manager, (folder.path() / "b").string()), (std::vector<std::string>{"c", "c/y", "x"}));
    NSErrorPtr error;
    EXPECT_FALSE(subpathsOfDirectoryAtPath(*manager, (folder.path() / "none").string(), &error));
    ASSERT_TRUE(error);
    // A regular file gives no enumerator.
    EXPECT_FALSE(enumeratorAtPath(*manager, (folder.path() / ".a").string()));
}

TEST(DirectoryEnumerator, AFolderRemovedBeforeItIsEnteredIsSkipped) {
    TempFolder folder;
    folder.write("gone/a", "");
    folder.write("kept", "");
    auto walk = enumeratorAtPath(*FileManager::defaultManager(), folder.path().string());
    // "gone" is returned before its contents are read. Removing it then makes the walk pass
    // straight on to "kept" with no error.
    EXPECT_EQ(*walk->nextObject(), "gone");
    fs::remove_all(folder.path() / "gone");
    EXPECT_EQ(*walk->nextObject(), "kept");
    EXPECT_FALSE(walk->nextObject());
}

TEST(FileManagerWalk, AccessTestsCurrentFolderAndReplacement) {
    TempFolder folder;
    const auto manager = FileManager::defaultManager();
    const fs::path file = folder.write("f", "new");
    EXPECT_TRUE(isReadableFileAtPath(*manager, file.string()));
    EXPECT_TRUE(isDeletableFileAtPath(*manager, file.string()));
    EXPECT_FALSE(isExecutableFileAtPath(*manager, file.string()));
    EXPECT_FALSE(isDeletableFileAtPath(*manager, (folder.path() / "none").string()));

    // The current folder belongs to the whole process, so the old one is put back for the tests
    // that follow.
    const fs::path previous = fs::current_path();
    EXPECT_TRUE(changeCurrentDirectoryPath(*manager, folder.path().string()));
    EXPECT_EQ(currentDirectoryPath(*manager), fs::current_path().string());
    // A regular file cannot become the current folder.
    EXPECT_FALSE(changeCurrentDirectoryPath(*manager, file.string()));
    fs::current_path(previous);

    const URL copy = URL::fileURLWithPath((folder.path() / "copy").string());
    NSErrorPtr error;
    EXPECT_TRUE(copyItem(*manager, URL::fileURLWithPath(file.string()), copy, &error));
    // Copying onto an existing item fails.
    EXPECT_FALSE(copyItem(*manager, URL::fileURLWithPath(file.string()), copy, &error));
    folder.write("old", "old");
    // replaceItem moves the copy over "old", so "old" ends with the copy's bytes and "copy" is
    // gone.
    EXPECT_TRUE(replaceItem(*manager, URL::fileURLWithPath((folder.path() / "old").string()), copy, &error));
    EXPECT_EQ(readFile(folder.path() / "old"), "new");
    EXPECT_FALSE(fs::exists(folder.path() / "copy"));

    const auto container = containerURLForSecurityApplicationGroupIdentifier(*manager, "group.test");
    ASSERT_TRUE(container);
    EXPECT_TRUE(fs::is_directory(container->path()));
    // A group name that climbs out of its parent with ".." gives no container.
    EXPECT_FALSE(containerURLForSecurityApplicationGroupIdentifier(*manager, "../escape"));
}
