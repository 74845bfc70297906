/*
 * Converts planar float audio between sample rates and channel counts with libswresample, in two
 * ways: as a stream converter that the render thread drives, and as a one-shot conversion of a
 * whole decoded file. makeSwr builds and initialises a context, with its own mixing matrix when
 * the channel counts differ. SwrStreamConverter wraps one context and keeps a preallocated input
 * buffer, which the base class's render fills through pull before each convert call. Static
 * initialisation registers makeStreamConverter with the media library.
 */
#include "avfaudio/AVAudioConversion.h"

#include "avfaudio/AVAudioMedia.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

SwrContext* makeSwr(const AVAudioFormat& from, const AVAudioFormat& to) {
    AVChannelLayout in{}, out{};
    av_channel_layout_default(&in, int(from.channelCount()));
    av_channel_layout_default(&out, int(to.channelCount()));
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLTP, int(std::lround(to.sampleRate())), &in, AV_SAMPLE_FMT_FLTP,
                            int(std::lround(from.sampleRate())), 0, nullptr) < 0)
        return nullptr;
    // Mono goes to every output channel at full level, several channels fold into mono as
    // their mean; otherwise channels map one to one and extra outputs repeat the inputs.
    const int inputs = int(from.channelCount()), outputs = int(to.channelCount());
    if (inputs != outputs) {
        // Row-major, one row per output, so the stride passed below is inputs; for example, 2
        // inputs to 4 outputs gives rows [1,0],[0,1],[1,0],[0,1], and 2 inputs to 1 output gives
        // [0.5,0.5].
        std::vector<double> matrix(std::size_t(inputs * outputs), 0.0);
        for (int o = 0; o < outputs; ++o)
            for (int i = 0; i < inputs; ++i)
                matrix[std::size_t(o * inputs + i)] = outputs == 1 ? 1.0 / inputs : (i == o % inputs ? 1.0 : 0.0);
        if (swr_set_matrix(swr, matrix.data(), inputs) < 0) {
            swr_free(&swr);
            return nullptr;
        }
    }
    if (swr_init(swr) < 0) {
        swr_free(&swr);
        return nullptr;
    }
    return swr;
}

// The stream converter on one libswresample context.
class SwrStreamConverter final : public AVAudioStreamConverter {
public:
    SwrStreamConverter(SwrContext* swr, AVAudioChannelCount inputChannels, AVAudioChannelCount outputChannels,
                       double ratio, AUAudioFrameCount maximumFrames)
        : AVAudioStreamConverter(inputChannels, outputChannels),
          swr_(swr),
          ratio_(ratio),
          maximumFrames_(maximumFrames),
          input_(std::size_t(inputChannels) * maximumFrames),
          outputPointers_(outputChannels) {
        // Each input channel gets its own plane of maximumFrames floats in input_; pull writes at
        // most that many frames, so the planes never overlap.
        for (AVAudioChannelCount c = 0; c < inputChannels; ++c)
            inputPointers_[c] = input_.data() + std::size_t(c) * maximumFrames;
    }
    ~SwrStreamConverter() override { swr_free(&swr_); }

private:
    AUAudioFrameCount inputFramesFor(AUAudioFrameCount outputFrames) const override {
        // A resampler may hold frames back; ask a little more so that each round makes progress.
        const double needed = std::ceil(outputFrames * ratio_) + (ratio_ == 1.0 ? 0 : 1);
        return AUAudioFrameCount(std::clamp(needed, 1.0, double(maximumFrames_)));
    }

    AUAudioFrameCount drain(float* const* out, AUAudioFrameCount offset, AUAudioFrameCount frames) override {
        // An input of no frames (not a null input, which would flush) hands out what is buffered.
        return convert(out, offset, frames, 0);
    }

    AUAudioFrameCount convert(float* const* out, AUAudioFrameCount offset, AUAudioFrameCount frames,
                              AUAudioFrameCount inputFrames) override {
        for (AVAudioChannelCount c = 0; c < outputChannels_; ++c)
            outputPointers_[c] = reinterpret_cast<uint8_t*>(out[c] + offset);
        const int made = swr_convert(swr_, outputPointers_.data(), int(frames),
                                     const_cast<const uint8_t**>(reinterpret_cast<uint8_t**>(inputPointers_.data())),
                                     int(inputFrames));
        // A negative libswresample error counts as no frames, so render keeps going until its
        // round limit and then zero-fills whatever is missing.
        return made > 0 ? AUAudioFrameCount(made) : 0;
    }

    SwrContext* swr_;
    double ratio_;  // input frames per output frame
    AUAudioFrameCount maximumFrames_;
    std::vector<float> input_;
    std::vector<uint8_t*> outputPointers_;
};

std::unique_ptr<AVAudioStreamConverter> makeStreamConverter(const AVAudioFormat& from, const AVAudioFormat& to,
                                                            AUAudioFrameCount maximumFrames) {
    SwrContext* swr = makeSwr(from, to);
    if (!swr) return nullptr;
    // The ratio is input frames per output frame, that is, the source rate over the destination
    // rate.
    return std::make_unique<SwrStreamConverter>(swr, from.channelCount(), to.channelCount(),
                                                from.sampleRate() / to.sampleRate(), maximumFrames);
}

// The comma expression runs the registration once at static initialisation and stores true.
const bool registered = (AVAudioMediaSetStreamConverterMaker(&makeStreamConverter), true);

}  // namespace

std::shared_ptr<const AVAudioFileSamples> AVAudioConvertSamples(
    const std::shared_ptr<const AVAudioFileSamples>& samples, const AVAudioFormat& to) {
    if (!samples || !samples->format) return nullptr;
    const AVAudioFormat& from = *samples->format;
    // When neither the rate nor the channel count changes, the caller gets back the same shared
    // object.
    if (from.sampleRate() == to.sampleRate() && from.channelCount() == to.channelCount()) return samples;
    SwrContext* swr = makeSwr(from, to);
    if (!swr) return nullptr;
    const int64_t inFrames = samples->frames();
    // The estimate gets 64 frames of headroom, so the flushed tail below fits in the same buffers.
    const int capacity = swr_get_out_samples(swr, int(inFrames)) + 64;
    auto result = std::make_shared<AVAudioFileSamples>();
    result->format = AVAudioFormat::standardFormat(to.sampleRate(), to.channelCount());
    result->channels.assign(to.channelCount(), std::vector<float>(std::size_t(std::max(capacity, 0))));
    std::vector<const uint8_t*> in;
    for (const auto& channel : samples->channels) in.push_back(reinterpret_cast<const uint8_t*>(channel.data()));
    std::vector<uint8_t*> out;
    for (auto& channel : result->channels) out.push_back(reinterpret_cast<uint8_t*>(channel.data()));
    int made = swr_convert(swr, out.data(), capacity, in.data(), int(inFrames));
    // Flush what the filter still holds.
    if (made >= 0) {
        // Moves each output plane past the frames already made, so the flush appends after them
        // within the capacity that remains.
        for (std::size_t c = 0; c < out.size(); ++c) out[c] += std::size_t(made) * sizeof(float);
        const int tail = swr_convert(swr, out.data(), capacity - made, nullptr, 0);
        if (tail > 0) made += tail;
    }
    swr_free(&swr);
    // Trims the planes to the frames actually produced; if the first conversion failed, made is
    // negative and the planes end up empty.
    for (auto& channel : result->channels) channel.resize(std::size_t(std::max(made, 0)));
    return result;
}
