#include "midi/document/EventNode.h"

#include <cstdio>

#include "common/Logging.h"
#include "foundation/NumberText.h"
#include "midi/document/PatternNode.h"
#include "midi/document/TrackNode.h"

std::string objectDescription(const char* className, const void* object) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", object);
    return std::string("<") + className + ": " + address + ">";
}

std::string byteListText(const std::vector<uint8_t>& bytes) {
    std::string text = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) text += ", ";
        text += std::to_string(bytes[i]);
    }
    return text + "]";
}

std::string EventNode::toHex(uint8_t value) const {
    char text[8];
    std::snprintf(text, sizeof text, "0x%2X", unsigned(value));
    return text;
}

uint8_t EventNode::getStausByte() const { return uint8_t(statusMask + channel); }

std::string EventNode::description() const { return objectDescription(className(), this); }

void EventNode::dumpLine(const std::string& label, const std::string& value) {
    safeprint("\t\t" + label + value + ".");
}

void EventNode::dumpout() const {
    dumpLine("pattern: ", referenceDescription(pattern));
    dumpLine("track: ", referenceDescription(track));
    dumpLine("uid: ", std::to_string(uid));
    dumpLine("status mask: ", std::to_string(statusMask));
    dumpLine("status byte: ", std::to_string(getStausByte()));
    dumpLine("position: ", numberText(position));
    dumpLine("channel: ", std::to_string(channel));
}
