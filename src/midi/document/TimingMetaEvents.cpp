/*
 * Packs and unpacks the fixed payloads of the tempo, SMPTE offset, time signature and key
 * signature meta events. Each positioned constructor first delegates to the default one, which
 * sets the meta type and the expected payload length. It then stores the position and writes the
 * bytes through the setter. Getters read the payload only after holdsBytes confirms there are
 * enough bytes, and the text forms join the fields with joined.
 */
#include "midi/document/TimingMetaEvents.h"

#include <algorithm>

namespace {

// Decimal numbers joined by `separator`.
std::string joined(std::initializer_list<unsigned> numbers, const char* separator) {
    std::string text;
    for (unsigned n : numbers) {
        // The separator goes before every number but the first. So {7, 161, 32} with ", " gives
        // "7, 161, 32", and an empty list gives an empty string.
        if (!text.empty()) text += separator;
        text += std::to_string(n);
    }
    return text;
}

}  // namespace

MetaSetTempoEvent::MetaSetTempoEvent(double position, uint8_t value1, uint8_t value2, uint8_t value3)
    : MetaSetTempoEvent() {
    this->position = position;
    setTempo(value1, value2, value3);
}

std::shared_ptr<Tempo> MetaSetTempoEvent::getTempo() const {
    auto tempo = std::make_shared<Tempo>();
    if (holdsBytes(3, "Tempo")) {
        tempo->b1 = data[0];
        tempo->b2 = data[1];
        tempo->b3 = data[2];
    }
    return tempo;
}

std::string MetaSetTempoEvent::getTempoV() const {
    // The check comes first, so a short payload gives the empty text and not the initial values
    // joined.
    if (!holdsBytes(3, "Tempo")) return "";
    const auto tempo = getTempo();
    return joined({tempo->b1, tempo->b2, tempo->b3}, ", ");
}

void MetaSetTempoEvent::setTempo(uint8_t value1, uint8_t value2, uint8_t value3) {
    replaceData({value1, value2, value3});
}

MetaSMTPOffsetEvent::MetaSMTPOffsetEvent(double position, uint8_t hours, uint8_t minutes, uint8_t seconds,
                                         uint8_t frames, uint8_t fract)
    : MetaSMTPOffsetEvent() {
    this->position = position;
    setOffset(hours, minutes, seconds, frames, fract);
}

std::shared_ptr<SMTPOffset> MetaSMTPOffsetEvent::getOffset() const {
    auto offset = std::make_shared<SMTPOffset>();
    if (holdsBytes(5, "SMTP")) {
        offset->hours = data[0];
        offset->minutes = data[1];
        offset->seconds = data[2];
        offset->frames = data[3];
        offset->fract = data[4];
    }
    return offset;
}

std::string MetaSMTPOffsetEvent::getOffsetV() const {
    if (!holdsBytes(5, "SMTP")) return "";
    const auto o = getOffset();
    return joined({o->hours, o->minutes, o->seconds, o->frames, o->fract}, ":");
}

void MetaSMTPOffsetEvent::setOffset(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames, uint8_t fract) {
    // The five bytes are stored as hours, minutes, seconds, frames, fraction, which is the order
    // getOffsetV joins with colons.
    replaceData({hours, minutes, seconds, frames, fract});
}

MetaTimeSignatureEvent::MetaTimeSignatureEvent(double position, uint8_t numerator, uint8_t denumerator, uint8_t _8th,
                                               uint8_t _32nd)
    : MetaTimeSignatureEvent() {
    this->position = position;
    setSignature(numerator, denumerator, _8th, _32nd);
}

std::shared_ptr<TimeSignature> MetaTimeSignatureEvent::getSignature() const {
    auto signature = std::make_shared<TimeSignature>();
    if (holdsBytes(4, "Signatur")) {
        signature->numerator = data[0];
        // The stored byte is an exponent. 3 gives 1 << 3 = 8, and 9 is capped to 7 and gives 128,
        // so the result always fits in a byte.
        signature->denumerator = uint8_t(1u << std::min<unsigned>(data[1], 7));
        signature->_8th = data[2];
        signature->_32nd = data[3];
    }
    return signature;
}

std::string MetaTimeSignatureEvent::getSignatureV() const {
    if (!holdsBytes(4, "Signatur")) return "";
    const auto s = getSignature();
    // Numerator 6, exponent 3, then 36 and 8 give "6/8, 36, 8".
    return std::to_string(s->numerator) + "/" + joined({s->denumerator, s->_8th, s->_32nd}, ", ");
}

void MetaTimeSignatureEvent::setSignature(uint8_t numerator, uint8_t denumerator, uint8_t _8th, uint8_t _32nd) {
    // The exponent is stored as given; only getSignature turns it into a note value.
    replaceData({numerator, denumerator, _8th, _32nd});
}

MetaKeySignatureEvent::MetaKeySignatureEvent(double position, uint8_t sf, uint8_t mi) : MetaKeySignatureEvent() {
    this->position = position;
    setSignature(sf, mi);
}

std::shared_ptr<KeySignature> MetaKeySignatureEvent::getSignature() const {
    auto signature = std::make_shared<KeySignature>();
    if (holdsBytes(2, "Signatur")) {
        signature->sf = data[0];
        signature->mi = data[1];
    }
    return signature;
}

std::string MetaKeySignatureEvent::getSignatureV() const {
    if (!holdsBytes(2, "Signatur")) return "";
    const auto s = getSignature();
    // The order is mi then sf, the reverse of the payload order.
    return joined({s->mi, s->sf}, ", ");
}

// The payload order is sf then mi, matching what getSignature reads.
void MetaKeySignatureEvent::setSignature(uint8_t sf, uint8_t mi) { replaceData({sf, mi}); }
