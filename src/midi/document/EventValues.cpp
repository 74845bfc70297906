/*
 * Converts a pitch bend between its two stored bytes and one 16-bit value.
 */
#include "midi/document/EventValues.h"

uint16_t PitchBend::getIntValue() {
    value = uint16_t(msb | (lsb << 8));
    return value;
}

void PitchBend::setIntValue(uint16_t newValue) {
    value = newValue;
    msb = uint8_t(newValue & 0xFF);
    lsb = uint8_t(newValue >> 8);
}
