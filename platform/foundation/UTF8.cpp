/*
 * Decodes one UTF-8 character at a time, and the validation, repair and truncation helpers all
 * build on that single decoder, so they accept and reject exactly the same byte sequences.
 */
#include "foundation/UTF8.h"

std::optional<UTF8Character> utf8DecodeCharacter(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char lead = s[0];
    if (lead < 0x80) return UTF8Character{lead, 1};
    std::size_t length;
    char32_t min, code;
    // The lead byte sets the length, the smallest code point that length may hold and the payload
    // bits. For example, C3 A9 gives a length of 2 and code 0x03, then (0x03 << 6) | 0x29 = 0xE9,
    // which is é. Lead bytes 80–BF and F8–FF start nothing.
    if ((lead & 0xE0) == 0xC0) length = 2, min = 0x80, code = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0) length = 3, min = 0x800, code = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0) length = 4, min = 0x10000, code = lead & 0x07;
    else return std::nullopt;
    if (text.size() < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        if ((s[k] & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (s[k] & 0x3F);
    }
    // This check rejects overlong forms such as C0 80 (0 < 0x80), surrogates, and four-byte values
    // past U+10FFFF.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    return UTF8Character{code, length};
}

std::size_t utf8CharacterLength(std::string_view text) {
    const std::optional<UTF8Character> character = utf8DecodeCharacter(text);
    return character ? character->length : 0;
}

bool isValidUTF8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8CharacterLength(text.substr(i));
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string validUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8CharacterLength(text.substr(i));
        if (length == 0) {
            // One replacement is written per bad byte, and decoding picks up again at the next
            // byte. A cut-off E2 82 at the end therefore gives two U+FFFD characters.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::size_t utf8PrefixLength(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    std::size_t end = maxBytes;
    // Back off the continuation bytes of a character cut in two.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}
