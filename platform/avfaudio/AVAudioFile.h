#pragma once
// Audio files for reading, decoded by FFmpeg (m4a/AAC, WAV, AIFF, FLAC, MP3 and whatever
// else the installed libavformat reads).
//
// Opening decodes the whole first audio stream into memory as deinterleaved float32 at
// the file's own rate and channel count (`processingFormat`); reading and scheduling
// then copy from there, so a player never touches the disk while rendering. Only local
// files are opened: a path never selects an FFmpeg protocol.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "avfaudio/AVAudioFormat.h"
#include "avfaudio/AVAudioPCMBuffer.h"
#include "foundation/NSError.h"
#include "foundation/URL.h"

using AVAudioFramePosition = int64_t;

class AVAudioFile;
using AVAudioFilePtr = std::shared_ptr<AVAudioFile>;

// The error domain of audio file and engine failures.
inline constexpr char AVAudioErrorDomain[] = "com.apple.coreaudio.avfaudio";

// Decoded samples, one vector per channel; shared read-only by a file and the players
// that have it scheduled.
struct AVAudioFileSamples {
    AVAudioFormatPtr format;
    std::vector<std::vector<float>> channels;
    AVAudioFramePosition frames() const { return channels.empty() ? 0 : AVAudioFramePosition(channels[0].size()); }
};

class AVAudioFile {
public:
    // `initForReading:error:`: null with an error that names the reason when the file
    // does not exist, cannot be read, holds no audio stream or cannot be decoded.  [any]
    static AVAudioFilePtr forReading(const URL& url, NSErrorPtr* outError);

    const URL& url() const { return url_; }
    // The format on disk as far as it is PCM-like: the file's rate and channel count.
    const AVAudioFormatPtr& fileFormat() const { return fileFormat_; }
    // Deinterleaved float32 at the file's rate and channel count.
    const AVAudioFormatPtr& processingFormat() const { return samples_->format; }
    // Frames in the processing format.
    AVAudioFramePosition length() const { return samples_->frames(); }
    AVAudioFramePosition framePosition() const { return position_; }
    void setFramePosition(AVAudioFramePosition position);

    // `readIntoBuffer:error:`: fills the buffer from the frame position on, up to its
    // capacity, and sets its frame length (0 at the end of the file). Fails for a buffer
    // whose channel count differs from the processing format's.
    bool read(AVAudioPCMBuffer& buffer, NSErrorPtr* outError);
    // `readIntoBuffer:frameCount:error:`: at most `frames`.
    bool read(AVAudioPCMBuffer& buffer, AVAudioFrameCount frames, NSErrorPtr* outError);

    // The decoded samples; players schedule from these.
    const std::shared_ptr<const AVAudioFileSamples>& samples() const { return samples_; }

    AVAudioFile(URL url, AVAudioFormatPtr fileFormat, std::shared_ptr<const AVAudioFileSamples> samples)
        : url_(std::move(url)), fileFormat_(std::move(fileFormat)), samples_(std::move(samples)) {}

private:
    URL url_;
    AVAudioFormatPtr fileFormat_;
    std::shared_ptr<const AVAudioFileSamples> samples_;
    AVAudioFramePosition position_ = 0;
};
