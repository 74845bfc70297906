#pragma once
// A 32-bit float WAV file written as it grows, in the layout every reader takes without a
// warning: "RIFF"/"WAVE", an 18-byte "fmt " chunk (format 3, IEEE float, extension size
// 0), a "fact" chunk with the frame count, then "data" with the interleaved samples.
//
// Only a regular file is written, opened as any program opens a file for writing
// (`openFileForWriting` in foundation/FileIO.h), so that the system's rules decide: where
// nothing stands at the path a new file is made; a regular file there is written in place,
// so its own permissions decide (one the user may not write is refused, EACCES, and left as
// it is) and its owner, mode and other links stay; a symbolic link is followed by the
// kernel to the file it names (made when missing), and stays. In a sticky folder others may
// write (such as /tmp) the kernel's guards, where they are set, refuse a link or a file
// that is neither the user's nor the folder owner's, EACCES, for root too. Anything else at
// the name (a folder, a FIFO, a socket, a device) is refused before it is opened, and left
// as it is: opening never blocks and never writes into something that is not a file. What
// the app adds to the system's rules is a lock: each writer holds an advisory lock
// (`flock`) on its file, and a file another writer holds (another run of the app) is
// refused, `kHeldByAnotherWriter`, before anything is cut; other programs do not heed it.
// `discard` removes a file this writer made, only while it is still the one at its name,
// and empties one it wrote in place.
//
// The header's sizes say 0 until `update()` or `finish()` writes them. They are 32-bit, so the data
// stops at the format's limit (`kMaxDataBytes`, whole frames; tests may lower it):
// `append` takes frames up to it and no more, and `isFull()` says when it is reached.
// Errors are values: the errno of the call that failed, 0 for success; EISDIR for a folder,
// EINVAL for anything else that is not a regular file, `kHeldByAnotherWriter` for a file
// another writer holds (`describeError` says them).
//
// One thread at a time; the owner serialises the calls.

#include <sys/types.h>

#include <cstdint>
#include <string>

class WaveFileWriter {
public:
    // Header bytes before the samples.
    static constexpr uint32_t kHeaderBytes = 58;
    // The RIFF size (the file less its first 8 bytes) is 32-bit.
    static constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);
    // What `open` answers when another writer's lock holds the file: no errno has this value.
    static constexpr int kHeldByAnotherWriter = -1;

    // The text for an error of this writer: "another run of the app is writing it" for a
    // file another writer holds, else `describeWriteError`'s (foundation/FileIO.h).
    static std::string describeError(int error);

    WaveFileWriter() = default;
    ~WaveFileWriter();  // closes without finishing: call `finish()` to keep a whole file
    WaveFileWriter(const WaveFileWriter&) = delete;
    WaveFileWriter& operator=(const WaveFileWriter&) = delete;

    // Makes the file at `path` (see above) and writes nothing yet: the file is empty until
    // `update()`. `dataLimit` lowers the most bytes of samples the file takes.
    int open(const std::string& path, uint32_t sampleRate, uint16_t channels, uint64_t dataLimit = kMaxDataBytes);
    // `open`, then a header that declares no data; a file whose header cannot be written
    // is removed.
    int create(const std::string& path, uint32_t sampleRate, uint16_t channels, uint64_t dataLimit = kMaxDataBytes);
    // Appends up to `frames` interleaved frames: all of them, or as many as still fit.
    int append(const float* interleaved, uint64_t frames);
    // Writes the sizes into the header; the file stays open for more.
    int update();
    // Writes the sizes into the header and closes the file.
    int finish();
    // What `discard` did with the file.
    enum class Discarded { nothing, removed, emptied };
    // Closes the file without finishing it, once: removes it when this writer made it and
    // it still stands at its name, empties it when it was written in place; else leaves it.
    Discarded discard();

    bool isOpen() const { return fd_ >= 0; }
    // The file stood at its name before `open`, which writes it in place.
    bool inPlace() const { return heldFd_ >= 0 && !made_; }
    bool isFull() const { return dataBytes_ >= dataLimit_; }
    uint64_t framesWritten() const { return frameBytes_ ? dataBytes_ / frameBytes_ : 0; }
    // The most bytes of samples this file takes (whole frames).
    uint64_t dataLimit() const { return dataLimit_; }

private:
    int writeHeader();

    int fd_ = -1;
    uint32_t sampleRate_ = 0;
    uint16_t channels_ = 0;
    uint32_t frameBytes_ = 0;
    uint64_t dataBytes_ = 0;
    uint64_t dataLimit_ = 0;
    // The file this writer opened, held open, and so locked, until it is discarded or the
    // writer ends (so that its identity is not given to another file): one it made is found
    // again at its name before it is removed.
    std::string heldPath_;
    int heldFd_ = -1;
    bool made_ = false;
};
