/*
 * Checks how a single bus judges formats and how a bus array takes over its busses. A bus accepts
 * only deinterleaved 32-bit float formats with at least one channel and a nonzero rate. It reports
 * any refusal as kAudioUnitErr_FormatNotSupported in NSOSStatusErrorDomain. The array numbers its
 * busses and stamps its own bus type on each one it is given.
 */
#include <gtest/gtest.h>

#include "audiotoolbox/AUAudioUnitBus.h"

TEST(AUAudioUnitBus, TakesStandardFormatsAndRefusesOthers) {
    struct Case {
        const char* name;
        AVAudioFormatPtr format;
        bool accepted;
    };
    // standardFormat builds the deinterleaved float layout the bus wants. Each refused row breaks
    // exactly one of interleaving, sample type, channel count or rate.
    const Case cases[] = {
        {"stereo float 48k", AVAudioFormat::standardFormat(48000, 2), true},
        {"mono float 44.1k", AVAudioFormat::standardFormat(44100, 1), true},
        {"no format", nullptr, false},
        {"interleaved", std::make_shared<AVAudioFormat>(AVAudioPCMFormatFloat32, 48000, 2, true), false},
        {"int16", std::make_shared<AVAudioFormat>(AVAudioPCMFormatInt16, 48000, 2, false), false},
        {"no channels", std::make_shared<AVAudioFormat>(AVAudioPCMFormatFloat32, 48000, 0, false), false},
        {"zero rate", std::make_shared<AVAudioFormat>(AVAudioPCMFormatFloat32, 0, 2, false), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NSErrorPtr error;
        auto bus = AUAudioUnitBus::initWithFormat(c.format, &error);
        EXPECT_EQ(bus != nullptr, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(bus->format(), c.format);
            EXPECT_EQ(error, nullptr);
        } else {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->domain(), NSOSStatusErrorDomain);
            EXPECT_EQ(error->code(), kAudioUnitErr_FormatNotSupported);
        }
    }
}

TEST(AUAudioUnitBus, RefusedFormatLeavesTheBusAsItWas) {
    auto stereo = AVAudioFormat::standardFormat(48000, 2);
    auto bus = AUAudioUnitBus::initWithFormat(stereo, nullptr);
    ASSERT_TRUE(bus);
    // With the maximum set to 2, the four-channel format is refused for its channel count, and the
    // stereo format stays.
    bus->setMaximumChannelCount(2);
    NSErrorPtr error;
    EXPECT_FALSE(bus->setFormat(AVAudioFormat::standardFormat(48000, 4), &error));
    EXPECT_EQ(error->code(), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(bus->format(), stereo);
    // A null format is refused as well.
    EXPECT_FALSE(bus->setFormat(nullptr, nullptr));  // no error slot asked for
    auto mono = AVAudioFormat::standardFormat(96000, 1);
    EXPECT_TRUE(bus->setFormat(mono, &error));
    EXPECT_EQ(bus->format(), mono);
}

TEST(AUAudioUnitBusArray, NumbersItsBussesAndGivesThemItsType) {
    auto a = AUAudioUnitBus::initWithFormat(AVAudioFormat::standardFormat(44100, 2), nullptr);
    auto b = AUAudioUnitBus::initWithFormat(AVAudioFormat::standardFormat(44100, 2), nullptr);
    EXPECT_EQ(a->busType(), AUAudioUnitBusTypeInput);
    // The array takes the busses in list order, so b becomes index 1, and it relabels a from its
    // default input type to output. A null audio unit leaves each bus without an owner.
    auto array = AUAudioUnitBusArray::initWithAudioUnit(nullptr, AUAudioUnitBusTypeOutput, {a, b});
    ASSERT_EQ(array->count(), 2u);
    EXPECT_EQ((*array)[0], a);
    EXPECT_EQ((*array)[1], b);
    // An index past the end gives null rather than failing.
    EXPECT_EQ((*array)[2], nullptr);
    EXPECT_EQ(b->index(), 1u);
    EXPECT_EQ(a->busType(), AUAudioUnitBusTypeOutput);
    EXPECT_EQ(array->busType(), AUAudioUnitBusTypeOutput);
    EXPECT_EQ(a->ownerAudioUnit(), nullptr);
    // Replacing the list renumbers from zero, so b moves to index 0.
    array->replaceBusses({b});
    EXPECT_EQ(array->count(), 1u);
    EXPECT_EQ(b->index(), 0u);
}
