/*
 * Checks two things. First, decodeText picks an encoding from a leading byte-order mark, or else
 * takes well-formed UTF-8, or else falls back to Latin-1; it returns UTF-8 text, or nullopt when
 * the chosen encoding cannot decode the bytes, and reports the encoding through an out-parameter.
 * Second, readTextFile decodes a file that fits a byte limit, and otherwise fails with an NSError
 * whose code and description name the file and the cause.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/PropertyListSerialization.h"
#include "foundation/TextFile.h"
#include "support/TempFolder.h"

using namespace std::string_literals;

// The broken cases show that a mark commits to its encoding: "UTF-8 mark, broken after it" yields
// nullopt with utf8 reported, not a Latin-1 fallback. Without a mark, malformed UTF-8 such as
// "caf\xE9" is read as Latin-1 and re-encoded, giving "caf\xC3\xA9".
TEST(TextFile, DecodesByMarkThenAsUTF8ThenAsLatin1) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> text;
        TextEncoding encoding;
    };
    const Case cases[] = {
        {"empty", "", "", TextEncoding::utf8},
        {"ASCII", "plain\r\nlines", "plain\r\nlines", TextEncoding::utf8},
        {"UTF-8, four-byte form", "\xF0\x9F\x8E\xB9!", "\xF0\x9F\x8E\xB9!", TextEncoding::utf8},
        {"UTF-8 mark dropped", "\xEF\xBB\xBFx", "x", TextEncoding::utf8},
        {"UTF-8 mark, broken after it", "\xEF\xBB\xBF\xC3", std::nullopt, TextEncoding::utf8},
        {"UTF-16 LE", "\xFF\xFE\xE9\0A\0"s,
         "\xC3\xA9"
         "A",
         TextEncoding::utf16LittleEndian},
        {"UTF-16 BE pair", "\xFE\xFF\xD8\x3C\xDF\xB9"s, "\xF0\x9F\x8E\xB9", TextEncoding::utf16BigEndian},
        {"UTF-16 BE, only the mark", "\xFE\xFF", "", TextEncoding::utf16BigEndian},
        {"UTF-16, odd length",
         "\xFF\xFE"
         "A\0B"s,
         std::nullopt, TextEncoding::utf16LittleEndian},
        {"UTF-16, high surrogate at the end", "\xFE\xFF\xD8\x3C"s, std::nullopt, TextEncoding::utf16BigEndian},
        {"UTF-16, low surrogate first", "\xFE\xFF\xDF\xB9\0A"s, std::nullopt, TextEncoding::utf16BigEndian},
        {"Latin-1", "caf\xE9", "caf\xC3\xA9", TextEncoding::latin1},
        {"overlong UTF-8 is Latin-1", "\xC0\xAF", "\xC3\x80\xC2\xAF", TextEncoding::latin1},
        {"encoded surrogate is Latin-1", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80", TextEncoding::latin1},
        {"cut UTF-8 is Latin-1", "ab\xE2\x82", "ab\xC3\xA2\xC2\x82", TextEncoding::latin1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Even the failing cases expect a specific encoding, so decodeText must write the
        // out-parameter whether or not decoding succeeds.
        TextEncoding used{};
        EXPECT_EQ(decodeText(c.bytes, &used), c.text);
        EXPECT_EQ(used, c.encoding);
    }
}

TEST(TextFile, FailuresNameTheFileAndTheirCause) {
    TempFolder folder;
    // The file holds a mark plus "h\0i\0", 6 bytes in all: it decodes to "hi" under the 64-byte
    // limit, and with the limit of 4 used below it fails as "larger than 4 bytes".
    const auto text = folder.write("info.txt", "\xFF\xFEh\0i\0"s);
    NSErrorPtr error;
    EXPECT_EQ(readTextFile(text, 64, &error), "hi");

    std::filesystem::permissions(folder.write("locked.txt", "x"), std::filesystem::perms::none);
    // A process that can still open a file with no permissions (root, for instance) would never
    // see the permission error, so that case is skipped below.
    const bool privileged = std::ifstream(folder.path() / "locked.txt").good();
    struct Case {
        std::filesystem::path path;
        long code;
        std::string description;
    };
    // odd.txt is 3 bytes, within the limit of 4, so it reaches decoding; a mark followed by a
    // single byte is an odd UTF-16 length, which gives the encoding error rather than a size
    // error.
    const Case cases[] = {
        {text, NSFileReadUnknownError, "The file “info.txt” couldn’t be opened: larger than 4 bytes."},
        {folder.path() / "absent.txt", NSFileReadNoSuchFileError,
         "The file “absent.txt” couldn’t be opened: No such file or directory."},
        {folder.write("odd.txt", "\xFE\xFF\0"s), NSFileReadInapplicableStringEncodingError,
         "The file “odd.txt” couldn’t be opened using text encoding Unicode (UTF-16)."},
        {folder.path() / "locked.txt", NSFileReadNoPermissionError,
         "The file “locked.txt” couldn’t be opened: Permission denied."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        if (privileged && c.code == NSFileReadNoPermissionError) continue;  // root reads it anyway
        // Clearing the error means each case's error can only come from its own call.
        error.reset();
        EXPECT_FALSE(readTextFile(c.path, 4, &error));
        // ASSERT leaves the test here, so a call that fails without an error is never dereferenced
        // below.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->localizedDescription(), c.description);
    }
}
