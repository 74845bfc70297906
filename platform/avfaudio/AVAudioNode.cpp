#include "avfaudio/AVAudioNode.h"

#include <cstdio>

std::string AVAudioTime::description() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "<AVAudioTime %p>: host time %llu (%s), sample time %lld (%s) at %g Hz",
                  static_cast<const void*>(this), static_cast<unsigned long long>(hostTime_),
                  hostTimeValid_ ? "valid" : "invalid", static_cast<long long>(sampleTime_),
                  sampleTimeValid_ ? "valid" : "invalid", sampleRate_);
    return buf;
}
