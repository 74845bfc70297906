/*
 * Implements the constructors, dumps and payload handling of the channel-message, tempo and
 * user-data event nodes. Each argument constructor first delegates to its default constructor,
 * which fixes the status byte, then assigns the fields. The user event keeps its length equal to
 * its data's size on every write it makes. It dumps its payload as a length, a byte list, hex and
 * text.
 */
#include "midi/document/ChannelEvents.h"

#include <cstdio>

#include "foundation/NumberText.h"

void TempoEvent::dumpout() const {
    EventNode::dumpout();
    dumpLine("value: ", numberText(value));
}

MidiNoteEvent::MidiNoteEvent(double position, float duration, uint8_t channel, uint8_t note, uint8_t velocity,
                             uint8_t release)
    : MidiNoteEvent() {
    this->position = position;
    this->channel = channel;
    this->duration = duration;
    number = note;
    this->velocity = velocity;
    releaseVelocity = release;
}

void MidiNoteEvent::dumpout() const {
    EventNode::dumpout();
    dumpLine("duration: ", numberText(duration));
    dumpLine("number: ", std::to_string(number));
    dumpLine("velocity: ", std::to_string(velocity));
    dumpLine("releaseVelocity: ", std::to_string(releaseVelocity));
}

MidiPolyPressureEvent::MidiPolyPressureEvent(double position, uint8_t channel, uint8_t number, uint8_t value)
    : MidiPolyPressureEvent() {
    this->position = position;
    this->channel = channel;
    this->number = number;
    this->value = value;
}

MidiControllerEvent::MidiControllerEvent(double position, uint8_t channel, uint8_t number, uint8_t value)
    : MidiControllerEvent() {
    this->position = position;
    this->channel = channel;
    this->number = number;
    this->value = value;
}

MidiProgramChangeEvent::MidiProgramChangeEvent(double position, uint8_t channel, uint8_t value)
    : MidiProgramChangeEvent() {
    this->position = position;
    this->channel = channel;
    this->value = value;
}

MidiChannelPressureEvent::MidiChannelPressureEvent(double position, uint8_t channel, uint8_t value)
    : MidiChannelPressureEvent() {
    this->position = position;
    this->channel = channel;
    this->value = value;
}

MidiPitchBendEvent::MidiPitchBendEvent(double position, uint8_t channel, PitchBendPtr bend) : MidiPitchBendEvent() {
    this->position = position;
    this->channel = channel;
    // Moved, so the event holds the caller's shared bend object itself.
    this->bend = std::move(bend);
}

std::string UserEvent::toHex() const {
    std::string text;
    char item[8];
    for (uint8_t byte : data) {
        // The buffer of 8 holds the widest item, "FF " and its terminator; %2X pads one digit with
        // a blank, 0x05 giving " 5 ".
        std::snprintf(item, sizeof item, "%2X ", unsigned(byte));
        text += item;
    }
    return text;
}

std::string UserEvent::toText() const {
    std::string text;
    for (uint8_t byte : data) {
        if (byte >= 0x20 && byte < 0x7F) {
            text += char(byte);
        } else if (byte >= 0xA0) {
            // Bytes 0xA0 to 0xFF become two-byte UTF-8 for the same code point: 0xE9 gives 0xC0|3
            // = 0xC3, then 0x80|0x29 = 0xA9.
            text += char(0xC0 | (byte >> 6));
            text += char(0x80 | (byte & 0x3F));
        } else {
            // Control bytes and 0x7F to 0x9F show as ".".
            text += '.';
        }
    }
    return text;
}

void UserEvent::setData(uint32_t, const std::vector<uint8_t>& dat) {
    // Index by index after one reservation, so `dat` may be `data` itself.
    const std::size_t count = dat.size();
    data.reserve(data.size() + count);
    for (std::size_t i = 0; i < count; ++i) data.push_back(dat[i]);
    length = uint32_t(data.size());
}

void UserEvent::replaceData(std::vector<uint8_t> bytes) {
    data = std::move(bytes);
    // Releases any spare capacity the moved-in vector brought.
    data.shrink_to_fit();
    length = uint32_t(data.size());
}

void UserEvent::dumpPayload() const {
    dumpLine("length: ", std::to_string(length));
    dumpLine("data: ", byteListText(data));
    dumpLine("hexadecimal: ", toHex());
    dumpLine("verbose: ", toText());
}

void UserEvent::dumpout() const {
    EventNode::dumpout();
    dumpPayload();
}
