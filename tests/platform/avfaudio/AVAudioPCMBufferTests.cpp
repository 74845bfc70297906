/*
 * Checks AVAudioPCMBuffer over the standard float format: one mono buffer per channel in memory it
 * owns, zeroed at creation. It has a read-only AudioBufferList and a separate mutable one whose
 * data pointers start at the same channel data. Setting the frame length caps it at the capacity
 * and updates each byte size, and unsupported formats make creation return null.
 */
#include <gtest/gtest.h>

#include "avfaudio/AVAudioPCMBuffer.h"

namespace {

TEST(AVAudioPCMBuffer, StandardFormatGivesOneBufferPerChannelOverItsOwnMemory) {
    auto format = AVAudioFormat::standardFormat(48000, 2);
    auto buffer = AVAudioPCMBuffer::make(format, 512);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->format(), format);
    EXPECT_EQ(buffer->frameCapacity(), 512u);
    EXPECT_EQ(buffer->frameLength(), 0u);

    const AudioBufferList* own = buffer->audioBufferList();
    AudioBufferList* mutableList = buffer->mutableAudioBufferList();
    // The lists are distinct objects, so repointing one leaves the other as it was.
    ASSERT_NE(own, mutableList);
    ASSERT_EQ(own->mNumberBuffers, 2u);
    ASSERT_EQ(mutableList->mNumberBuffers, 2u);
    for (UInt32 c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(own->mBuffers[c].mNumberChannels, 1u);
        EXPECT_EQ(own->mBuffers[c].mData, buffer->floatChannelData()[c]);
        EXPECT_EQ(mutableList->mBuffers[c].mData, buffer->floatChannelData()[c]);
        for (UInt32 i = 0; i < 512; ++i) ASSERT_EQ(buffer->floatChannelData()[c][i], 0.0f);
    }
    // Channels do not overlap: the last frame of channel 0 is not channel 1's first.
    buffer->floatChannelData()[0][511] = 1;
    EXPECT_EQ(buffer->floatChannelData()[1][0], 0.0f);
}

TEST(AVAudioPCMBuffer, FrameLengthIsCappedAndSetsByteSizes) {
    auto buffer = AVAudioPCMBuffer::make(AVAudioFormat::standardFormat(44100, 1), 100);
    ASSERT_TRUE(buffer);
    buffer->setFrameLength(60);
    // 60 frames of 4-byte floats in one channel is 240 bytes, in both lists.
    EXPECT_EQ(buffer->audioBufferList()->mBuffers[0].mDataByteSize, 240u);
    EXPECT_EQ(buffer->mutableAudioBufferList()->mBuffers[0].mDataByteSize, 240u);
    // 1000 exceeds the capacity of 100, so the length stops at 100.
    buffer->setFrameLength(1000);
    EXPECT_EQ(buffer->frameLength(), 100u);
}

TEST(AVAudioPCMBuffer, MutableListCanBeRepointedWithoutTouchingTheOwnList) {
    auto buffer = AVAudioPCMBuffer::make(AVAudioFormat::standardFormat(48000, 2), 16);
    float elsewhere[16] = {};
    buffer->mutableAudioBufferList()->mBuffers[1].mData = elsewhere;
    EXPECT_EQ(buffer->audioBufferList()->mBuffers[1].mData, buffer->floatChannelData()[1]);
}

TEST(AVAudioPCMBuffer, RefusesFormatsItCannotHold) {
    struct Case {
        const char* name;
        AVAudioFormatPtr format;
    } cases[] = {
        {"no format", nullptr},
        {"interleaved", std::make_shared<AVAudioFormat>(AVAudioPCMFormatFloat32, 48000, 2, true)},
        {"int16", std::make_shared<AVAudioFormat>(AVAudioPCMFormatInt16, 48000, 2, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A missing format, interleaved float and 16-bit integer samples all yield null.
        EXPECT_EQ(AVAudioPCMBuffer::make(c.format, 64), nullptr);
    }
}

}  // namespace
