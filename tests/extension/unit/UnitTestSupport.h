#pragma once
// A headless host for the audio unit: makes units, collects their log, renders buffers
// with event lists and watches MIDI output.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dispatch/Dispatch.h"
#include "extension/unit/Quolt_Brin_Phaser_Extension_AudioUnit.h"
#include "foundation/FileManager.h"
#include "foundation/Print.h"

struct Quolt_Brin_Phaser_Extension_AudioUnitTestAccess {
    using Unit = Quolt_Brin_Phaser_Extension_AudioUnit;
    static Quolt_Brin_Phaser_ExtensionDSPKernelAdapter& adapter(Unit& u) { return *u.kernelAdapter; }
    static AUPeakLimiter& limiter(Unit& u) { return *u.effect; }
    static AUAudioUnitPtr wrapped(Unit& u) { return u.wrapped(); }
    static void setController(Unit& u, uint8_t c, uint8_t v) { u.setController(c, v); }
};
using UnitAccess = Quolt_Brin_Phaser_Extension_AudioUnitTestAccess;

inline const AudioComponentDescription kPhaserDescription{fourCharCode("aumf"), fourCharCode("qBrp"),
                                                          fourCharCode("VKRN"), 0, 0};

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
    std::size_t n = 0;
    for (const auto& l : lines) n += l == line;
    return n;
}

inline std::size_t position(const std::vector<std::string>& lines, const std::string& prefix) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return i;
    return std::string::npos;
}

// A linked render-event list whose MIDI data may run past a header.
class EventList {
public:
    void midi(AUEventSampleTime time, std::vector<uint8_t> bytes, uint8_t cable = 0,
              AURenderEventType type = AURenderEventMIDI) {
        Block b(bytes.size() + sizeof(AURenderEvent));
        auto* e = reinterpret_cast<AURenderEvent*>(b.data());
        e->MIDI.eventSampleTime = time;
        e->MIDI.eventType = type;
        e->MIDI.length = uint16_t(bytes.size());
        e->MIDI.cable = cable;
        std::memcpy(reinterpret_cast<uint8_t*>(b.data()) + offsetof(AUMIDIEvent, data), bytes.data(), bytes.size());
        blocks_.push_back(std::move(b));
    }
    void parameter(AUEventSampleTime time, AUParameterAddress address, AUValue value, bool ramp = false,
                   AUAudioFrameCount rampFrames = 0) {
        Block b(sizeof(AURenderEvent));
        auto* e = reinterpret_cast<AURenderEvent*>(b.data());
        e->parameter.eventSampleTime = time;
        e->parameter.eventType = ramp ? AURenderEventParameterRamp : AURenderEventParameter;
        e->parameter.rampDurationSampleFrames = rampFrames;
        e->parameter.parameterAddress = address;
        e->parameter.value = value;
        blocks_.push_back(std::move(b));
    }
    const AURenderEvent* head() {
        for (std::size_t i = 0; i < blocks_.size(); ++i)
            event(i)->head.next = i + 1 < blocks_.size() ? event(i + 1) : nullptr;
        return blocks_.empty() ? nullptr : event(0);
    }

private:
    using Block = std::vector<uint64_t>;
    AURenderEvent* event(std::size_t i) { return reinterpret_cast<AURenderEvent*>(blocks_[i].data()); }
    std::vector<std::vector<uint64_t>> blocks_;
};

// Stereo output buffers and a pull block that fills the input with seeded noise.
class StereoIO {
public:
    explicit StereoIO(AUAudioFrameCount frames, unsigned seed = 7) : left(frames), right(frames), list_(audioBufferListSize(2)) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
        inLeft.resize(frames);
        inRight.resize(frames);
        for (AUAudioFrameCount i = 0; i < frames; ++i) {
            inLeft[i] = noise(random);
            inRight[i] = noise(random);
        }
    }
    AudioBufferList* output() {
        auto* l = reinterpret_cast<AudioBufferList*>(list_.data());
        l->mNumberBuffers = 2;
        l->mBuffers[0] = {1, UInt32(left.size() * sizeof(float)), left.data()};
        l->mBuffers[1] = {1, UInt32(right.size() * sizeof(float)), right.data()};
        return l;
    }
    AURenderPullInputBlock pull() {
        return [this](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames, NSInteger,
                      AudioBufferList* input) -> AUAudioUnitStatus {
            ++pulls;
            for (UInt32 c = 0; c < input->mNumberBuffers && c < 2; ++c)
                std::memcpy(input->mBuffers[c].mData, (c ? inRight : inLeft).data(),
                            std::min<std::size_t>(frames, inLeft.size()) * sizeof(float));
            return noErr;
        };
    }
    std::vector<float> left, right, inLeft, inRight;
    int pulls = 0;

private:
    std::vector<uint8_t> list_;
};

struct SentMIDI {
    AUEventSampleTime time;
    uint8_t cable;
    std::vector<uint8_t> bytes;
    bool operator==(const SentMIDI&) const = default;
};

class UnitTest : public testing::Test {
protected:
    using Unit = Quolt_Brin_Phaser_Extension_AudioUnit;

    std::shared_ptr<Unit> makeUnit() {
        StdoutCapture quiet;
        NSErrorPtr error;
        auto made = Unit::make(kPhaserDescription, 0, &error);
        EXPECT_TRUE(made) << (error ? error->localizedDescription() : "");
        DispatchQueue::main().drain();
        return made;
    }
    // Runs `f`, drains the main queue, returns the log lines.
    template <class F>
    std::vector<std::string> logOf(F&& f) {
        StdoutCapture capture;
        f();
        DispatchQueue::main().drain();
        return splitLines(capture.take());
    }
    // Sets the host's formats and allocates.
    void allocate(Unit& u, double rate) {
        StdoutCapture quiet;
        auto format = AVAudioFormat::standardFormat(rate, 2);
        NSErrorPtr error;
        ASSERT_TRUE((*u.inputBusses())[0]->setFormat(format, &error));
        ASSERT_TRUE((*u.outputBusses())[0]->setFormat(format, &error));
        ASSERT_TRUE(u.allocateRenderResources(&error)) << (error ? error->localizedDescription() : "");
        DispatchQueue::main().drain();
    }
    AUMIDIOutputEventBlock recordingMIDIOut(OSStatus result = noErr) {
        return [this, result](AUEventSampleTime t, uint8_t cable, NSInteger length, const uint8_t* bytes) {
            sent.push_back({t, cable, std::vector<uint8_t>(bytes, bytes + length)});
            return result;
        };
    }
    void TearDown() override {
        StdoutCapture quiet;
        DispatchQueue::main().drain();
    }

    // Each test starts with an empty Documents folder, also when tests share a process.
    static bool clearDocuments() {
        for (const auto& url : FileManager::defaultManager()->urls(NSSearchPathDirectory::documentDirectory, userDomainMask))
            FileManager::defaultManager()->removeItem(url, nullptr);
        return true;
    }

    bool documentsCleared = clearDocuments();
    std::shared_ptr<Unit> unit = makeUnit();
    std::vector<SentMIDI> sent;
};
