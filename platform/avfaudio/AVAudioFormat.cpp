/*
 * Writes a one-line text of the channel count, rate, sample kind and layout; any common format
 * outside the four PCM kinds shows as Other.
 */
#include "avfaudio/AVAudioFormat.h"

#include <cstdio>

std::string AVAudioFormat::description() const {
    const char* kind = "Other";
    switch (commonFormat_) {
    case AVAudioPCMFormatFloat32: kind = "Float32"; break;
    case AVAudioPCMFormatFloat64: kind = "Float64"; break;
    case AVAudioPCMFormatInt16: kind = "Int16"; break;
    case AVAudioPCMFormatInt32: kind = "Int32"; break;
    default: break;
    }
    char buf[128];
    // %g drops trailing zeros, so 48000 prints as 48000.
    std::snprintf(buf, sizeof buf, "<AVAudioFormat: %u ch, %g Hz, %s%s>", channelCount_, sampleRate_, kind,
                  interleaved_ ? ", interleaved" : ", deinterleaved");
    return buf;
}
