/*
 * Checks that an effect unit built from a component description is ready as soon as it is made,
 * with its properties and parameters readable, and that an unknown description yields a node with
 * no unit. Also checks that attaching, connecting and detaching nodes keeps each node's engine and
 * the engine's connections in step, and how a host time and a standard format describe themselves.
 */
#include <gtest/gtest.h>

#include "avfaudio/AVAudioEngine.h"
#include "avfaudio/AVAudioUnit.h"
#include "foundation/Print.h"

namespace {

// Also the expected result when an all-zero description is given, so both effect tests rely on the
// limiter being the first effect found.
const AudioComponentDescription kLimiter{kAudioUnitType_Effect, kAudioUnitSubType_PeakLimiter,
                                         kAudioUnitManufacturer_Apple, 0, 0};

}  // namespace

TEST(AVAudioUnitEffect, MakesTheSystemLimiterSynchronously) {
    auto effect = AVAudioUnitEffect::make(kLimiter);
    ASSERT_TRUE(effect->auAudioUnit());
    EXPECT_EQ(effect->audioUnit(), effect->auAudioUnit().get());
    EXPECT_EQ(effect->name(), "AUPeakLimiter");
    EXPECT_EQ(effect->manufacturerName(), "Apple");
    EXPECT_EQ(effect->numberOfInputs(), 1u);
    EXPECT_EQ(effect->numberOfOutputs(), 1u);
    EXPECT_EQ(effect->inputFormatForBus(0)->channelCount(), 2u);
    // The limiter has one output, so bus 1 is out of range and gives no format.
    EXPECT_EQ(effect->outputFormatForBus(1), nullptr);
    EXPECT_EQ(effect->nameForInputBus(0), std::nullopt);
    EXPECT_EQ(effect->latency(), 0.0);
    EXPECT_EQ(effect->lastRenderTime(), nullptr);

    // Parameter 0 in global scope is set and read back through the raw unit, so the value must
    // survive the round trip exactly.
    EXPECT_EQ(AudioUnitSetParameter(effect->audioUnit(), 0, kAudioUnitScope_Global, 0, 0.02f, 0), noErr);
    AudioUnitParameterValue attack = 0;
    EXPECT_EQ(AudioUnitGetParameter(effect->audioUnit(), 0, kAudioUnitScope_Global, 0, &attack), noErr);
    EXPECT_EQ(attack, 0.02f);
}

TEST(AVAudioUnitEffect, AllZeroDescriptionTakesTheFirstEffectAndUnknownOnesGiveNoUnit) {
    auto first = AVAudioUnitEffect::make(AudioComponentDescription{});
    ASSERT_TRUE(first->auAudioUnit());
    EXPECT_EQ(first->audioComponentDescription(), kLimiter);

    // A matching type with an unmatched subtype and manufacturer still yields a node, only with no
    // unit and no inputs.
    auto none = AVAudioUnitEffect::make({kAudioUnitType_Effect, fourCharCode("none"), fourCharCode("none"), 0, 0});
    EXPECT_EQ(none->auAudioUnit(), nullptr);
    EXPECT_EQ(none->audioUnit(), nullptr);
    EXPECT_EQ(none->numberOfInputs(), 0u);
}

TEST(AVAudioEngine, AttachesAndDetachesNodes) {
    StdoutCapture quiet;
    auto engine = AVAudioEngine::make();
    auto effect = AVAudioUnitEffect::make(kLimiter);
    auto other = AVAudioUnitEffect::make(kLimiter);
    EXPECT_EQ(effect->engine(), nullptr);
    engine->attachNode(effect);
    engine->attachNode(effect);  // once only
    EXPECT_EQ(engine->attachedNodes().size(), 1u);
    EXPECT_EQ(effect->engine(), engine);

    engine->attachNode(other);
    // The destination is a fresh effect never attached to this engine, so the connection is
    // refused.
    EXPECT_FALSE(engine->connect(effect, AVAudioUnitEffect::make(kLimiter), nullptr));  // not attached
    EXPECT_TRUE(engine->connect(effect, other, nullptr));
    engine->detachNode(effect);  // takes its connections with it
    EXPECT_EQ(effect->engine(), nullptr);
    EXPECT_TRUE(engine->connections().empty());
    EXPECT_FALSE(engine->isAttached(effect));
    engine->detachNode(effect);  // nothing to do

    auto second = AVAudioEngine::make();
    // Attaching a node that belongs to another engine removes it from the first.
    second->attachNode(other);  // moves over
    EXPECT_FALSE(engine->isAttached(other));
    EXPECT_EQ(other->engine(), second);
}

TEST(AVAudioTime, DescribesAHostTime) {
    // A time made only from a host time has a valid host time but no valid sample time.
    auto t = AVAudioTime::timeWithHostTime(0);
    EXPECT_TRUE(t->isHostTimeValid());
    EXPECT_FALSE(t->isSampleTimeValid());
    EXPECT_NE(t->description().find("host time 0 (valid)"), std::string::npos);
}

TEST(AVAudioFormat, DescribesItselfAsSettings) {
    auto settings = AVAudioFormat::standardFormat(44100, 2)->settings();
    EXPECT_EQ(settings.find("AVFormatIDKey")->integerValue(), 1819304813);
    EXPECT_EQ(settings.find("AVSampleRateKey")->numberValue(), 44100.0);
    EXPECT_EQ(settings.find("AVNumberOfChannelsKey")->integerValue(), 2);
    EXPECT_EQ(settings.find("AVLinearPCMBitDepthKey")->integerValue(), 32);
    EXPECT_EQ(*settings.find("AVLinearPCMIsFloatKey")->asBool(), true);
    EXPECT_EQ(*settings.find("AVLinearPCMIsNonInterleaved")->asBool(), true);
}
