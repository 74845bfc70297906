#include "avfaudio/WaveFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// WAV is little-endian, as is every machine this builds for: fields and samples are
// stored as the machine holds them.
static_assert(std::endian::native == std::endian::little);

struct __attribute__((packed)) WaveFloatHeader {
    char riff[4] = {'R', 'I', 'F', 'F'};
    uint32_t riffBytes = 0;  // the file less these first 8 bytes
    char wave[4] = {'W', 'A', 'V', 'E'};

    char fmt[4] = {'f', 'm', 't', ' '};
    uint32_t fmtBytes = 18;
    uint16_t formatTag = 3;  // IEEE float
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t bytesPerSecond = 0;
    uint16_t blockAlign = 0;  // bytes per frame
    uint16_t bitsPerSample = 32;
    uint16_t extensionBytes = 0;  // a format other than integer PCM carries this, even when 0

    char fact[4] = {'f', 'a', 'c', 't'};
    uint32_t factBytes = 4;
    uint32_t frames = 0;  // a format other than integer PCM says its length here

    char data[4] = {'d', 'a', 't', 'a'};
    uint32_t dataBytes = 0;
};
static_assert(sizeof(WaveFloatHeader) == WaveFileWriter::kHeaderBytes);
static_assert(offsetof(WaveFloatHeader, fmt) == 12 && offsetof(WaveFloatHeader, formatTag) == 20);
static_assert(offsetof(WaveFloatHeader, extensionBytes) == 36 && offsetof(WaveFloatHeader, fact) == 38);
static_assert(offsetof(WaveFloatHeader, frames) == 46 && offsetof(WaveFloatHeader, data) == 50);
static_assert(offsetof(WaveFloatHeader, dataBytes) == 54);

// Writes all of `size` bytes at `offset`, or returns why not.
int writeAllAt(int fd, const void* bytes, std::size_t size, uint64_t offset) {
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, at, size, off_t(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        at += written;
        offset += uint64_t(written);
        size -= std::size_t(written);
    }
    return 0;
}

// The path a file made through `path` lands on: symbolic links in its last component are
// followed (a dangling one to the file it names), so a linked file is replaced and the link
// stays. 0, or ELOOP for a chain that does not end, or the errno of the call that failed.
int resolveLinks(const std::string& path, std::string& target) {
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(info.st_mode)) return 0;
        std::vector<char> link(std::size_t(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length < 0) return errno;
        if (std::size_t(length) >= link.size()) return ENAMETOOLONG;
        const std::filesystem::path next(std::string(link.data(), std::size_t(length)));
        target = (next.is_absolute() ? next : std::filesystem::path(target).parent_path() / next).string();
    }
    return ELOOP;
}

}  // namespace

WaveFileWriter::~WaveFileWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (madeFd_ >= 0) ::close(madeFd_);
}

int WaveFileWriter::open(const std::string& path, uint32_t sampleRate, uint16_t channels, uint64_t dataLimit) {
    if (fd_ >= 0 || channels == 0 || sampleRate == 0) return EINVAL;
    std::string target;
    if (const int error = resolveLinks(path, target)) return error;
    // What stands there is looked at before anything opens it: opening a FIFO waits for a
    // reader, and opening a device may already do something.
    struct stat info {};
    bool replacing = false;
    if (::lstat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return EISDIR;
        if (!S_ISREG(info.st_mode)) return EINVAL;
        if (::unlink(target.c_str()) != 0) return errno;
        replacing = true;
    } else if (errno != ENOENT) {
        return errno;
    }
    // A new file or nothing: whatever was put there meanwhile is not opened.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return errno;
    if (replacing) ::fchmod(fd, info.st_mode & 07777);
    fd_ = fd;
    madePath_ = target;
    madeFd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    sampleRate_ = sampleRate;
    channels_ = channels;
    frameBytes_ = uint32_t(channels) * sizeof(float);
    dataBytes_ = 0;
    dataLimit_ = std::min(dataLimit, kMaxDataBytes) / frameBytes_ * frameBytes_;
    return 0;
}

int WaveFileWriter::create(const std::string& path, uint32_t sampleRate, uint16_t channels, uint64_t dataLimit) {
    if (const int error = open(path, sampleRate, channels, dataLimit)) return error;
    // `finish()` writes the header again in place, with the sizes.
    const int error = writeHeader();
    if (error) discard();
    return error;
}

int WaveFileWriter::append(const float* interleaved, uint64_t frames) {
    if (fd_ < 0) return EBADF;
    const uint64_t bytes = std::min(frames * frameBytes_, dataLimit_ - dataBytes_);
    if (const int error = writeAllAt(fd_, interleaved, std::size_t(bytes), kHeaderBytes + dataBytes_)) return error;
    dataBytes_ += bytes;
    return 0;
}

int WaveFileWriter::update() {
    if (fd_ < 0) return EBADF;
    return writeHeader();
}

int WaveFileWriter::finish() {
    if (fd_ < 0) return EBADF;
    int error = writeHeader();
    if (::close(fd_) != 0 && !error) error = errno;
    fd_ = -1;
    return error;
}

bool WaveFileWriter::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (madeFd_ < 0) return false;
    struct stat made {};
    struct stat there {};
    const bool same = ::fstat(madeFd_, &made) == 0 && ::lstat(madePath_.c_str(), &there) == 0 &&
                      made.st_dev == there.st_dev && made.st_ino == there.st_ino;
    ::close(madeFd_);
    madeFd_ = -1;
    return same && ::unlink(madePath_.c_str()) == 0;
}

int WaveFileWriter::writeHeader() {
    WaveFloatHeader header;
    header.riffBytes = uint32_t(kHeaderBytes - 8 + dataBytes_);
    header.channels = channels_;
    header.sampleRate = sampleRate_;
    header.bytesPerSecond = sampleRate_ * frameBytes_;
    header.blockAlign = uint16_t(frameBytes_);
    header.frames = uint32_t(dataBytes_ / frameBytes_);
    header.dataBytes = uint32_t(dataBytes_);
    return writeAllAt(fd_, &header, sizeof header, 0);
}
