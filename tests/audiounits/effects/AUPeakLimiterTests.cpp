/*
 * Tests AUPeakLimiter, which wraps a peak limiter audio unit, sets its defaults on construction,
 * clamps each setter to a range and sends the result to the unit at once, and can run a short
 * attach and detach cycle in an engine. run prints its steps directly but posts the node
 * diagnostics to the main queue, so they appear only after draining it. The AudioUnitDiagnostics
 * helpers write one line per property through a callback.
 */
#include <gtest/gtest.h>

#include "support/TextLines.h"

#include "audiounits/effects/AUPeakLimiter.h"
#include "audiounits/effects/AudioUnitDiagnostics.h"
#include "dispatch/Dispatch.h"
#include "foundation/Print.h"

namespace {

// Reads straight from the inner audio unit in global scope; starting at -1 keeps a failed read
// from passing as a zero value.
float limiterParameter(const AUPeakLimiter& limiter, AudioUnitParameterID id) {
    AudioUnitParameterValue value = -1;
    EXPECT_EQ(AudioUnitGetParameter(limiter.internalEffect->audioUnit(), id, kAudioUnitScope_Global, 0, &value), noErr);
    return value;
}

// Returns the index of the first line starting with prefix, or npos when none does.
std::size_t indexOf(const std::vector<std::string>& all, const std::string& prefix) {
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].rfind(prefix, 0) == 0) return i;
    return std::string::npos;
}

}  // namespace

TEST(AUPeakLimiter, ConstructionPushesTheDefaultsAndReports) {
    StdoutCapture capture;
    AUPeakLimiter limiter;
    EXPECT_EQ(capture.take(), "System Peak Limiter AudioUnit created and initialized.\n");
    ASSERT_TRUE(limiter.auAudioUnit());
    // Attack, decay and pre-gain defaults live at parameter ids 0, 1 and 2.
    EXPECT_FLOAT_EQ(limiterParameter(limiter, 0), 0.012f);
    EXPECT_FLOAT_EQ(limiterParameter(limiter, 1), 0.024f);
    EXPECT_FLOAT_EQ(limiterParameter(limiter, 2), 0.0f);
}

TEST(AUPeakLimiter, SettingsAreClampedAndSentAtOnce) {
    StdoutCapture quiet;
    AUPeakLimiter limiter;
    struct Case {
        const char* name;
        void (AUPeakLimiter::*set)(double);
        double (AUPeakLimiter::*get)() const;
        AudioUnitParameterID id;
        double value;
        double stored;
    };
    // The expectations give the ranges: attack 0.001 to 0.03, decay up to 0.06, pre-gain -40 to
    // 40, with values on a bound kept.
    const Case cases[] = {
        {"attack above", &AUPeakLimiter::setAttackTime, &AUPeakLimiter::attackTime, 0, 0.1, 0.03},
        {"attack below", &AUPeakLimiter::setAttackTime, &AUPeakLimiter::attackTime, 0, 0.0005, 0.001},
        {"attack at bound", &AUPeakLimiter::setAttackTime, &AUPeakLimiter::attackTime, 0, 0.001, 0.001},
        {"decay above", &AUPeakLimiter::setDecayTime, &AUPeakLimiter::decayTime, 1, 0.1, 0.06},
        {"decay at bound", &AUPeakLimiter::setDecayTime, &AUPeakLimiter::decayTime, 1, 0.06, 0.06},
        {"pre-gain inside", &AUPeakLimiter::setPreGain, &AUPeakLimiter::preGain, 2, -0.01, -0.01},
        {"pre-gain below", &AUPeakLimiter::setPreGain, &AUPeakLimiter::preGain, 2, -50, -40},
        {"pre-gain above", &AUPeakLimiter::setPreGain, &AUPeakLimiter::preGain, 2, 50, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (limiter.*c.set)(c.value);
        EXPECT_EQ((limiter.*c.get)(), c.stored);
        // The setter must also have reached the unit, compared as float since the unit stores
        // floats.
        EXPECT_FLOAT_EQ(limiterParameter(limiter, c.id), float(c.stored));
    }
}

TEST(AUPeakLimiter, RunAttachesDumpsAndDetaches) {
    StdoutCapture capture;
    AUPeakLimiter limiter;
    capture.take();
    // run adds the effect to a new engine and removes it again, leaving no engine behind.
    limiter.run(nullptr);
    EXPECT_EQ(capture.take(), "CREATING AVAUDIO ENGINE ..\nATTACHING EFFECT ..\nDETACHING EFFECT ..\n");
    EXPECT_EQ(limiter.internalEffect->engine(), nullptr);

    // The diagnostics are printed only when the main queue runs.
    DispatchQueue::main().drain();
    const auto all = splitLines(capture.take());
    const std::string header = "AUPeakLimiter::nodeDiagnostics(): " + std::string(45, '-');
    ASSERT_GE(all.size(), 6u);
    EXPECT_EQ(all[0], "");
    EXPECT_EQ(all[1], header);
    // A second header closes the block one line before the end.
    EXPECT_EQ(all[all.size() - 2], header);
    const auto unitLine = indexOf(all, " - node unit: ");
    const auto firstUnit = indexOf(all, " -- unit all parameter values: ");
    const auto bus0 = indexOf(all, " --- bus 0 type: ");
    const auto lastUnit = indexOf(all, " -- unit midi cable count: ");
    const auto renderTime = indexOf(all, " - node last render time: ");
    // Node lines come first, then the unit lines with the bus lines among them, then the render
    // time.
    EXPECT_LT(unitLine, firstUnit);
    EXPECT_LT(firstUnit, bus0);
    EXPECT_LT(bus0, lastUnit);
    EXPECT_LT(lastUnit, renderTime);
    EXPECT_NE(indexOf(all, " - node number of inputs: 1"), std::string::npos);
    EXPECT_NE(indexOf(all, " -- unit midi output names:[]"), std::string::npos);
}

TEST(AudioUnitDiagnostics, AbsentNodeWritesNothingAndBusLinesCarryTheGivenIndex) {
    std::vector<std::string> out;
    auto log = [&](const std::string& l) { out.push_back(l); };
    // A null node produces no output.
    nodeDiagnostics("Owner", nullptr, log);
    EXPECT_TRUE(out.empty());

    NSErrorPtr error;
    auto bus = AUAudioUnitBus::initWithFormat(AVAudioFormat::standardFormat(44100, 2), &error);
    ASSERT_TRUE(bus);
    // The given index 3 appears in every line, while the bus itself reports index 0.
    busDiagnostics(bus, 3, log);
    // Each bus produces fifteen lines.
    ASSERT_EQ(out.size(), 15u);
    EXPECT_EQ(out[0].rfind(" --- bus 3 type: ", 0), 0u);
    EXPECT_EQ(out[8], " --- bus 3 format samplerate: 44100.0");
    EXPECT_EQ(out[9],
              " --- bus 3 format settings: [\"AVFormatIDKey\": 1819304813, \"AVSampleRateKey\": 44100.0, "
              "\"AVNumberOfChannelsKey\": 2, \"AVLinearPCMBitDepthKey\": 32, \"AVLinearPCMIsFloatKey\": 1, "
              "\"AVLinearPCMIsBigEndianKey\": 0, \"AVLinearPCMIsNonInterleaved\": 1]");
    EXPECT_EQ(out[10], " --- bus 3 index: 0");
    EXPECT_EQ(out[13], " --- bus 3 name: none");
}
