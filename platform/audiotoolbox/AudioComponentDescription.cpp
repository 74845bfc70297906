/*
 * Converts four-character codes to and from text, and lets a component description test a
 * candidate and print itself for logs.
 */
#include "audiotoolbox/AudioComponentDescription.h"

std::string fourCharString(FourCharCode code) {
    std::string text(4, ' ');
    // Byte i comes from shift 24 − 8i, so the most significant byte becomes text[0]; a zero byte
    // stays in the string as a NUL character.
    for (int i = 0; i < 4; ++i) text[i] = char((code >> (24 - 8 * i)) & 0xff);
    return text;
}

bool fourCharCodeFromString(const std::string& text, FourCharCode* code) {
    if (text.size() != 4) return false;
    FourCharCode value = 0;
    // The uint8_t cast keeps a char above 127 from sign-extending into the higher bytes; each step
    // shifts the earlier characters up by one byte.
    for (char c : text) value = (value << 8) | uint8_t(c);
    *code = value;
    return true;
}

bool AudioComponentDescription::matches(const AudioComponentDescription& component) const {
    // Only this description's 0 is a wildcard; the component's own fields are compared as they
    // are.
    auto fieldMatches = [](OSType wanted, OSType actual) { return wanted == 0 || wanted == actual; };
    return fieldMatches(componentType, component.componentType) &&
           fieldMatches(componentSubType, component.componentSubType) &&
           fieldMatches(componentManufacturer, component.componentManufacturer) &&
           (componentFlags & componentFlagsMask) == (component.componentFlags & componentFlagsMask);
}

std::string AudioComponentDescription::description() const {
    // Codes are printed as decimal numbers, not as their four characters.
    return "AudioComponentDescription(componentType: " + std::to_string(componentType) +
           ", componentSubType: " + std::to_string(componentSubType) +
           ", componentManufacturer: " + std::to_string(componentManufacturer) +
           ", componentFlags: " + std::to_string(componentFlags) +
           ", componentFlagsMask: " + std::to_string(componentFlagsMask) + ")";
}
