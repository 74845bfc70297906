/*
 * Prints a system-exclusive event as labelled lines: its type, its length, its payload bytes and
 * its hexadecimal form.
 */
#include "midi/document/SystemExclusiveEvents.h"

void SystemExclusiveEvent::dumpout() const {
    dumpLine("type: ", std::to_string(type));
    dumpLine("length: ", std::to_string(length));
    dumpLine("data: ", byteListText(data));
    dumpLine("hexadecimal: ", toHex());
}
