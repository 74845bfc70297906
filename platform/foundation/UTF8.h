#pragma once
// UTF-8 text as the platform takes it: well-formed means no overlong forms, no surrogates
// and nothing past U+10FFFF. Every check of text from outside (files, property lists, the
// desktop clipboard, text fields) and every reading of code points goes through these. [any]

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// One character read from the start of UTF-8 text.
struct UTF8Character {
    char32_t codePoint;
    std::size_t length;  // in bytes, 1 to 4
};
// The well-formed character that starts `text`; nullopt when none starts there.
std::optional<UTF8Character> utf8DecodeCharacter(std::string_view text);
// The byte length of the well-formed character that starts `text`; 0 when none starts there.
std::size_t utf8CharacterLength(std::string_view text);
bool isValidUTF8(std::string_view text);
// `text` with each byte that starts no well-formed character replaced by U+FFFD.
std::string validUTF8(std::string_view text);
// The byte length of the longest start of `text` (valid UTF-8) that ends at a character
// boundary and holds at most `maxBytes` bytes.
std::size_t utf8PrefixLength(std::string_view text, std::size_t maxBytes);
