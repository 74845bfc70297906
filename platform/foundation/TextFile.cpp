/*
 * Turns the bytes of a text file into UTF-8 text. readTextFile reads the file with
 * readRegularFile, hands the bytes to decodeText, and turns either kind of failure into an NSError
 * in NSCocoaErrorDomain. decodeText picks the encoding from a byte-order mark or, when there is
 * none, from whether the bytes are valid UTF-8. The UTF-16 and Latin-1 paths both build their
 * output through appendCodePoint.
 */
#include "foundation/TextFile.h"

#include <cerrno>

#include "foundation/FileIO.h"
#include "foundation/PropertyListSerialization.h"
#include "foundation/UTF8.h"

namespace {

// Writes c as one to four UTF-8 bytes, chosen by its range; e.g. 0xE9 is below 0x800, so it
// becomes 0xC3 0xA9 (0xC0|3, then 0x80|0x29).
void appendCodePoint(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::optional<std::string> fromUTF16(const std::string& bytes, bool bigEndian) {
    // An odd byte count cannot be made of whole 16-bit units, so it does not decode.
    if (bytes.size() % 2) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    auto unit = [&](std::size_t i) -> std::uint32_t {
        return bigEndian ? (std::uint32_t(p[i]) << 8) | p[i + 1] : (std::uint32_t(p[i + 1]) << 8) | p[i];
    };
    std::string out;
    out.reserve(bytes.size());
    // Starts at 2 to skip the byte-order mark, which decodeText has already matched.
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
        std::uint32_t c = unit(i);
        // A low surrogate with no high surrogate before it does not decode.
        if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate needs a low unit in the next two bytes; the pair D83D DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (i + 3 >= bytes.size()) return std::nullopt;
            const std::uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        appendCodePoint(out, c);
    }
    return out;
}

// Latin-1 falls out of the switch, so any value, even one outside the enumerators, gets a name.
const char* encodingName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::utf8: return "Unicode (UTF-8)";
    case TextEncoding::utf16BigEndian:
    case TextEncoding::utf16LittleEndian: return "Unicode (UTF-16)";
    case TextEncoding::latin1: break;
    }
    return "Western (ISO Latin 1)";
}

}  // namespace

std::optional<std::string> decodeText(const std::string& bytes, TextEncoding* usedEncoding) {
    auto starts = [&](const char* mark, std::size_t length) { return bytes.compare(0, length, mark, length) == 0; };
    TextEncoding encoding;
    std::optional<std::string> text;
    // With a UTF-8 mark, invalid bytes after it leave text empty, and the caller reports an
    // encoding error instead of falling back to Latin-1.
    if (starts("\xEF\xBB\xBF", 3)) {
        encoding = TextEncoding::utf8;
        if (isValidUTF8(std::string_view(bytes).substr(3))) text = bytes.substr(3);
    } else if (starts("\xFE\xFF", 2) || starts("\xFF\xFE", 2)) {
        encoding = bytes[0] == '\xFE' ? TextEncoding::utf16BigEndian : TextEncoding::utf16LittleEndian;
        text = fromUTF16(bytes, encoding == TextEncoding::utf16BigEndian);
    } else if (isValidUTF8(bytes)) {
        encoding = TextEncoding::utf8;
        text = bytes;
    } else {
        // Latin-1 maps each byte to the code point of the same value, so this branch never fails;
        // bytes 0x80 to 0xFF take two UTF-8 bytes each, hence the doubled reserve.
        encoding = TextEncoding::latin1;
        text.emplace();
        text->reserve(bytes.size() * 2);
        for (unsigned char b : bytes) appendCodePoint(*text, b);
    }
    if (usedEncoding) *usedEncoding = encoding;
    return text;
}

std::optional<std::string> readTextFile(const std::filesystem::path& path, std::uint64_t maxBytes, NSErrorPtr* outError,
                                        TextEncoding* usedEncoding) {
    const std::string name = path.filename().string();
    std::string bytes;
    if (!readRegularFile(path, maxBytes, bytes)) {
        // errno is read right after the failure, before other calls can change it; only ENOENT and
        // EACCES get codes of their own.
        const int failure = errno;
        const long code = failure == ENOENT   ? NSFileReadNoSuchFileError
                          : failure == EACCES ? NSFileReadNoPermissionError
                                              : NSFileReadUnknownError;
        setError(outError,
                 NSError::errorWithDomain(NSCocoaErrorDomain, code,
                                          {{NSLocalizedDescriptionKey, "The file “" + name + "” couldn’t be opened: " +
                                                                           describeFileError(failure, maxBytes) + "."},
                                           {"NSFilePath", path.string()},
                                           {"NSUnderlyingError", "NSPOSIXErrorDomain " + std::to_string(failure)}}));
        return std::nullopt;
    }
    // decodeText sets encoding even when it fails, so the message names the encoding that was
    // tried.
    TextEncoding encoding = TextEncoding::utf8;
    auto text = decodeText(bytes, &encoding);
    if (!text) {
        setError(outError,
                 NSError::errorWithDomain(
                     NSCocoaErrorDomain, NSFileReadInapplicableStringEncodingError,
                     {{NSLocalizedDescriptionKey, "The file “" + name + "” couldn’t be opened using text encoding " +
                                                      encodingName(encoding) + "."},
                      {"NSFilePath", path.string()}}));
        return std::nullopt;
    }
    // usedEncoding is written only on success, so after any failure the caller's value stays as it
    // was.
    if (usedEncoding) *usedEncoding = encoding;
    return text;
}
