#pragma once
// Audio formats. The product uses the standard format only: deinterleaved 32-bit float
// at a sample rate with a channel count; other common formats are described so that
// busses can refuse them.

#include <memory>
#include <string>

#include "audiotoolbox/AudioTypes.h"
#include "foundation/PropertyList.h"

enum AVAudioCommonFormat : unsigned {
    AVAudioOtherFormat = 0,
    AVAudioPCMFormatFloat32 = 1,
    AVAudioPCMFormatFloat64 = 2,
    AVAudioPCMFormatInt16 = 3,
    AVAudioPCMFormatInt32 = 4,
};

using AVAudioChannelCount = uint32_t;
using AVAudioFrameCount = uint32_t;

class AVAudioFormat;
using AVAudioFormatPtr = std::shared_ptr<AVAudioFormat>;

class AVAudioFormat {
public:
    AVAudioFormat(AVAudioCommonFormat commonFormat, double sampleRate, AVAudioChannelCount channels, bool interleaved)
        : commonFormat_(commonFormat), sampleRate_(sampleRate), channelCount_(channels), interleaved_(interleaved) {}

    // `initStandardFormatWithSampleRate:channels:`: deinterleaved float32. Null for a
    // channel count of 0 or a rate that is not positive.
    static AVAudioFormatPtr standardFormat(double sampleRate, AVAudioChannelCount channels) {
        if (channels == 0 || !(sampleRate > 0)) return nullptr;
        return std::make_shared<AVAudioFormat>(AVAudioPCMFormatFloat32, sampleRate, channels, false);
    }

    AVAudioCommonFormat commonFormat() const { return commonFormat_; }
    double sampleRate() const { return sampleRate_; }
    AVAudioChannelCount channelCount() const { return channelCount_; }
    bool isInterleaved() const { return interleaved_; }
    bool isStandard() const { return commonFormat_ == AVAudioPCMFormatFloat32 && !interleaved_; }

    bool operator==(const AVAudioFormat& o) const {
        return commonFormat_ == o.commonFormat_ && sampleRate_ == o.sampleRate_ && channelCount_ == o.channelCount_ &&
               interleaved_ == o.interleaved_;
    }

    // `settings`: the format in the keys of the platform's audio settings dictionaries.
    PlistDictionary settings() const {
        PlistDictionary d{{"AVFormatIDKey", PlistValue(1819304813u)},  // 'lpcm'
                          {"AVSampleRateKey", PlistValue(sampleRate_)},
                          {"AVNumberOfChannelsKey", PlistValue(channelCount_)}};
        unsigned bits = commonFormat_ == AVAudioPCMFormatInt16     ? 16
                        : commonFormat_ == AVAudioPCMFormatFloat64 ? 64
                                                                   : 32;
        if (commonFormat_ == AVAudioOtherFormat) return d;
        d.set("AVLinearPCMBitDepthKey", PlistValue(bits));
        d.set("AVLinearPCMIsFloatKey",
              PlistValue(commonFormat_ == AVAudioPCMFormatFloat32 || commonFormat_ == AVAudioPCMFormatFloat64));
        d.set("AVLinearPCMIsBigEndianKey", PlistValue(false));
        d.set("AVLinearPCMIsNonInterleaved", PlistValue(!interleaved_));
        return d;
    }

    // "<AVAudioFormat: 2 ch, 48000 Hz, Float32, deinterleaved>"
    std::string description() const;

private:
    AVAudioCommonFormat commonFormat_;
    double sampleRate_;
    AVAudioChannelCount channelCount_;
    bool interleaved_;
};
