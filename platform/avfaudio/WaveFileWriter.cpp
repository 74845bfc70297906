#include "avfaudio/WaveFileWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <utility>

#include "foundation/FileIO.h"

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

}  // namespace

std::string WaveFileWriter::describeError(int error) {
    if (error == kHeldByAnotherWriter) return "another run of the app is writing it";
    return describeWriteError(error);
}

WaveFileWriter::~WaveFileWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (heldFd_ >= 0) ::close(heldFd_);
}

int WaveFileWriter::open(const std::string& path, uint32_t sampleRate, uint16_t channels, uint64_t dataLimit) {
    if (fd_ >= 0 || channels == 0 || sampleRate == 0) return EINVAL;
    std::filesystem::path file;
    bool made = false;
    const int fd = openFileForWriting(path, true, made, file);
    if (fd < 0) return errno;
    // A file another writer holds (another run of the app) is refused before anything is
    // cut; where the file system has no locks, it is written all the same.
    int error = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? kHeldByAnotherWriter : 0;
    if (!error && !made && ::ftruncate(fd, 0) != 0) error = errno;
    if (error) {
        ::close(fd);
        return error;
    }
    fd_ = fd;
    if (heldFd_ >= 0) ::close(heldFd_);
    heldFd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    heldPath_ = file.string();
    made_ = made;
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

WaveFileWriter::Discarded WaveFileWriter::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (heldFd_ < 0) return Discarded::nothing;
    const int held = std::exchange(heldFd_, -1);
    Discarded done = Discarded::nothing;
    if (made_) {
        struct stat file {};
        struct stat there {};
        const bool same = ::fstat(held, &file) == 0 && ::lstat(heldPath_.c_str(), &there) == 0 &&
                          file.st_dev == there.st_dev && file.st_ino == there.st_ino;
        if (same && ::unlink(heldPath_.c_str()) == 0) done = Discarded::removed;
    } else if (::ftruncate(held, 0) == 0) {
        done = Discarded::emptied;
    }
    ::close(held);
    return done;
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
