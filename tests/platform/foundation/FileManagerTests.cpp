/*
 * Tests the default FileManager against the real file system, in a fresh temporary folder for each
 * test. It covers existence and kind checks, folder creation with and without intermediate
 * folders, sorted listings, removal, item attributes read without following links, and the
 * per-program Documents folder. Failures are checked by Cocoa error code and by message. A last
 * test covers ProcessInfo's name and process id, and unique strings drawn from several threads at
 * once.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <thread>

#include "foundation/Bundle.h"
#include "foundation/FileManager.h"
#include "foundation/ProcessInfo.h"
#include "support/TempFolder.h"

// Gives each test the default manager and a temporary folder of its own, so files one test makes
// never reach another.
class FileManagerTest : public testing::Test {
protected:
    std::shared_ptr<FileManager> fm = FileManager::defaultManager();
    TempFolder temp;
};

TEST_F(FileManagerTest, ExistsAndIsDirectory) {
    const auto file = temp.write("f.txt", "abc");
    // Starts true, so the next check proves that fileExists wrote false for a plain file.
    bool isDirectory = true;
    EXPECT_TRUE(fm->fileExists(file.string(), &isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_TRUE(fm->fileExists(temp.path().string(), &isDirectory));
    EXPECT_TRUE(isDirectory);
    // A missing path returns false and also resets the flag to false, rather than leaving the
    // folder result from the line before.
    EXPECT_FALSE(fm->fileExists((temp.path() / "missing").string(), &isDirectory));
    EXPECT_FALSE(isDirectory);
    // An empty path never exists, and the flag argument may be left out.
    EXPECT_FALSE(fm->fileExists(""));
}

TEST_F(FileManagerTest, CreateDirectory) {
    const auto deep = temp.path() / "a" / "b" / "c";
    NSErrorPtr error;
    // Without intermediates, a missing parent fails with NSFileNoSuchFileError instead of being
    // created; here neither "a" nor "b" exists yet.
    EXPECT_FALSE(fm->createDirectory(deep.string(), false, {}, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
    EXPECT_EQ(error->code(), NSFileNoSuchFileError);

    // Cleared, so the success below is shown to leave no error behind.
    error.reset();
    EXPECT_TRUE(fm->createDirectory(URL::fileURLWithPath(deep.string()), true, {}, &error));
    EXPECT_FALSE(error);
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(fm->createDirectory(deep.string(), true, {}, nullptr))
        << "an existing folder is fine with intermediates";

    // Without intermediates, an existing folder is an error, and the message names the last
    // component "c" and its parent "b".
    EXPECT_FALSE(fm->createDirectory(deep.string(), false, {}, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSFileWriteFileExistsError);
    EXPECT_EQ(error->localizedDescription(),
              "The file “c” couldn’t be saved in the folder “b” because a file with the same name already exists.");

    // The permissions attribute sets the mode. Only the low nine bits are compared, because
    // st_mode also holds the file-type bits.
    EXPECT_TRUE(fm->createDirectory((temp.path() / "private").string(), false,
                                    PlistDictionary{{NSFilePosixPermissions, 0700}}, nullptr));
    struct stat st;
    ASSERT_EQ(::stat((temp.path() / "private").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FileManagerTest, CreateDirectoryBelowAFileFails) {
    const auto file = temp.write("file", "");
    NSErrorPtr error;
    // A path whose parent is a regular file fails as an unknown write error, and the message names
    // the component that could not be made, here "sub".
    EXPECT_FALSE(fm->createDirectory((file / "sub").string(), true, {}, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSFileWriteUnknownError);
    EXPECT_NE(error->localizedDescription().find("“sub”"), std::string::npos);
    // Even with intermediates, the file's own path counts as already existing rather than as a
    // success.
    EXPECT_FALSE(fm->createDirectory(file.string(), true, {}, &error));
    EXPECT_EQ(error->code(), NSFileWriteFileExistsError);
}

TEST_F(FileManagerTest, ListsSortedNamesWithHiddenItems) {
    temp.write("b.aupreset", "");
    temp.write(".DS_Store", "");
    temp.write("a/inner.txt", "");
    // Only the folder's own entries are listed, so "a/inner.txt" shows up only as "a". Names sort
    // by byte, which puts ".DS_Store" before the letters.
    const auto names = fm->contentsOfDirectory(temp.path().string(), nullptr);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string>{".DS_Store", "a", "b.aupreset"}));

    const auto urls = fm->contentsOfDirectory(URL::fileURLWithPath(temp.path().string()), nullptr);
    ASSERT_TRUE(urls);
    ASSERT_EQ(urls->size(), 3u);
    // Index 1 is "a" in the same sorted order, and its URL is marked as a folder.
    EXPECT_EQ((*urls)[1].path(), (temp.path() / "a").string());
    EXPECT_TRUE((*urls)[1].hasDirectoryPath());

    NSErrorPtr error;
    EXPECT_FALSE(fm->contentsOfDirectory((temp.path() / "nope").string(), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSFileReadNoSuchFileError);
    EXPECT_EQ(error->localizedDescription(), "The file “nope” couldn’t be opened because there is no such file.");
}

TEST_F(FileManagerTest, RemovesFilesAndWholeFolders) {
    // write makes "x" and "y" on the way, so the folder removed below is not empty.
    const auto file = temp.write("x/y/z.txt", "1");
    EXPECT_TRUE(fm->removeItem(file.string(), nullptr));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(fm->removeItem(URL::fileURLWithPath((temp.path() / "x").string()), nullptr));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "x"));
    NSErrorPtr error;
    // Removing what is already gone reports NSFileNoSuchFileError, whereas a missing listing or
    // item read reports NSFileReadNoSuchFileError.
    EXPECT_FALSE(fm->removeItem((temp.path() / "x").string(), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSFileNoSuchFileError);
}

TEST_F(FileManagerTest, AttributesOfTheItemItself) {
    const auto file = temp.write("f.bin", "12345");
    std::filesystem::create_symlink(file, temp.path() / "link");
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);

    const auto attributes = fm->attributesOfItem(file.string(), nullptr);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(*attributes->find(NSFileType)->asString(), NSFileTypeRegular);
    EXPECT_EQ(*attributes->find(NSFileSize)->integerValue(), 5);
    // The file number is the inode that stat gives.
    EXPECT_EQ(*attributes->find(NSFileSystemFileNumber)->integerValue(), int64_t(st.st_ino));
    const double modified = attributes->find(NSFileModificationDate)->asDate()->secondsSinceReferenceDate;
    // The 978307200 s bridge the reference date and the Unix epoch that st_mtim counts from; the
    // XML test writes PlistDate{0} as 2001-01-01. The 1e-6 s bound allows for nanoseconds rounded
    // into a double.
    EXPECT_NEAR(modified + 978307200.0, double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9, 1e-6);
    EXPECT_TRUE(attributes->find(NSFileCreationDate)->isDate());

    // The link itself is described, not its target, so its type is a link and its inode differs
    // from the file's.
    const auto link = fm->attributesOfItem((temp.path() / "link").string(), nullptr);
    ASSERT_TRUE(link);
    EXPECT_EQ(*link->find(NSFileType)->asString(), NSFileTypeSymbolicLink);
    EXPECT_NE(*link->find(NSFileSystemFileNumber)->integerValue(), int64_t(st.st_ino));

    NSErrorPtr error;
    EXPECT_FALSE(fm->attributesOfItem((temp.path() / "gone").string(), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSFileReadNoSuchFileError);
}

TEST_F(FileManagerTest, DocumentsFolderBelongsToTheRunningBundle) {
    // The expected path is XDG_DATA_HOME, which the test environment must set, followed by the
    // process name and "Documents".
    const auto urls = fm->urls(NSSearchPathDirectory::documentDirectory, userDomainMask);
    ASSERT_EQ(urls.size(), 1u);
    // A test program has no Info.plist, so its process name names the folder.
    const std::string expected = std::string(std::getenv("XDG_DATA_HOME")) + "/test_platform_foundation/Documents";
    EXPECT_EQ(urls[0].path(), expected);
    EXPECT_TRUE(urls[0].hasDirectoryPath());
    // After the call the folder exists on disk, not only as a URL.
    EXPECT_TRUE(std::filesystem::is_directory(expected));
}

TEST(ProcessInfo, NameIdentifierAndUniqueTexts) {
    const auto info = ProcessInfo::processInfo();
    EXPECT_EQ(info->processName(), "test_platform_foundation");
    EXPECT_EQ(info->processIdentifier(), int(::getpid()));
    // Each of the 4 threads fills its own vector, so no lock is needed. The 4 × 500 = 2000 strings
    // must all differ once merged into the set.
    std::vector<std::vector<std::string>> perThread(4);
    std::vector<std::thread> threads;
    for (auto& texts : perThread)
        threads.emplace_back([&texts, info] {
            for (int i = 0; i < 500; ++i) texts.push_back(info->globallyUniqueString());
        });
    for (auto& t : threads) t.join();
    std::set<std::string> all;
    for (const auto& texts : perThread) all.insert(texts.begin(), texts.end());
    EXPECT_EQ(all.size(), 2000u);
}
