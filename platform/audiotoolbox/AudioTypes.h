/*
 * Declares the scalar types, status codes, buffer lists, time stamps, render-event records and
 * host-block signatures that units and hosts share. Every event record begins with the same next,
 * time and type fields, so a reader checks head.eventType before using the parameter or MIDI view.
 * The static_asserts fix the field offsets, so a changed layout stops the build. Buffer lists must
 * be allocated with audioBufferListSize, because the struct itself has room for only one buffer.
 */
#pragma once
// Audio-unit data types: buffer lists, time stamps, render events and the host blocks.
//
// Render events keep the platform's memory layout, since hosts and plug-ins build and walk
// them as raw linked records on the render thread. Host blocks are std::function; an empty
// function stands for an absent (nil) block.

#include <cstddef>
#include <cstdint>
#include <functional>

using OSStatus = int32_t;
using AUAudioUnitStatus = OSStatus;
using AUAudioFrameCount = uint32_t;
using AUEventSampleTime = int64_t;
using AUParameterAddress = uint64_t;
using AUValue = float;
using AudioUnitParameterID = uint32_t;
using AudioUnitParameterValue = float;
using AudioUnitScope = uint32_t;
using AudioUnitElement = uint32_t;
using NSInteger = long;
using NSUInteger = unsigned long;
using Float64 = double;
using UInt32 = uint32_t;
using UInt64 = uint64_t;
using FourCharCode = uint32_t;
using OSType = FourCharCode;

constexpr OSStatus noErr = 0;

// Status codes of the audio-unit framework.
enum : OSStatus {
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_InvalidFile = -10871,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,
    kAudioUnitErr_InvalidPropertyValue = -10851,
    kAudioUnitErr_InvalidParameterValue = -66743,
    kAudioUnitErr_InvalidFilePath = -66742,
    kAudioUnitErr_MissingKey = -66741,
    kAudioComponentErr_InstanceInvalidated = -66749,
};

struct AudioBuffer {
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
};

// Variable length: mBuffers holds mNumberBuffers entries (allocate with
// audioBufferListSize()).
struct AudioBufferList {
    UInt32 mNumberBuffers;
    // Declared with one element; further entries sit in memory allocated past the struct, so
    // sizeof(AudioBufferList) covers only one buffer.
    AudioBuffer mBuffers[1];
};

constexpr std::size_t audioBufferListSize(UInt32 numberBuffers) {
    // Zero buffers still reserve one entry, matching the declared array. With 8-byte pointers, 2
    // buffers take offset 8 plus 2 × 16 = 40 bytes.
    return offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * (numberBuffers ? numberBuffers : 1);
}

enum : UInt32 {
    // Bits of mFlags that say which time-stamp fields hold meaningful values.
    kAudioTimeStampSampleTimeValid = 1u << 0,
    kAudioTimeStampHostTimeValid = 1u << 1,
};

struct AudioTimeStamp {
    Float64 mSampleTime = 0;
    UInt64 mHostTime = 0;
    Float64 mRateScalar = 0;
    UInt64 mWordClockTime = 0;
    UInt32 mFlags = 0;
    UInt32 mReserved = 0;
};

using AudioUnitRenderActionFlags = UInt32;

// ---- Render events ---------------------------------------------------------

enum AURenderEventType : uint8_t {
    // Stored in the one-byte eventType field, which every event record places at offset 16.
    AURenderEventParameter = 1,
    AURenderEventParameterRamp = 2,
    AURenderEventMIDI = 8,
    AURenderEventMIDISysEx = 9,
    AURenderEventMIDIEventList = 10,
};

// An event stamped with this time applies at the start of the buffer.
constexpr AUEventSampleTime AUEventSampleTimeImmediate = static_cast<AUEventSampleTime>(0xffffffff00000000ull);

// Declared first because each record's next field points to the union.
union AURenderEvent;

struct AURenderEventHeader {
    // Events form a list that is walked through next.
    AURenderEvent* next;
    AUEventSampleTime eventSampleTime;
    AURenderEventType eventType;
    // With 8-byte alignment the header pads out to 24 bytes.
    uint8_t reserved;
};

struct AUParameterEvent {
    AURenderEvent* next;
    AUEventSampleTime eventSampleTime;
    AURenderEventType eventType;
    // Three bytes of padding put rampDurationSampleFrames at offset 20 (type at 16, reserved at 17
    // to 19).
    uint8_t reserved[3];
    AUAudioFrameCount rampDurationSampleFrames;
    AUParameterAddress parameterAddress;
    AUValue value;
};

struct AUMIDIEvent {
    AURenderEvent* next;
    AUEventSampleTime eventSampleTime;
    AURenderEventType eventType;
    uint8_t reserved;
    // Sits at offset 18, after the single reserved byte, which keeps the uint16_t aligned.
    uint16_t length;
    uint8_t cable;
    // Three bytes at offsets 21 to 23 close the record at exactly 24 bytes; length tells how many
    // of them the event uses.
    uint8_t data[3];
};

// All members share the leading next, time and type fields, so head can be read whatever the
// event's kind.
union AURenderEvent {
    AURenderEventHeader head;
    AUParameterEvent parameter;
    AUMIDIEvent MIDI;
};

// Reordering or adding a field breaks the build here, instead of letting hosts and plug-ins read
// events at different offsets.
static_assert(sizeof(AURenderEventHeader) == 24);
static_assert(sizeof(AUMIDIEvent) == 24);
static_assert(offsetof(AUMIDIEvent, length) == 18);
static_assert(offsetof(AUMIDIEvent, cable) == 20);
static_assert(offsetof(AUMIDIEvent, data) == 21);
static_assert(offsetof(AUParameterEvent, rampDurationSampleFrames) == 20);
static_assert(offsetof(AUParameterEvent, parameterAddress) == 24);
static_assert(offsetof(AUParameterEvent, value) == 32);
// The value ends at byte 36 and the record pads to 40 for its 8-byte alignment.
static_assert(sizeof(AUParameterEvent) == 40);

// ---- Host blocks -------------------------------------------------------------

using AURenderPullInputBlock = std::function<AUAudioUnitStatus(
    AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp, AUAudioFrameCount frameCount,
    NSInteger inputBusNumber, AudioBufferList* inputData)>;

using AUInternalRenderBlock = std::function<AUAudioUnitStatus(
    AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp, AUAudioFrameCount frameCount,
    NSInteger outputBusNumber, AudioBufferList* outputData, const AURenderEvent* realtimeEventListHead,
    const AURenderPullInputBlock& pullInputBlock)>;

using AURenderBlock = std::function<AUAudioUnitStatus(
    AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp, AUAudioFrameCount frameCount,
    NSInteger outputBusNumber, AudioBufferList* outputData, const AURenderPullInputBlock& pullInputBlock)>;

using AUHostMusicalContextBlock = std::function<bool(
    double* currentTempo, double* timeSignatureNumerator, NSInteger* timeSignatureDenominator,
    double* currentBeatPosition, NSInteger* sampleOffsetToNextBeat, double* currentMeasureDownbeatPosition)>;

enum : NSUInteger {
    // Separate bits, so a transport state can combine several of them, such as moving and
    // recording.
    AUHostTransportStateChanged = 1,
    AUHostTransportStateMoving = 2,
    AUHostTransportStateRecording = 4,
    AUHostTransportStateCycling = 8,
};
using AUHostTransportStateFlags = NSUInteger;

using AUHostTransportStateBlock =
    std::function<bool(AUHostTransportStateFlags* transportStateFlags, double* currentSamplePosition,
                       double* cycleStartBeatPosition, double* cycleEndBeatPosition)>;

using AUScheduleMIDIEventBlock =
    std::function<void(AUEventSampleTime eventSampleTime, uint8_t cable, NSInteger length, const uint8_t* midiBytes)>;

using AUMIDIOutputEventBlock = std::function<OSStatus(AUEventSampleTime eventSampleTime, uint8_t cable,
                                                      NSInteger length, const uint8_t* midiBytes)>;
