#pragma once
// Internal to the property-list files: the XML and binary codecs behind
// PropertyListSerialization, and the checks they share. Codecs report failure by throwing
// `PlistCodecError`, which never leaves PropertyListSerialization.cpp.

#include <string>
#include <string_view>

#include "foundation/PropertyList.h"
#include "foundation/UTF8.h"

struct PlistCodecError {
    long code;           // NSPropertyListReadCorruptError or NSPropertyListWriteInvalidError
    std::string detail;  // what was expected and what was found
};

[[noreturn]] void throwCorrupt(std::string detail);
[[noreturn]] void throwUnwritable(std::string detail);

// Throws unless `text` can be stored as a property-list string in either format: UTF-8,
// and no control characters other than tab, line feed and carriage return. `what` names the
// text in the message ("string", "key").
void checkWritableString(std::string_view text, const char* what);
// Throws when a container at `depth` (1 for the outermost) nests deeper than
// kMaxPropertyListDepth: corrupt input when reading, an unwritable value when writing.
void checkNestingDepth(int depth, bool writing);
// A short, printable quotation of `text` for error messages.
std::string quoteForMessage(std::string_view text);

PlistValue parseXMLPropertyList(const std::string& bytes);
std::string writeXMLPropertyList(const PlistValue& value);

bool looksLikeBinaryPropertyList(const std::string& bytes);
PlistValue parseBinaryPropertyList(const std::string& bytes);
std::string writeBinaryPropertyList(const PlistValue& value);
