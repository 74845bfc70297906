/*
 * A gtest fixture for running the phaser unit without a host: it makes units, allocates them at a
 * chosen sample rate, captures their log and records the MIDI they send. UnitAccess exposes the
 * unit's kernel adapter, limiter, wrapped unit and setController to tests. Each step drains the
 * main queue, so work the unit posts there finishes before the test looks at results.
 */
#pragma once
// A headless host for the audio unit: makes units, collects their log, renders buffers
// with event lists and watches MIDI output.

#include "support/TextLines.h"
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dispatch/Dispatch.h"
#include "extension/unit/Quolt_Brin_Phaser_Extension_AudioUnit.h"
#include "extension/unit/RenderHost.h"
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

// Keeps every control change the mapping applies, as (controller, value).     [main]
class ControlRecordingUnit : public Quolt_Brin_Phaser_Extension_AudioUnit {
public:
    std::vector<std::pair<uint8_t, uint8_t>> applied;

protected:
    // Records the change, then forwards it to the base class, so the unit still applies it.
    void setController(uint8_t controller, uint8_t value) override {
        applied.emplace_back(controller, value);
        Quolt_Brin_Phaser_Extension_AudioUnit::setController(controller, value);
    }
};

// makeUnit instantiates the unit from this description; its flags and mask are zero.
inline const AudioComponentDescription kPhaserDescription{fourCharCode("aumf"), fourCharCode("qBrp"),
                                                          fourCharCode("VKRN"), 0, 0};

inline std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
    std::size_t n = 0;
    // Counts exact matches only: {"a", "b", "a"} with "a" gives 2.
    for (const auto& l : lines) n += l == line;
    return n;
}

inline std::size_t position(const std::vector<std::string>& lines, const std::string& prefix) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return i;
    return std::string::npos;
}

class UnitTest : public testing::Test {
protected:
    using Unit = Quolt_Brin_Phaser_Extension_AudioUnit;

    template <class Made = Unit>
    std::shared_ptr<Made> makeUnit() {
        // Silences the log from construction and from the main-queue work that drain() runs.
        StdoutCapture quiet;
        NSErrorPtr error;
        auto made = AUAudioUnit::make<Made>(kPhaserDescription, 0, &error);
        // EXPECT instead of ASSERT, because ASSERT cannot be used in a function that returns a
        // value; a failed make returns null.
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
        // The block captures this, so it must not outlive the fixture; result lets a test make the
        // MIDI send report failure.
        return [this, result](AUEventSampleTime t, uint8_t cable, NSInteger length, const uint8_t* bytes) {
            sent.push_back({t, cable, std::vector<uint8_t>(bytes, bytes + length)});
            return result;
        };
    }
    void TearDown() override {
        // Drains leftover main-queue work while silenced, so its log lines do not reach the next
        // test's capture.
        StdoutCapture quiet;
        DispatchQueue::main().drain();
    }

    // Each test starts with an empty Documents folder, also when tests share a process.
    static bool clearDocuments() {
        for (const auto& url :
             FileManager::defaultManager()->urls(NSSearchPathDirectory::documentDirectory, userDomainMask))
            FileManager::defaultManager()->removeItem(url, nullptr);
        return true;
    }

    // Declared before unit, so member initialization clears Documents before the unit is made.
    bool documentsCleared = clearDocuments();
    std::shared_ptr<Unit> unit = makeUnit();
    std::vector<SentMIDI> sent;
};
