/*
 * Connects the XML and binary codecs to NSError-style results and adds reading and writing of
 * whole files. Codecs signal failure by throwing PlistCodecError through throwCorrupt and
 * throwUnwritable. propertyListWithData and dataWithPropertyList catch it, turn it into an NSError
 * in the Cocoa domain and return nullopt. Reading chooses the codec by the binary header and
 * otherwise tries XML. The file functions wrap these two calls: reading loads the bytes first and
 * writing encodes first, and file failures are mapped from errno to file error codes.
 */
#include "foundation/PropertyListSerialization.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/FileIO.h"
#include "foundation/PropertyListCodec.h"

// ---- shared codec pieces -------------------------------------------------------------------

void throwCorrupt(std::string detail) { throw PlistCodecError{NSPropertyListReadCorruptError, std::move(detail)}; }

void throwUnwritable(std::string detail) { throw PlistCodecError{NSPropertyListWriteInvalidError, std::move(detail)}; }

// UTF-8 is checked first, so the control-character message is only given for valid text. DEL
// (0x7F) and bytes from 0x80 up pass the second loop.
void checkWritableString(std::string_view text, const char* what) {
    if (!isValidUTF8(text))
        throwUnwritable(std::string("expected a UTF-8 ") + what + ", found " + quoteForMessage(text) +
                        ", which is not UTF-8");
    for (unsigned char c : text)
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            throwUnwritable(std::string("expected a ") + what + " without control characters, found " +
                            quoteForMessage(text));
}

void checkNestingDepth(int depth, bool writing) {
    // A depth equal to kMaxPropertyListDepth is still allowed.
    if (depth <= kMaxPropertyListDepth) return;
    const std::string limit = std::to_string(kMaxPropertyListDepth);
    if (writing) throwUnwritable("expected arrays and dictionaries nested at most " + limit + " deep, found deeper");
    throwCorrupt("expected arrays and dictionaries nested at most " + limit + " deep, found deeper nesting");
}

std::string quoteForMessage(std::string_view text) {
    constexpr size_t kLimit = 40;
    std::string quoted = "\"";
    // Works byte by byte: printable ASCII other than quote and backslash is kept, and everything
    // else becomes \xNN, so one UTF-8 character shows as several escapes. For example, a"b becomes
    // "a\x22b". Only the first 40 bytes are quoted, then "..." follows.
    for (size_t i = 0; i < text.size() && i < kLimit; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            quoted += char(c);
        } else {
            // "\xFF" plus its terminator needs 5 bytes.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            quoted += escape;
        }
    }
    if (text.size() > kLimit) quoted += "...";
    return quoted + "\"";
}

// ---- serialization -------------------------------------------------------------------------

namespace {

NSErrorPtr codecError(const PlistCodecError& failure) {
    // Any code other than the read error gets the write wording.
    const std::string summary = failure.code == NSPropertyListReadCorruptError
                                    ? "The data couldn’t be read because it isn’t in the correct format"
                                    : "The data couldn’t be written because it isn’t in the correct format";
    // The localized description joins the summary with the detail, and NSDebugDescription keeps
    // the detail alone.
    return NSError::errorWithDomain(
        NSCocoaErrorDomain, failure.code,
        {{NSLocalizedDescriptionKey, summary + ": " + failure.detail + "."}, {"NSDebugDescription", failure.detail}});
}

NSErrorPtr fileError(long code, int errnoValue, const std::filesystem::path& path, const std::string& action,
                     const std::string& reason) {
    // The message names only the file's last component. The full path goes under NSFilePath and
    // the errno value under NSUnderlyingError.
    return NSError::errorWithDomain(NSCocoaErrorDomain, code,
                                    {{NSLocalizedDescriptionKey, "The file “" + path.filename().string() +
                                                                     "” couldn’t be " + action + ": " + reason + "."},
                                     {"NSFilePath", path.string()},
                                     {"NSUnderlyingError", "NSPOSIXErrorDomain " + std::to_string(errnoValue)}});
}

NSErrorPtr readError(int errnoValue, const std::filesystem::path& path) {
    // ENOENT maps to no-such-file, EACCES to no-permission, and any other errno to the unknown
    // read error.
    const long code = errnoValue == ENOENT   ? NSFileReadNoSuchFileError
                      : errnoValue == EACCES ? NSFileReadNoPermissionError
                                             : NSFileReadUnknownError;
    return fileError(code, errnoValue, path, "opened", describeFileError(errnoValue, kMaxPropertyListFileBytes));
}

NSErrorPtr writeError(int errnoValue, const std::filesystem::path& path) {
    // EACCES, EPERM and EROFS count as no permission; every other errno becomes the unknown write
    // error.
    const long code = errnoValue == EACCES || errnoValue == EPERM || errnoValue == EROFS ? NSFileWriteNoPermissionError
                                                                                         : NSFileWriteUnknownError;
    return fileError(code, errnoValue, path, "saved", describeWriteError(errnoValue));
}

}  // namespace

std::optional<PlistValue> PropertyListSerialization::propertyListWithData(const std::string& bytes,
                                                                          PropertyListFormat* formatOut,
                                                                          NSErrorPtr* error) {
    try {
        if (looksLikeBinaryPropertyList(bytes)) {
            PlistValue value = parseBinaryPropertyList(bytes);
            // formatOut is written only when parsing succeeds, and is left as it was on failure.
            if (formatOut) *formatOut = PropertyListFormat::binary;
            return value;
        }
        PlistValue value = parseXMLPropertyList(bytes);
        if (formatOut) *formatOut = PropertyListFormat::xml;
        return value;
    } catch (const PlistCodecError& failure) {
        setError(error, codecError(failure));
    } catch (const std::bad_alloc&) {
        setError(error, codecError({NSPropertyListReadCorruptError, "expected a property list that fits in memory"}));
    }
    return std::nullopt;
}

std::optional<std::string> PropertyListSerialization::dataWithPropertyList(const PlistValue& value,
                                                                           PropertyListFormat format,
                                                                           NSErrorPtr* error) {
    try {
        return format == PropertyListFormat::binary ? writeBinaryPropertyList(value) : writeXMLPropertyList(value);
    } catch (const PlistCodecError& failure) {
        setError(error, codecError(failure));
    }
    return std::nullopt;
}

std::optional<PlistValue> readPropertyListFile(const std::filesystem::path& path, PropertyListFormat* formatOut,
                                               NSErrorPtr* error) {
    std::string bytes;
    if (!readRegularFile(path, kMaxPropertyListFileBytes, bytes)) {
        // errno is read right after the failed call, before another call can change it.
        setError(error, readError(errno, path));
        return std::nullopt;
    }
    return PropertyListSerialization::propertyListWithData(bytes, formatOut, error);
}

bool writePropertyListFile(const std::filesystem::path& path, const PlistValue& value, PropertyListFormat format,
                           NSErrorPtr* error) {
    // Encoding comes before the file is touched, so an unwritable value returns false and leaves
    // the file as it was.
    const std::optional<std::string> bytes = PropertyListSerialization::dataWithPropertyList(value, format, error);
    if (!bytes) return false;
    if (!writeFileAtomically(path, *bytes)) {
        setError(error, writeError(errno, path));
        return false;
    }
    return true;
}
