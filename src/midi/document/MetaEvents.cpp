/*
 * Reads and writes the payloads of the meta event kinds. Getters first ask holdsBytes, which
 * queues an error line and makes them return zero when data is too short. Setters hand the encoded
 * bytes to replaceData. Text payloads are checked one UTF-8 sequence at a time, so bytes that
 * start no valid sequence can be re-encoded rather than copied through.
 */
#include "midi/document/MetaEvents.h"

#include "common/Logging.h"

namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when none starts there (overlong
// forms, surrogates and code points above U+10FFFF are not valid).
std::size_t utf8SequenceLength(const std::vector<uint8_t>& bytes, std::size_t i) {
    const uint8_t lead = bytes[i];
    if (lead < 0x80) return 1;
    std::size_t count;
    // The default range 0x80–0xBF is narrowed below for the leads whose next byte could form an
    // overlong, surrogate or out-of-range code point.
    uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 would only give overlong two-byte forms, and 0xF5 and above would exceed
    // U+10FFFF, so those leads fall to the else branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Checked before any continuation byte is read, so a sequence cut off at the end of data is
    // rejected without reading past it.
    if (i + count > bytes.size()) return 0;
    if (bytes[i + 1] < low || bytes[i + 1] > high) return 0;
    for (std::size_t k = 2; k < count; ++k)
        if ((bytes[i + k] & 0xC0) != 0x80) return 0;
    return count;
}

}  // namespace

bool MetaEvent::holdsBytes(std::size_t count, const char* kind) const {
    if (data.size() >= count) return true;
    safeprint(std::string("Fehler: Das ") + kind + " Event ist nicht initialisiert.");
    return false;
}

void MetaEvent::dumpout() const {
    UserEvent::dumpout();
    dumpPayload();
}

// Delegating first sets type and the fixed length of 2, then the setter fills data.
MetaSequenceNumberEvent::MetaSequenceNumberEvent(double position, uint16_t number) : MetaSequenceNumberEvent() {
    this->position = position;
    setSequenceNumber(number);
}

uint16_t MetaSequenceNumberEvent::getSequenceNumber() const {
    if (!holdsBytes(2, "Sequenznummer")) return 0;
    // Example: data {0x34, 0x12} gives 0x1234.
    return uint16_t(data[0] | (data[1] << 8));
}

void MetaSequenceNumberEvent::setSequenceNumber(uint16_t number) {
    replaceData({uint8_t(number & 0xFF), uint8_t(number >> 8)});
}

void MetaSequenceNumberEvent::dumpout() const {
    MetaEvent::dumpout();
    dumpLine("number: ", std::to_string(getSequenceNumber()));
}

std::string MetaTextKindEvent::getText() const {
    std::string text;
    text.reserve(data.size());
    for (std::size_t i = 0; i < data.size();) {
        if (const std::size_t count = utf8SequenceLength(data, i)) {
            text.append(reinterpret_cast<const char*>(data.data() + i), count);
            i += count;
        } else {
            // A lone byte is taken as Latin-1 and written as two UTF-8 bytes: 0xE9 becomes 0xC3
            // 0xA9.
            text += char(0xC0 | (data[i] >> 6));
            text += char(0x80 | (data[i] & 0x3F));
            ++i;
        }
    }
    return text;
}

// The string's bytes are stored as they are, without a UTF-8 check.
void MetaTextKindEvent::setText(const std::string& text) { replaceData({text.begin(), text.end()}); }
