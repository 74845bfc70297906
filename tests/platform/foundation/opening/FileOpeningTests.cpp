// Every `open` of this program, the platform library's included, passes through here: after
// a look at the watched name (an O_PATH open), the running test may change the name before
// the open that follows the look.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "foundation/FileIO.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using OpenFunction = int (*)(const char*, int, ...);

// An open of the watched name: a look (O_PATH) or an open to write, and what it returned.
struct Open {
    bool look;
    bool exclusive;
    int fd;
};

// The name a test watches, and what it does after each look at it, or after every open of
// it. Only the test's own thread opens it.
struct Watch {
    fs::path name;
    int looks = 0;                            // O_PATH opens of the name, found or not
    std::function<void(int look)> afterLook;  // after a look that found something
    std::function<void(const Open&)> afterOpen;
};
Watch* watching = nullptr;

int openAndWatch(OpenFunction real, const char* name, int flags, va_list rest) {
    // The mode is there only when the open may make a file.
    const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(rest, int)) : 0;
    const int fd = real(name, flags, mode);
    if (!watching || watching->name != name) return fd;
    Watch* watch = watching;
    const int saved = errno;
    // The test puts its files there under other names and renames them into place, so
    // this is not entered again.
    if (watch->afterOpen) watch->afterOpen({(flags & O_PATH) != 0, (flags & O_EXCL) != 0, fd});
    if (flags & O_PATH) {
        const int look = watch->looks++;
        if (fd >= 0 && watch->afterLook) watch->afterLook(look);
    }
    errno = saved;
    return fd;
}

// Watches `name` for as long as it lives.
class Watching {
public:
    Watching(const fs::path& name, std::function<void(int look)> afterLook,
             std::function<void(const Open&)> afterOpen = {})
        : watch_{name, 0, std::move(afterLook), std::move(afterOpen)} {
        watching = &watch_;
    }
    ~Watching() { watching = nullptr; }
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;
    int looks() const { return watch_.looks; }

private:
    Watch watch_;
};

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

bool sameFile(int fd, const fs::path& path) {
    struct stat opened {};
    struct stat there {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &there) == 0 && opened.st_dev == there.st_dev &&
           opened.st_ino == there.st_ino;
}

off_t sizeOf(int fd) {
    struct stat opened {};
    return ::fstat(fd, &opened) == 0 ? opened.st_size : -1;
}

// The descriptors this process holds: what a look leaves open shows here.
long openDescriptors() {
    return long(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// One call of openFileForWriting: what it returned, and the errno it left.
struct Opened {
    int fd;
    int error;
    bool made;
    fs::path file;
};

Opened openForWriting(const fs::path& name, bool create) {
    bool made = false;
    fs::path file;
    errno = 0;
    const int fd = openFileForWriting(name, create, made, file);
    return {fd, errno, made, file};
}

// A row of the tables of names changed between the looks and the opens: whether the name is
// a link, whether the open may make the file, the looks it takes and the names it leaves.
struct Row {
    const char* what;
    bool throughLink;
    bool create;
    int looks;
    std::set<std::string> left;
};

}  // namespace

extern "C" int open(const char* name, int flags, ...) {
    static const auto real = reinterpret_cast<OpenFunction>(::dlsym(RTLD_NEXT, "open"));
    va_list rest;
    va_start(rest, flags);
    const int fd = openAndWatch(real, name, flags, rest);
    va_end(rest);
    return fd;
}

extern "C" int open64(const char* name, int flags, ...) {
    static const auto real = reinterpret_cast<OpenFunction>(::dlsym(RTLD_NEXT, "open64"));
    va_list rest;
    va_start(rest, flags);
    const int fd = openAndWatch(real, name, flags, rest);
    va_end(rest);
    return fd;
}

// A file removed between the look and the open is no longer the file looked at, even when
// the file the open makes in its place gets the freed inode number (as on ext4): the name
// is looked at again, and then either a file is made where nothing stands (`made`), or,
// where only an open was asked for, the name is missing and no file is left there. Through
// a link, the file the link names is the one removed and made.
TEST(FileOpening, AFileRemovedBetweenTheLookAndTheOpenIsNotTakenForTheOneLookedAt) {
    const Row rows[] = {
        {"made where nothing stands", false, true, 2, {"name"}},
        {"only opened", false, false, 2, {}},
        {"made through a link", true, true, 3, {"name", "target"}},
        {"only opened through a link", true, false, 2, {"name"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        const fs::path name = folder.path() / "name";
        const fs::path target = row.throughLink ? folder.path() / "target" : name;
        folder.write(target.filename().string(), "");
        if (row.throughLink) fs::create_symlink("target", name);
        Watching watch(name, [&](int look) {
            if (look == 0) fs::remove(target);
        });
        const long held = openDescriptors();
        const auto [fd, error, made, file] = openForWriting(name, row.create);
        EXPECT_EQ(watch.looks(), row.looks) << "looked at again once the open found another file";
        EXPECT_EQ(namesIn(folder.path()), row.left);
        if (row.create) {
            ASSERT_GE(fd, 0) << std::strerror(error);
            EXPECT_TRUE(made);
            EXPECT_TRUE(sameFile(fd, target));
            EXPECT_EQ(fs::canonical(file), fs::canonical(target));
            ::close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(error, ENOENT) << std::strerror(error);
            if (fd >= 0) ::close(fd);
        }
        EXPECT_EQ(openDescriptors(), held) << "no look left open";
    }
}

// A file put over the name between the look and the open is opened once it has been looked
// at, with nothing cut, and was not made by the open.
TEST(FileOpening, AFileReplacedBetweenTheLookAndTheOpenIsOpenedWhole) {
    TempFolder folder;
    const fs::path name = folder.write("name", "old");
    Watching watch(name, [&](int look) {
        if (look == 0) fs::rename(folder.write("new", "new content"), name);
    });
    const long held = openDescriptors();
    const auto [fd, error, made, file] = openForWriting(name, true);
    ASSERT_GE(fd, 0) << std::strerror(error);
    EXPECT_EQ(watch.looks(), 2);
    EXPECT_FALSE(made);
    EXPECT_EQ(file, name);
    EXPECT_TRUE(sameFile(fd, name));
    EXPECT_EQ(sizeOf(fd), off_t(std::string("new content").size()));
    ::close(fd);
    EXPECT_EQ(openDescriptors(), held) << "no look left open";
    EXPECT_EQ(readFile(name), "new content");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"name"});
}

// A name that changes at every look is given up on after four looks, and the file last put
// there is left whole, with no file of the open's own beside it.
TEST(FileOpening, ANameThatChangesAtEveryLookIsGivenUp) {
    for (const bool create : {true, false}) {
        SCOPED_TRACE(create ? "create" : "open only");
        TempFolder folder;
        const fs::path name = folder.write("name", "first");
        std::string last;
        Watching watch(name, [&](int look) {
            last = "put there at look " + std::to_string(look);
            fs::rename(folder.write("new", last), name);
        });
        const long held = openDescriptors();
        const auto [fd, error, made, file] = openForWriting(name, create);
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(error, EAGAIN) << std::strerror(error);
        EXPECT_EQ(watch.looks(), 4);
        EXPECT_EQ(readFile(name), last);
        EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"name"});
        if (fd >= 0) ::close(fd);
        EXPECT_EQ(openDescriptors(), held) << "no look left open";
    }
}

// A folder put over the name between the look and the open is refused as a folder, and the
// look is not left open.
TEST(FileOpening, AFolderPutThereBetweenTheLookAndTheOpenIsRefused) {
    TempFolder folder;
    const fs::path name = folder.write("name", "old");
    Watching watch(name, [&](int look) {
        if (look != 0) return;
        fs::remove(name);
        fs::create_directory(name);
    });
    const long held = openDescriptors();
    const auto [fd, error, made, file] = openForWriting(name, true);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(error, EISDIR) << std::strerror(error);
    EXPECT_TRUE(fs::is_directory(name));
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(openDescriptors(), held) << "no look left open";
}

// Where a look finds nothing, only a file the open made, or one a later look found, is
// written: a file another program puts at the name after the look is not taken for one the
// open made, even where the exclusive open met a name that was gone again by the next look
// (taken for a dangling link), nor is the file a dangling link names, made by another
// program after the look. Each is looked at, then opened whole, with `made` false.
TEST(FileOpening, AFilePutWhereTheLookFoundNothingIsOpenedOnlyOnceLookedAt) {
    const Row rows[] = {
        {"a file put after each look, removed after the exclusive open", false, true, 3, {"name"}},
        {"a file put after the look, only opened", false, false, 1, {"name"}},
        {"a dangling link whose file another program makes after the second look", true, true, 3, {"name", "target"}},
    };
    const std::string theirs = "another program's file";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        const fs::path name = folder.path() / "name";
        const fs::path target = row.throughLink ? folder.path() / "target" : name;
        if (row.throughLink) fs::create_symlink("target", name);
        int notFound = 0;
        Watching watch(name, {}, [&](const Open& open) {
            if (open.fd >= 0) return;
            if (open.look && notFound++ == 0) {
                if (!row.throughLink) fs::rename(folder.write("put", row.create ? "put first" : theirs), name);
            } else if (open.exclusive) {
                if (!row.throughLink) fs::remove(name);
            } else if (open.look) {
                fs::rename(folder.write("put", theirs), target);
            }
        });
        const long held = openDescriptors();
        const auto [fd, error, made, file] = openForWriting(name, row.create);
        EXPECT_EQ(watch.looks(), row.looks);
        if (row.create) {
            ASSERT_GE(fd, 0) << std::strerror(error);
            EXPECT_FALSE(made) << "another program's file taken for one the open made";
            EXPECT_TRUE(sameFile(fd, target));
            EXPECT_EQ(fs::canonical(file), fs::canonical(target));
            EXPECT_EQ(sizeOf(fd), off_t(theirs.size()));
            ::close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(error, ENOENT) << std::strerror(error);
            if (fd >= 0) ::close(fd);
        }
        EXPECT_EQ(readFile(target), theirs);
        EXPECT_EQ(namesIn(folder.path()), row.left);
        EXPECT_EQ(openDescriptors(), held) << "no look left open";
    }
}
