#include "foundation/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(put);
    }
    return true;
}

// GCC 12 at -O2 and above reports a false overlap (-Wrestrict) inside the string
// concatenation below once it is inlined; the code copies nothing onto itself.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
std::string temporaryName(const std::filesystem::path& path) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[20];
    std::snprintf(suffix, sizeof suffix, "%016llx", (unsigned long long)random());
    // A file name holds NAME_MAX bytes: the longest one still gets a temporary beside it.
    const std::string tail = std::string(".tmp-") + suffix;
    return "." + path.filename().string().substr(0, NAME_MAX - 1 - tail.size()) + tail;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// EISDIR for a folder, EINVAL for anything else that is not a regular file, else 0.
int regularFileError(mode_t mode) {
    if (S_ISDIR(mode)) return EISDIR;
    return S_ISREG(mode) ? 0 : EINVAL;
}

// The path the kernel reached for `fd`.
bool pathOf(int fd, std::filesystem::path& path) {
    std::vector<char> name(PATH_MAX + 1);
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name.data(), name.size());
    if (length < 0) return false;
    if (size_t(length) >= name.size()) {
        errno = ENAMETOOLONG;
        return false;
    }
    path.assign(name.data(), name.data() + length);
    return true;
}

bool isLink(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether an O_CREAT open that began at `before` made `opened`. A file it makes is an empty
// regular file of this user's whose change time the kernel stamps from the same coarse
// clock, so not before `before`; a file that was there keeps its change time, as nothing is
// cut. Compared to the nanosecond: where the file system keeps coarser times, a file made
// may fail this and is left, as a stray empty file does less harm than a removed one.
bool madeSince(const struct stat& opened, const timespec& before) {
    const timespec& changed = opened.st_ctim;
    return S_ISREG(opened.st_mode) && opened.st_size == 0 && opened.st_uid == ::geteuid() &&
           (changed.tv_sec > before.tv_sec || (changed.tv_sec == before.tv_sec && changed.tv_nsec >= before.tv_nsec));
}

// Removes the file `fd` opened through `path`, should the name still lead to it: through a
// link, the file the link names.
void removeIfStillThere(const std::filesystem::path& path, int fd, const struct stat& opened) {
    std::filesystem::path file = path;
    if (isLink(path) && !pathOf(fd, file)) return;
    struct stat there {};
    if (::lstat(file.c_str(), &there) == 0 && sameFile(there, opened)) ::unlink(file.c_str());
}

timespec coarseNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

// What one look at the name and the open after it came to: `fd` opened, or the name to be
// looked at again, or a failure with errno set.
enum class Step { opened, lookAgain, failed };

// The look found `found`, held open until the compare, so that the file looked at keeps its
// inode number: a file made in its place cannot take it. Only the very file looked at is
// opened; should the name have changed in between, it is looked at again, and a file this
// open made in its place goes first.
Step openWhatTheLookFound(const std::filesystem::path& path, int flags, int found, int& fd) {
    struct stat seen {};
    if (::fstat(found, &seen) != 0) return Step::failed;
    if (const int error = regularFileError(seen.st_mode)) {
        errno = error;
        return Step::failed;
    }
    const timespec before = coarseNow();
    if ((fd = ::open(path.c_str(), flags, 0666)) < 0) return Step::failed;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && sameFile(opened, seen)) return Step::opened;
    if (madeSince(opened, before)) removeIfStillThere(path, fd, opened);
    ::close(fd);
    fd = -1;
    return Step::lookAgain;
}

// The look found nothing: a file is made where nothing stands (O_EXCL). Where that open
// meets a name, it is looked at again; a name that exists and still leads nowhere is a
// dangling link, opened as the kernel opens it, which makes the file the link names. Such
// an open takes whatever stands there by then, so only a file it made is kept; anything
// else was put there since the look, and is looked at before it is opened.
Step makeWhereTheLookFoundNothing(const std::filesystem::path& path, int flags, bool& dangling, int& fd, bool& made) {
    if (!dangling) {
        if ((fd = ::open(path.c_str(), flags | O_EXCL, 0666)) >= 0) {
            made = true;
            return Step::opened;
        }
        if (errno != EEXIST) return Step::failed;
        dangling = true;
        return Step::lookAgain;
    }
    const timespec before = coarseNow();
    if ((fd = ::open(path.c_str(), flags, 0666)) < 0) return Step::failed;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && madeSince(opened, before)) {
        made = true;
        return Step::opened;
    }
    ::close(fd);
    fd = -1;
    return Step::lookAgain;
}

}  // namespace

int openFileForWriting(const std::filesystem::path& path, bool create, bool& made, std::filesystem::path& file) {
    made = false;
    // Opened as a shell's `>` opens a name, with O_CREAT, so that the kernel's guards for
    // other users' files in shared sticky folders apply; never O_TRUNC. O_NONBLOCK does
    // nothing to a regular file, and keeps an open of a FIFO from waiting for a reader.
    const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = -1;
    bool dangling = false;
    for (int look = 0; fd < 0; ++look) {
        // A name that changes at every look is refused, not chased.
        if (look == 4) {
            errno = EAGAIN;
            return -1;
        }
        // Looked at without being opened: the kernel follows the links, under its rules.
        const int found = ::open(path.c_str(), O_PATH | O_CLOEXEC);
        Step step = Step::failed;
        if (found >= 0) {
            step = openWhatTheLookFound(path, flags, found, fd);
            const int error = errno;
            ::close(found);
            errno = error;
        } else if (errno == ENOENT && create) {
            step = makeWhereTheLookFoundNothing(path, flags, dangling, fd, made);
        }
        if (step == Step::failed) return -1;
    }
    // Through a link, the file is where the kernel reached.
    file = path;
    if (isLink(path) && !pathOf(fd, file)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::string& bytes) {
    // Opening a device may already do something (a tape rewinds, a terminal is taken), so
    // anything but a regular file is refused before it is opened.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return false;
    }
    if (uint64_t(info.st_size) > maxBytes) {
        errno = EFBIG;
        return false;
    }
    // Checked again on what was opened, should the path have changed in between; the
    // open does not block should it now name a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    int failure = 0;
    if (::fstat(fd, &info) != 0) failure = errno;
    else if (!S_ISREG(info.st_mode)) failure = EINVAL;
    else if (uint64_t(info.st_size) > maxBytes) failure = EFBIG;
    if (failure) {
        ::close(fd);
        errno = failure;
        return false;
    }
    bytes.clear();
    bytes.reserve(size_t(info.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        // The file may grow while it is read.
        if (bytes.size() + size_t(got) > maxBytes) {
            failure = EFBIG;
            break;
        }
        bytes.append(buffer, size_t(got));
    }
    ::close(fd);
    if (failure) {
        bytes.clear();
        errno = failure;
        return false;
    }
    return true;
}

bool writeFileAtomically(const std::filesystem::path& requested, const std::string& bytes) {
    // Opened for writing first, so that the file's own permissions and the kernel's guards
    // for links and shared folders decide whether it may be replaced; nothing is written
    // through it.
    std::filesystem::path path;
    bool made = false;
    int opened = openFileForWriting(requested, false, made, path);
    if (opened < 0) {
        if (errno != ENOENT) return false;
        // Nothing stands at the name, which the new file takes; through a dangling link the
        // kernel makes the file the link names. Anything else there could not be opened.
        struct stat there {};
        if (::lstat(requested.c_str(), &there) != 0) path = requested;
        else if (!S_ISLNK(there.st_mode)) return false;
        else if ((opened = openFileForWriting(requested, true, made, path)) < 0) return false;
    }
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = folder / temporaryName(path);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    int failure = fd < 0 ? errno : 0;
    struct stat file {};
    if (opened >= 0 && ::fstat(opened, &file) != 0 && !failure) failure = errno;
    if (!failure) {
        // The replacement keeps the permission bits of the file it replaces, never its
        // set-user-ID, set-group-ID or sticky bit: those are for a file's owner to set.
        if (opened >= 0) ::fchmod(fd, file.st_mode & 0777);
        // Only a complete, flushed file may take the place of the old one.
        if (!writeAll(fd, bytes) || ::fsync(fd) != 0) failure = errno;
    }
    if (fd >= 0 && ::close(fd) != 0 && !failure) failure = errno;
    // Looked at again just before the rename, should something else have been put there since.
    struct stat there {};
    if (!failure && ::lstat(path.c_str(), &there) == 0) failure = regularFileError(there.st_mode);
    if (!failure && ::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
    if (failure) {
        if (fd >= 0) ::unlink(temporary.c_str());
        // A file made for this write through a dangling link goes again.
        if (made && ::lstat(path.c_str(), &there) == 0 && there.st_dev == file.st_dev && there.st_ino == file.st_ino)
            ::unlink(path.c_str());
    }
    if (opened >= 0) ::close(opened);
    errno = failure;
    return !failure;
}

std::string describeWriteError(int errnoValue) {
    if (errnoValue == EINVAL) return "not a regular file";
    return std::strerror(errnoValue);
}

std::string describeFileError(int errnoValue, std::uint64_t maxBytes) {
    if (errnoValue == EFBIG) {
        char text[64];
        if (maxBytes % (1024 * 1024) == 0)
            std::snprintf(text, sizeof text, "larger than %llu MB", (unsigned long long)(maxBytes / (1024 * 1024)));
        else std::snprintf(text, sizeof text, "larger than %llu bytes", (unsigned long long)maxBytes);
        return text;
    }
    return describeWriteError(errnoValue);
}
