/*
 * Opens a local audio file, decodes its best audio stream into one float vector per channel held
 * in memory, and serves reads from those vectors. forReading checks the path, opens the container
 * with only the file protocol, and opens the stream's decoder. It feeds the decoder every packet
 * of that stream and then a flush, passing each decoded frame to a SampleCollector that turns it
 * into planar float. The samples are trimmed to the container's stated length and shared with the
 * AVAudioFile, whose setFramePosition and read move a cursor over them without touching the disk.
 */
#include "avfaudio/AVAudioFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

namespace {

// The platform's codes: 'typ?' for files without a readable audio stream, 'wht?' for
// everything else.
constexpr long kAudioFileUnsupportedFileTypeError = 1954115647;
constexpr long kAudioFileUnspecifiedError = 2003334207;

// Builds the error that every failure of forReading reports: the code separates an unsupported
// file from any other failure, the reason ends the description after the file's last path
// component, and the full path goes under NSFilePath.
NSErrorPtr fileError(long code, const URL& url, const std::string& reason) {
    return NSError::errorWithDomain(
        AVAudioErrorDomain, code,
        {{NSLocalizedDescriptionKey, "The file “" + url.lastPathComponent() + "” couldn’t be opened: " + reason + "."},
         {"NSFilePath", url.path()}});
}

// Turns an FFmpeg error code into its text; the buffer starts zeroed, so it is terminated even if
// nothing is written.
std::string avText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Lets unique_ptr release each FFmpeg object with its own free call; those calls take the
// pointer's address, so they clear only the local copy.
struct AVDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(SwrContext* c) const { swr_free(&c); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
template <class T>
using AVPtr = std::unique_ptr<T, AVDeleter>;

// Collects decoded frames as planar float in the stream's own rate and channel order.
class SampleCollector {
public:
    // Needs at least one channel, because add reads channels_[0] to find where to write;
    // forReading builds one only after checking that the count is positive.
    explicit SampleCollector(int channels) : channels_(std::size_t(channels)) {}

    bool add(const AVFrame& frame) {
        // A frame with no samples, or with a channel count other than the stream's, is skipped and
        // counted as success, so every channel keeps the same length.
        if (frame.nb_samples <= 0 || frame.ch_layout.nb_channels != int(channels_.size())) return true;
        // The converter is made on the first frame and again whenever the sample format changes;
        // input and output share the frame's rate and a default layout, so only the sample format
        // changes, not the rate or channel order.
        if (!swr_ || frame.format != format_) {
            AVChannelLayout layout{};
            av_channel_layout_default(&layout, frame.ch_layout.nb_channels);
            SwrContext* raw = nullptr;
            if (swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLTP, frame.sample_rate, &layout,
                                    AVSampleFormat(frame.format), frame.sample_rate, 0, nullptr) < 0)
                return false;
            swr_.reset(raw);
            if (swr_init(raw) < 0) return false;
            format_ = frame.format;
        }
        // Every channel has the same length, so channel 0's size is where this frame's samples
        // begin.
        const std::size_t start = channels_[0].size();
        // An upper bound for the conversion: each channel grows by it and is cut back to what
        // swr_convert made. A channel at 4096 with 1024 made ends at 5120.
        const int room = swr_get_out_samples(swr_.get(), frame.nb_samples);
        if (room < 0) return false;
        pointers_.resize(channels_.size());
        for (std::size_t c = 0; c < channels_.size(); ++c) {
            channels_[c].resize(start + std::size_t(room));
            // The pointers are taken after every resize, because a resize may move a vector's
            // storage.
            pointers_[c] = reinterpret_cast<uint8_t*>(channels_[c].data() + start);
        }
        const int made = swr_convert(swr_.get(), pointers_.data(), room,
                                     const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
        // On a failed conversion, made is negative and each channel is cut back to where it
        // started, dropping the frame.
        for (auto& channel : channels_) channel.resize(start + std::size_t(std::max(made, 0)));
        return made >= 0;
    }

    // Moves the channels out and leaves the collector with none; forReading calls it once decoding
    // and the flush are done.
    std::vector<std::vector<float>> take() { return std::move(channels_); }

private:
    std::vector<std::vector<float>> channels_;
    std::vector<uint8_t*> pointers_;
    AVPtr<SwrContext> swr_;
    int format_ = -1;
};

// Receives every frame the decoder holds; false on a decoder failure other than
// needing more input.
bool receiveFrames(AVCodecContext* codec, AVFrame* frame, SampleCollector& collector) {
    // Drains the decoder until it asks for more input or reports its end; both count as success.
    for (;;) {
        const int rc = avcodec_receive_frame(codec, frame);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) return false;
        const bool added = collector.add(*frame);
        // Each frame is released before the next receive reuses it, including before a failed add
        // returns.
        av_frame_unref(frame);
        if (!added) return false;
    }
}

// A container that says how long its stream is (an MPEG-4 file's edit list) is taken at
// its word: what decodes past that is the padding of the encoder's last packet, which
// would play as a gap of silence wherever the file is followed by more sound.
void trimEncoderPadding(const AVFormatContext& format, const AVStream& audio, int rate,
                        std::vector<std::vector<float>>& channels) {
    // Trims only when the duration came from the stream itself and is positive; otherwise the
    // decoded length stands.
    if (format.duration_estimation_method != AVFMT_DURATION_FROM_STREAM || audio.duration <= 0) return;
    // Rescales the stream's duration to frames at the decoder's rate: 2500 in a 1/1000 time base
    // at 48000 Hz gives 120000. Channels are only ever shortened, never padded.
    const auto length = std::size_t(av_rescale_q(audio.duration, audio.time_base, AVRational{1, rate}));
    for (auto& channel : channels)
        if (channel.size() > length) channel.resize(length);
}

}  // namespace

AVAudioFilePtr AVAudioFile::forReading(const URL& url, NSErrorPtr* outError) {
    // Failures reach the caller as errors; FFmpeg's own log would only repeat them.
    static std::once_flag quiet;
    // Runs once per process, on the first open, and sets FFmpeg's global log level for the whole
    // process.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    if (!url.isFileURL()) {
        setError(outError, fileError(kAudioFileUnspecifiedError, url, "not a file URL"));
        return nullptr;
    }
    // Only a regular file: opening a FIFO or a device would block or never end.
    struct stat info {};
    // stat follows symbolic links, so a link is judged by its target; a missing or unreadable path
    // fails with the system's text for errno.
    if (::stat(url.path().c_str(), &info) != 0) {
        setError(outError, fileError(kAudioFileUnspecifiedError, url, std::strerror(errno)));
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        setError(outError, fileError(kAudioFileUnspecifiedError, url, "not a regular file"));
        return nullptr;
    }
    // "file:" and the protocol list keep FFmpeg from reading a path as another protocol.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* rawFormat = nullptr;
    // On failure FFmpeg frees the context itself and leaves rawFormat null, so the owning wrapper
    // is made only after a successful open.
    int rc = avformat_open_input(&rawFormat, ("file:" + url.path()).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        setError(outError, fileError(kAudioFileUnspecifiedError, url, avText(rc)));
        return nullptr;
    }
    AVPtr<AVFormatContext> format(rawFormat);
    // A failed stream probe is reported as an unsupported file type, unlike a failed open.
    if ((rc = avformat_find_stream_info(format.get(), nullptr)) < 0) {
        setError(outError, fileError(kAudioFileUnsupportedFileTypeError, url, avText(rc)));
        return nullptr;
    }
    const AVCodec* decoder = nullptr;
    // Picks the best audio stream by FFmpeg's ranking, together with its decoder; the loop below
    // drops packets of every other stream.
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) {
        setError(outError, fileError(kAudioFileUnsupportedFileTypeError, url, "no audio stream that can be decoded"));
        return nullptr;
    }
    AVPtr<AVCodecContext> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), format->streams[stream]->codecpar) < 0 ||
        (rc = avcodec_open2(codec.get(), decoder, nullptr)) < 0) {
        setError(outError, fileError(kAudioFileUnsupportedFileTypeError, url, "the audio decoder does not open"));
        return nullptr;
    }
    const int channels = codec->ch_layout.nb_channels;
    const int rate = codec->sample_rate;
    // A stream without a rate or channels cannot become a format; rejecting it here also keeps
    // SampleCollector's channel count positive.
    if (channels <= 0 || rate <= 0) {
        setError(outError, fileError(kAudioFileUnsupportedFileTypeError, url, "no sample rate or channels"));
        return nullptr;
    }

    SampleCollector collector(channels);
    AVPtr<AVPacket> packet(av_packet_alloc());
    AVPtr<AVFrame> frame(av_frame_alloc());
    bool decoded = true;
    // A read error ends the loop just as the end of the file does, and what has decoded so far is
    // kept.
    while (decoded && av_read_frame(format.get(), packet.get()) >= 0) {
        // A damaged packet is skipped, as players do; the decoder goes on with the next.
        if (packet->stream_index == stream && avcodec_send_packet(codec.get(), packet.get()) >= 0)
            decoded = receiveFrames(codec.get(), frame.get(), collector);
        av_packet_unref(packet.get());
    }
    // A null packet drains the decoder, so the frames it still holds come out; this runs even when
    // every packet was skipped.
    if (decoded && avcodec_send_packet(codec.get(), nullptr) >= 0)
        decoded = receiveFrames(codec.get(), frame.get(), collector);
    if (!decoded) {
        setError(outError, fileError(kAudioFileUnspecifiedError, url, "the audio data cannot be decoded"));
        return nullptr;
    }

    auto samples = std::make_shared<AVAudioFileSamples>();
    // Never null here, since rate and channels were checked to be positive.
    samples->format = AVAudioFormat::standardFormat(rate, AVAudioChannelCount(channels));
    samples->channels = collector.take();
    trimEncoderPadding(*format, *format->streams[stream], rate, samples->channels);
    auto fileFormat = std::make_shared<AVAudioFormat>(AVAudioOtherFormat, rate, AVAudioChannelCount(channels), false);
    return std::make_shared<AVAudioFile>(url, std::move(fileFormat), std::move(samples));
}

void AVAudioFile::setFramePosition(AVAudioFramePosition position) {
    // With a length of 1000, a position of 1500 becomes 1000 (the end, where read gives 0 frames)
    // and a position of -5 becomes 0.
    position_ = std::clamp<AVAudioFramePosition>(position, 0, length());
}

bool AVAudioFile::read(AVAudioPCMBuffer& buffer, NSErrorPtr* outError) {
    return read(buffer, buffer.frameCapacity(), outError);
}

bool AVAudioFile::read(AVAudioPCMBuffer& buffer, AVAudioFrameCount frames, NSErrorPtr* outError) {
    // Only the channel count is compared with the decoded samples; a buffer without a format fails
    // the same way.
    if (!buffer.format() || buffer.format()->channelCount() != samples_->channels.size()) {
        setError(outError, NSError::osStatus(kAudioUnitErr_FormatNotSupported));
        return false;
    }
    // Copies the smallest of the request, the capacity and what remains: at 9500 of 10000, asked
    // for 1024 with a capacity of 4096, it copies 500 and the position becomes 10000.
    const auto count = std::min<AVAudioFramePosition>(
        {AVAudioFramePosition(frames), AVAudioFramePosition(buffer.frameCapacity()), length() - position_});
    for (std::size_t c = 0; c < samples_->channels.size(); ++c)
        std::copy_n(samples_->channels[c].data() + position_, count, buffer.floatChannelData()[c]);
    // At the end of the file the count is 0, so the frame length is 0 and the call still succeeds.
    buffer.setFrameLength(AVAudioFrameCount(count));
    position_ += count;
    return true;
}
