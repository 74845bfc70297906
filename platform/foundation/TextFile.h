#pragma once
// Text files of unknown encoding read as UTF-8, the way the platform's file-to-string reader
// with encoding detection reads them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/NSError.h"

enum class TextEncoding { utf8, utf16BigEndian, utf16LittleEndian, latin1 };

// The platform's code for text that does not decode in its encoding (NSCocoaErrorDomain).
constexpr long NSFileReadInapplicableStringEncodingError = 261;

// Decodes `bytes`: a byte-order mark selects UTF-8 or UTF-16 (either byte order) and is
// dropped; without one, valid UTF-8 is taken as it is and anything else as Latin-1. nullopt
// when the bytes after a mark do not decode.                                         [any]
std::optional<std::string> decodeText(const std::string& bytes, TextEncoding* usedEncoding = nullptr);

// Reads `path` (a regular file of at most `maxBytes`, see readRegularFile) and decodes it as
// above. nullopt and an error naming the file and the cause on failure: a file error (codes
// 260, 257 or 256) or NSFileReadInapplicableStringEncodingError.                     [any]
std::optional<std::string> readTextFile(const std::filesystem::path& path, std::uint64_t maxBytes, NSErrorPtr* outError,
                                        TextEncoding* usedEncoding = nullptr);
