#pragma once
// A 32-bit float WAV file written as it grows, in the layout every reader takes without a
// warning: "RIFF"/"WAVE", an 18-byte "fmt " chunk (format 3, IEEE float, extension size
// 0), a "fact" chunk with the frame count, then "data" with the interleaved samples.
//
// The header's sizes say 0 until `update()` or `finish()` writes them. They are 32-bit, so the data
// stops at the format's limit (`kMaxDataBytes`, whole frames; tests may lower it):
// `append` takes frames up to it and no more, and `isFull()` says when it is reached.
// Errors are values: the errno of the call that failed, 0 for success.
//
// One thread at a time; the owner serialises the calls.

#include <cstdint>
#include <string>

class WaveFileWriter {
public:
    // Header bytes before the samples.
    static constexpr uint32_t kHeaderBytes = 58;
    // The RIFF size (the file less its first 8 bytes) is 32-bit.
    static constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);

    WaveFileWriter() = default;
    ~WaveFileWriter();  // closes without finishing: call `finish()` to keep a whole file
    WaveFileWriter(const WaveFileWriter&) = delete;
    WaveFileWriter& operator=(const WaveFileWriter&) = delete;

    // Creates (or empties) the file at `path` and writes a header that declares no data.
    // `dataLimit` lowers the most bytes of samples the file takes.
    int create(const std::string& path, uint32_t sampleRate, uint16_t channels, uint64_t dataLimit = kMaxDataBytes);
    // Appends up to `frames` interleaved frames: all of them, or as many as still fit.
    int append(const float* interleaved, uint64_t frames);
    // Writes the sizes into the header; the file stays open for more.
    int update();
    // Writes the sizes into the header and closes the file.
    int finish();

    bool isOpen() const { return fd_ >= 0; }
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
};
