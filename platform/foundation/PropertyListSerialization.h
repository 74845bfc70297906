#pragma once
// Property-list files: reading and writing `PlistValue`s as XML or binary property lists.
//
// XML is the platform's own form (XML declaration, the Apple DOCTYPE, `<plist version="1.0">`,
// one element per line indented with tabs); it is read through Mini-XML and written by hand so
// that the bytes match what the platform writes. Binary property lists ("bplist00") go through
// libplist. Dictionaries keep their key order both ways; reals are written with the shortest
// text that reads back to the same double, so a float stored as a real comes back bit-exact.
//
// Reading never trusts its input: empty, truncated or malformed bytes, an unknown element, a
// document that is not a property list or nesting deeper than `kMaxPropertyListDepth` give
// nullopt and an NSError in NSCocoaErrorDomain with code 3840, whose description says what was
// expected and what was found. A value that a format cannot carry (a string that is not UTF-8
// or holds control characters, a date out of range) fails to write with code 3852.
//
// Every function may be called from any thread; none keeps state between calls.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/NSError.h"
#include "foundation/PropertyList.h"

enum class PropertyListFormat { xml, binary };

// The platform's codes for property-list errors (NSCocoaErrorDomain).
constexpr long NSPropertyListReadCorruptError = 3840;
constexpr long NSPropertyListWriteInvalidError = 3852;
// The platform's codes for file errors (NSCocoaErrorDomain).
constexpr long NSFileReadUnknownError = 256;
constexpr long NSFileReadNoPermissionError = 257;
constexpr long NSFileReadNoSuchFileError = 260;
constexpr long NSFileWriteUnknownError = 512;
constexpr long NSFileWriteNoPermissionError = 513;

// Arrays and dictionaries nested deeper than this are refused when reading.
constexpr int kMaxPropertyListDepth = 512;
// Property-list files larger than this are refused when reading (presets and states are a
// few kilobytes).
constexpr std::uint64_t kMaxPropertyListFileBytes = 4u * 1024u * 1024u;

struct PropertyListSerialization {
    // Reads XML or binary; reports the format read. nullopt + error on failure.   [any]
    static std::optional<PlistValue> propertyListWithData(const std::string& bytes, PropertyListFormat* formatOut,
                                                          NSErrorPtr* error);
    // Writes XML (or binary); nullopt + error when the value cannot be written.  [any]
    static std::optional<std::string> dataWithPropertyList(const PlistValue& value, PropertyListFormat format,
                                                           NSErrorPtr* error);
};

// Reads the file at `path` as a property list of either format. Only a regular file of at
// most kMaxPropertyListFileBytes is read (NSFileReadUnknownError otherwise).       [any]
std::optional<PlistValue> readPropertyListFile(const std::filesystem::path& path, PropertyListFormat* formatOut,
                                               NSErrorPtr* error);
// Writes `value` to `path` atomically: the bytes go to a temporary file in the same folder,
// which replaces `path` by a rename only once it is complete. False + error on failure, and
// then whatever was at `path` before is left untouched.                            [any]
bool writePropertyListFile(const std::filesystem::path& path, const PlistValue& value, PropertyListFormat format,
                           NSErrorPtr* error);
