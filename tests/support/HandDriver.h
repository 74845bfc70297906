#pragma once
// An audio output whose render function the test calls itself, on whatever thread it
// chooses, as a device's callback would.

#include <string>
#include <utility>

#include "avfaudio/AVAudioOutput.h"

class HandDriver final : public AVAudioOutputDriver {
public:
    explicit HandDriver(double sampleRate = 48000) : format_(AVAudioFormat::standardFormat(sampleRate, 2)) {}

    AVAudioFormatPtr format() const override { return format_; }
    bool start(RenderFunction render, NSErrorPtr*) override {
        render_ = std::move(render);
        return true;
    }
    void stop() override { render_ = nullptr; }
    std::string name() const override { return "hand"; }
    void render(AUAudioFrameCount frames, float* const* out) { render_(frames, out); }

private:
    AVAudioFormatPtr format_;
    RenderFunction render_;
};
