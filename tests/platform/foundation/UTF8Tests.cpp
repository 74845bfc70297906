// UTF-8 text: which bytes are well-formed, how bad bytes are replaced, and where text can
// be cut without splitting a character.

#include <gtest/gtest.h>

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
