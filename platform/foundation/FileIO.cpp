#include "foundation/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// Only a regular file may be replaced: a rename puts a plain file in the place of a device,
// FIFO or socket, and one over a folder fails only after the whole file was written.
bool mayReplace(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return true;
    errno = EINVAL;
    return false;
}

// The path a write through `path` lands on: symbolic links in its last component are followed
// (a dangling one to the file it names), so a linked file is replaced and the link stays.
// False with errno set: ELOOP for a chain that does not end, EINVAL when it ends on
// something other than a regular file.
bool resolveWriteTarget(const std::filesystem::path& path, std::filesystem::path& target) {
    target = path;
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0) {
            if (errno == ENOENT) return true;
            return false;
        }
        if (!S_ISLNK(info.st_mode)) return mayReplace(info);
        if (hops == 40) {
            errno = ELOOP;
            return false;
        }
        std::vector<char> link(size_t(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length < 0) return false;
        if (size_t(length) >= link.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::filesystem::path next(std::string(link.data(), size_t(length)));
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
}

}  // namespace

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
    std::filesystem::path path;
    if (!resolveWriteTarget(requested, path)) return false;
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = folder / temporaryName(path);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return false;
    // The replacement keeps the permissions of the file it replaces.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) ::fchmod(fd, existing.st_mode & 07777);
    // Only a complete, flushed file may take the place of the old one.
    bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    int failure = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        failure = errno;
    }
    // Looked at again just before the rename, should something else have been put there since.
    if (written && ::lstat(path.c_str(), &existing) == 0 && !mayReplace(existing)) {
        written = false;
        failure = errno;
    }
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        failure = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        errno = failure;
        return false;
    }
    return true;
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
