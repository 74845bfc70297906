// UTF-8 text: which bytes are well-formed, how bad bytes are replaced, where text can be
// cut without splitting a character, and the code points read.

#include <gtest/gtest.h>

#include <optional>

#include "foundation/UTF8.h"

TEST(UTF8, WellFormedTextPassesAndEachBadByteBecomesOneReplacement) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        const char* name;
        std::string text;
        bool valid;
        std::string repaired;
    };
    const Case cases[] = {
        {"plain", "My Sweep", true, "My Sweep"},
        {"two to four bytes", "Grün € 𝄞", true, "Grün € 𝄞"},
        {"empty", "", true, ""},
        {"NUL is a character", std::string("a\0b", 3), true, std::string("a\0b", 3)},
        {"bytes that start nothing", "My \xFF\xFE Sweep", false, "My " + r + r + " Sweep"},
        {"a lone continuation byte", "a\x80z", false, "a" + r + "z"},
        {"a character cut at the end", "ab\xC3", false, "ab" + r},
        {"a character cut in the middle", "\xE2\x82z", false, r + r + "z"},
        {"an overlong slash", "\xC0\xAF", false, r + r},
        {"a surrogate", "\xED\xA0\x80", false, r + r + r},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, r + r + r + r},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidUTF8(c.text), c.valid);
        EXPECT_EQ(validUTF8(c.text), c.repaired);
        EXPECT_TRUE(isValidUTF8(validUTF8(c.text)));
    }
}

TEST(UTF8, APrefixEndsAtACharacterBoundary) {
    struct Case {
        std::string text;
        size_t maxBytes, length;
    };
    // "aé€𝄞": a at 0, é at 1-2, € at 3-5, 𝄞 at 6-9.
    const std::string mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";
    for (const Case& c :
         {Case{mixed, 100, 10}, Case{mixed, 10, 10}, Case{mixed, 9, 6}, Case{mixed, 7, 6}, Case{mixed, 6, 6},
          Case{mixed, 5, 3}, Case{mixed, 2, 1}, Case{mixed, 1, 1}, Case{mixed, 0, 0}, Case{"", 5, 0}}) {
        SCOPED_TRACE(c.maxBytes);
        EXPECT_EQ(utf8PrefixLength(c.text, c.maxBytes), c.length);
    }
}

// A character is read with its code point and its length from the start of the text, the
// bytes after it left alone; where no well-formed character starts, nothing is read, so the
// checks above and every reader of code points agree on what a character is.
TEST(UTF8, DecodingReadsTheCodePointAndLengthOfTheFirstCharacterOnly) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<UTF8Character> character;
    };
    const Case cases[] = {
        {"ASCII, the rest left", "ab", UTF8Character{U'a', 1}},
        {"NUL", std::string("\0z", 2), UTF8Character{0, 1}},
        {"two bytes", "\xC3\xBCx", UTF8Character{0xFC, 2}},
        {"the least of two bytes", "\xC2\x80", UTF8Character{0x80, 2}},
        {"three bytes", "\xE2\x82\xAC", UTF8Character{0x20AC, 3}},
        {"a zero-width space", "\xE2\x80\x8B", UTF8Character{0x200B, 3}},
        {"the last before the surrogates", "\xED\x9F\xBF", UTF8Character{0xD7FF, 3}},
        {"four bytes", "\xF0\x9D\x84\x9E", UTF8Character{0x1D11E, 4}},
        {"the last code point", "\xF4\x8F\xBF\xBF", UTF8Character{0x10FFFF, 4}},
        {"empty", "", std::nullopt},
        {"a lone continuation byte", "\x80", std::nullopt},
        {"a byte that starts nothing", "\xFF", std::nullopt},
        {"cut short", "\xE2\x82", std::nullopt},
        {"a continuation byte missing", "\xE2\x82z", std::nullopt},
        {"an overlong slash", "\xC0\xAF", std::nullopt},
        {"an overlong no-break space", "\xE0\x82\xA0", std::nullopt},
        {"a surrogate", "\xED\xA0\x80", std::nullopt},
        {"past U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<UTF8Character> read = utf8DecodeCharacter(c.text);
        ASSERT_EQ(read.has_value(), c.character.has_value());
        if (read) {
            EXPECT_EQ(read->codePoint, c.character->codePoint);
            EXPECT_EQ(read->length, c.character->length);
        }
        EXPECT_EQ(utf8CharacterLength(c.text), read ? read->length : 0);
    }
}
