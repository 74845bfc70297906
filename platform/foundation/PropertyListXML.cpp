// XML property lists: read through Mini-XML, written by hand in the platform's exact layout
// (Mini-XML's own writer puts a space before "/>" and escapes quotes, which the platform
// does not).

#include <mxml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/PropertyListCodec.h"
#include "foundation/PropertyListSerialization.h"

namespace {

// ---- shared pieces -----------------------------------------------------------------------

constexpr char kXMLHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
// The value goes between the header and this footer at indent 0, so the top-level element is not
// indented inside `<plist>`.
constexpr char kXMLFooter[] = "</plist>\n";

// A symbol's 6-bit value is its index here; the writer indexes the table and parseBase64 recovers
// the value from strchr's offset.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Days between 1970-01-01 and 2001-01-01, the platform's reference date.
constexpr int64_t kReferenceDateDays = 11323;
// kReferenceDateDays * kSecondsPerDay = 978307200 converts between seconds from the reference date
// and seconds from 1970 in dateText and parseDate.
constexpr int64_t kSecondsPerDay = 86400;

bool isXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Only the four XML space characters are stripped; used for numbers, dates and blank-text checks,
// never for `<string>` or `<key>` content.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isXMLSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isXMLSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Proleptic Gregorian calendar <-> days since 1970-01-01.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Months are counted from March, so January and February belong to the year before and the
    // leap day ends the counted year; 2001-01-01 is handled as the eleventh month of 2000 and
    // gives 11323.
    y -= m <= 2;
    // An era is 400 years (146097 days); subtracting 399 first makes the division round down for
    // negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

struct Civil {
    int64_t year;
    unsigned month, day;
};

Civil civilFromDays(int64_t z) {
    // Inverse of daysFromCivil: 11323 gives 2001-01-01 and -1 gives 1969-12-31.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {int64_t(yoe) + era * 400 + (m <= 2), m, d};
}

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool isLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `m` must be 1 to 12; parseDate checks the month before its call reaches here, so the index
    // stays in range.
    return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// ---- writer --------------------------------------------------------------------------------

class XMLWriter {
public:
    // Seeded with the header by writeXMLPropertyList, which appends the footer after value().
    std::string out;

    // Recursive; `indent` is both the tab count of the element's line and its nesting level.
    void value(const PlistValue& v, int indent) {
        switch (v.kind()) {
        case PlistValue::Kind::boolean: line(indent, *v.asBool() ? "<true/>" : "<false/>"); break;
        case PlistValue::Kind::integer:
            // A value flagged isBigUnsigned is printed from its bits as uint64_t, so 2^64 - 1 is
            // written as 18446744073709551615 rather than -1, which parseInteger reads back
            // unsigned.
            element(indent, "integer",
                    v.isBigUnsigned() ? std::to_string(uint64_t(*v.asInteger())) : std::to_string(*v.asInteger()));
            break;
        case PlistValue::Kind::real: element(indent, "real", realText(*v.asReal())); break;
        case PlistValue::Kind::string:
            checkWritableString(*v.asString(), "string");
            element(indent, "string", escaped(*v.asString()));
            break;
        case PlistValue::Kind::data: data(*v.asData(), indent); break;
        case PlistValue::Kind::date: element(indent, "date", dateText(*v.asDate())); break;
        case PlistValue::Kind::array: {
            // Checked at the container's own level: a top-level array is checked at 1, the number
            // XMLReader also passes for it, so both directions count depth alike.
            checkNestingDepth(indent + 1, true);
            const PlistArray& array = *v.asArray();
            // Empty containers are self-closing, with no space before the slash.
            if (array.empty()) return line(indent, "<array/>");
            line(indent, "<array>");
            for (const auto& item : array) value(item, indent + 1);
            line(indent, "</array>");
            break;
        }
        case PlistValue::Kind::dictionary: {
            checkNestingDepth(indent + 1, true);
            const PlistDictionary& dict = *v.asDictionary();
            if (dict.empty()) return line(indent, "<dict/>");
            line(indent, "<dict>");
            // Entries go out in the dictionary's own iteration order, each key line followed by
            // its value at the same indentation.
            for (const auto& [key, item] : dict) {
                checkWritableString(key, "key");
                element(indent + 1, "key", escaped(key));
                value(item, indent + 1);
            }
            line(indent, "</dict>");
            break;
        }
        }
    }

private:
    void line(int indent, std::string_view text) {
        out.append(size_t(indent), '\t');
        out += text;
        out += '\n';
    }

    void element(int indent, std::string_view name, std::string_view text) {
        out.append(size_t(indent), '\t');
        out += '<';
        out += name;
        out += '>';
        out += text;
        out += "</";
        out += name;
        out += ">\n";
    }

    // Base64 lines shrink with the indentation, counting a tab as eight columns, so a line
    // stays within 76 columns; deeper than eight tabs they stop shrinking.
    void data(const PlistData& bytes, int indent) {
        line(indent, "<data>");
        // At indent 2 a line holds 76 - 16 = 60 symbols; at indent 8 or deeper it holds 12.
        const size_t lineLength = size_t(76 - 8 * std::min(indent, 8));
        std::string encoded;
        encoded.reserve((bytes.size() + 2) / 3 * 4);
        for (size_t i = 0; i < bytes.size(); i += 3) {
            const uint32_t b0 = bytes[i];
            const uint32_t b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0;
            const uint32_t b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
            // Each three bytes become four symbols; a missing byte reads as 0 and its symbol is
            // replaced by '='. The single byte 0x4D gives triple 0x4D0000 and "TQ==".
            const uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
            encoded += kBase64Alphabet[(triple >> 18) & 63];
            encoded += kBase64Alphabet[(triple >> 12) & 63];
            encoded += i + 1 < bytes.size() ? kBase64Alphabet[(triple >> 6) & 63] : '=';
            encoded += i + 2 < bytes.size() ? kBase64Alphabet[triple & 63] : '=';
        }
        // Empty data writes no base64 lines, only the opening and closing tags.
        for (size_t pos = 0; pos < encoded.size(); pos += lineLength)
            line(indent, std::string_view(encoded).substr(pos, lineLength));
        line(indent, "</data>");
    }

    // Mini-XML drops a raw U+FEFF anywhere in the text as if it were a byte-order mark, so
    // that one character goes out as a reference.
    static std::string escaped(std::string_view text) {
        // Only '&', '<' and '>' are escaped; quotes and apostrophes stay raw.
        std::string result;
        result.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            switch (text[i]) {
            case '&': result += "&amp;"; break;
            case '<': result += "&lt;"; break;
            case '>': result += "&gt;"; break;
            default:
                if (text.substr(i, 3) == "\xEF\xBB\xBF") {
                    result += "&#xFEFF;";
                    // Together with the loop's ++i this skips all three bytes of the sequence.
                    i += 2;
                } else {
                    result += text[i];
                }
            }
        }
        return result;
    }

    static std::string realText(double r) {
        if (std::isnan(r)) return "nan";
        // Spelled so that parseReal reads them back: "+infinity" loses its '+' there and
        // from_chars takes "infinity".
        if (std::isinf(r)) return r > 0 ? "+infinity" : "-infinity";
        char buffer[32];
        // Without a format, to_chars gives the shortest text that parses back to the same double,
        // e.g. 0.1 gives "0.1" and 100.0 gives "100"; 32 bytes hold any double.
        auto result = std::to_chars(buffer, buffer + sizeof buffer, r);
        return std::string(buffer, result.ptr);
    }

    // Whole seconds, as the platform writes dates.
    static std::string dateText(PlistDate date) {
        // Flooring moves a fraction toward the past: -0.5 becomes -1 and is written as
        // 2000-12-31T23:59:59Z.
        const double seconds = std::floor(date.secondsSinceReferenceDate);
        // Years 1 to 9999 in seconds from the reference date.
        if (!(seconds >= -63113904000.0 && seconds < 252423993600.0))
            throwUnwritable("date " + std::to_string(date.secondsSinceReferenceDate) +
                            " lies outside the years 1 to 9999");
        // Seconds from 1970-01-01, the epoch civilFromDays counts from.
        const int64_t total = int64_t(seconds) + kReferenceDateDays * kSecondsPerDay;
        int64_t days = total / kSecondsPerDay;
        int64_t rest = total % kSecondsPerDay;
        // Division truncates toward zero, so before 1970 the remainder is negative and a day is
        // borrowed: total -1 gives days 0 and rest -1, corrected to day -1 at 86399 seconds,
        // 1969-12-31T23:59:59Z.
        if (rest < 0) {
            rest += kSecondsPerDay;
            --days;
        }
        const Civil civil = civilFromDays(days);
        char buffer[40];
        // %04lld keeps years below 1000 four digits wide, as parseDate requires; year 1 is written
        // 0001.
        std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02d:%02d:%02dZ", (long long)civil.year, civil.month,
                      civil.day, int(rest / 3600), int(rest / 60 % 60), int(rest % 60));
        return buffer;
    }
};

// ---- reader --------------------------------------------------------------------------------

struct TreeDeleter {
    // mxmlDelete frees a node together with its children, so owning the document node frees the
    // whole parse.
    void operator()(mxml_node_t* node) const { mxmlDelete(node); }
};
using Tree = std::unique_ptr<mxml_node_t, TreeDeleter>;

// Mini-XML reports problems through a per-thread callback; the first message of a parse is
// kept here for the error description.
thread_local std::string* gMxmlMessage = nullptr;

void collectMxmlError(const char* message) {
    // Later messages from the same parse are dropped; outside parseXMLPropertyList's load the
    // pointer is null and messages are ignored.
    if (gMxmlMessage && gMxmlMessage->empty()) *gMxmlMessage = message ? message : "unknown XML error";
}

bool startsWith(const char* s, std::string_view prefix) {
    // substr clamps, so a string shorter than the prefix simply compares unequal.
    return std::string_view(s).substr(0, prefix.size()) == prefix;
}

const char* elementName(mxml_node_t* node) {
    const char* name = mxmlGetElement(node);
    // Non-element nodes have no name; the empty string lets callers compare without null checks.
    return name ? name : "";
}

bool isElement(mxml_node_t* node) { return mxmlGetType(node) == MXML_ELEMENT; }
bool isCData(mxml_node_t* node) { return isElement(node) && startsWith(elementName(node), "![CDATA["); }
// Mini-XML keeps a CDATA section as an element named "![CDATA[" followed by its text.
std::string_view cdataText(mxml_node_t* node) {
    const std::string_view name = elementName(node);
    // "![CDATA[" is eight characters, so the section's text starts at offset 8; a name of exactly
    // that length gives empty text.
    return name.size() > 8 ? name.substr(8) : std::string_view();
}
// Comments and processing instructions carry no property-list content.
bool isIgnorableMarkup(mxml_node_t* node) {
    // A name starting "!--" is a comment, one starting '?' a processing instruction.
    return isElement(node) && (startsWith(elementName(node), "!--") || startsWith(elementName(node), "?"));
}

std::string_view opaqueText(mxml_node_t* node) {
    const char* text = mxmlGetOpaque(node);
    return text ? text : "";
}

// Only whitespace-only text counts as blank; any other character makes it content for the callers'
// checks.
bool isBlankText(mxml_node_t* node) { return mxmlGetType(node) == MXML_OPAQUE && trimmed(opaqueText(node)).empty(); }

std::string describe(mxml_node_t* node) {
    // Builds the "found ..." part of error messages; CDATA text is quoted as is, plain text
    // trimmed first.
    if (isCData(node)) return "text " + quoteForMessage(cdataText(node));
    if (isElement(node)) {
        // Appended piecewise: "<" + std::string(...) trips a false -Wrestrict in g++ 12.
        std::string tag = "<";
        tag += elementName(node);
        tag += '>';
        return tag;
    }
    if (mxmlGetType(node) == MXML_OPAQUE) return "text " + quoteForMessage(trimmed(opaqueText(node)));
    return "unreadable content";
}

// The next child at or after `node` that carries content: blank text between elements,
// comments and processing instructions are skipped.
mxml_node_t* significant(mxml_node_t* node) {
    while (node && (isBlankText(node) || isIgnorableMarkup(node))) node = mxmlGetNextSibling(node);
    // Non-blank text stops the scan, so "<array>x</array>" fails in expectElement with text "x".
    return node;
}

mxml_node_t* firstSignificantChild(mxml_node_t* parent) { return significant(mxmlGetFirstChild(parent)); }
mxml_node_t* nextSignificant(mxml_node_t* node) { return significant(mxmlGetNextSibling(node)); }

// Character data of a text element (<string>, <key>, <integer>...), kept exactly.
std::string textContent(mxml_node_t* element) {
    std::string text;
    for (mxml_node_t* child = mxmlGetFirstChild(element); child; child = mxmlGetNextSibling(child)) {
        // Pieces are joined untrimmed, so "<string> a </string>" keeps both spaces; comments
        // inside are dropped.
        if (mxmlGetType(child) == MXML_OPAQUE) text += opaqueText(child);
        else if (isCData(child)) text += cdataText(child);
        else if (!isIgnorableMarkup(child))
            throwCorrupt("expected text in <" + std::string(elementName(element)) + ">, found " + describe(child));
    }
    return text;
}

PlistValue parseInteger(std::string_view text) {
    // Signs and the hex prefix are taken from the trimmed text: " -0x10 " reads as -16 and "+7" as
    // 7. Messages quote the untrimmed text.
    std::string_view digits = trimmed(text);
    const std::string found = quoteForMessage(text);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    int base = 10;
    // Requiring more than two characters leaves "0x" in base 10, where from_chars stops after "0"
    // and the end check rejects it.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    uint64_t magnitude = 0;
    // from_chars takes no sign for an unsigned type, so a second sign, as in "--5", is
    // invalid_argument.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (digits.empty() || ec == std::errc::invalid_argument || end != digits.data() + digits.size())
        throwCorrupt("expected a whole number in <integer>, found " + found);
    // Negative numbers down to -2^63, positive ones up to 2^64 - 1 (held unsigned).
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : UINT64_MAX;
    // "-9223372036854775808" passes and "-9223372036854775809" fails; on the positive side only
    // from_chars' own range error applies.
    if (ec == std::errc::result_out_of_range || magnitude > limit)
        throwCorrupt("expected a 64-bit integer in <integer>, found " + found + ", which is out of range");
    // 0 - magnitude wraps in unsigned arithmetic, so a magnitude of 2^63 converts to INT64_MIN,
    // and "-0" gives 0.
    if (negative) return PlistValue(int64_t(0 - magnitude));
    return PlistValue(static_cast<unsigned long long>(magnitude));
}

double parseReal(std::string_view text) {
    std::string_view number = trimmed(text);
    const std::string found = quoteForMessage(text);
    // from_chars takes "-" but not "+"; it knows "inf", "infinity" and "nan" in any case.
    if (number.size() > 1 && number.front() == '+' && number[1] != '-') number.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || ec == std::errc::invalid_argument || end != number.data() + number.size())
        throwCorrupt("expected a number in <real>, found " + found);
    // "1e400" is refused rather than read as infinity.
    if (ec == std::errc::result_out_of_range)
        throwCorrupt("expected a number in <real>, found " + found + ", which is out of range");
    return value;
}

PlistData parseBase64(std::string_view text) {
    PlistData bytes;
    bytes.reserve(text.size() / 4 * 3);
    uint32_t accumulator = 0;
    int bits = 0;
    int padding = 0;
    size_t symbols = 0;
    for (char c : text) {
        // Whitespace anywhere, including the writer's line breaks and tabs, is skipped.
        if (isXMLSpace(c)) continue;
        if (c == '=') {
            ++padding;
            ++symbols;
            continue;
        }
        // NUL is excluded first because strchr would match the alphabet's own terminator.
        const char* at = c ? std::strchr(kBase64Alphabet, c) : nullptr;
        if (!at || padding > 0)
            throwCorrupt("expected base64 text in <data>, found " + quoteForMessage(std::string_view(&c, 1)) +
                         (padding > 0 ? " after the padding" : ""));
        // Unsigned shifting drops old high bits; only the low `bits` + 6 matter.
        accumulator = (accumulator << 6) | uint32_t(at - kBase64Alphabet);
        bits += 6;
        ++symbols;
        if (bits >= 8) {
            bits -= 8;
            // When 8 bits are available the top 8 form a byte; bits left after the last symbol are
            // discarded. "TQ": 19 then 16 give 1232 with 12 bits, and 1232 >> 4 = 77 (0x4D).
            bytes.push_back(uint8_t(accumulator >> bits));
        }
    }
    // Padding is optional, but a lone trailing symbol or stray '=' cannot come from base64.
    const size_t dataSymbols = symbols - size_t(padding);
    // "TQ" and "TQ==" both give one byte; "TQ=" fails (padding without a multiple of four), as do
    // "T" (a lone symbol) and "TQ===".
    if (dataSymbols % 4 == 1 || padding > 2 || (padding > 0 && symbols % 4 != 0))
        throwCorrupt("expected base64 text in <data>, found " + std::to_string(dataSymbols) + " symbols and " +
                     std::to_string(padding) + " padding characters");
    return bytes;
}

// "YYYY-MM-DDTHH:MM:SSZ", with optional fractional seconds.
PlistDate parseDate(std::string_view text) {
    // Fields sit at fixed offsets in the trimmed text; no time zone but 'Z' is taken.
    const std::string_view s = trimmed(text);
    auto fail = [&]() {
        throwCorrupt("expected a date like 2001-01-01T00:00:00Z in <date>, found " + quoteForMessage(text));
    };
    // Reads exactly `count` digits; text too short or a non-digit fails.
    auto number = [&](size_t pos, size_t count) -> unsigned {
        if (pos + count > s.size()) fail();
        unsigned value = 0;
        for (size_t i = pos; i < pos + count; ++i) {
            if (s[i] < '0' || s[i] > '9') fail();
            value = value * 10 + unsigned(s[i] - '0');
        }
        return value;
    };
    auto expect = [&](size_t pos, char c) {
        if (pos >= s.size() || s[pos] != c) fail();
    };
    const unsigned year = number(0, 4);
    expect(4, '-');
    const unsigned month = number(5, 2);
    expect(7, '-');
    const unsigned day = number(8, 2);
    expect(10, 'T');
    const unsigned hour = number(11, 2);
    expect(13, ':');
    const unsigned minute = number(14, 2);
    expect(16, ':');
    const unsigned second = number(17, 2);
    double fraction = 0;
    size_t pos = 19;
    // Digits after '.' add with shrinking weights: ".25" gives 0.2 + 0.05. A dot without digits is
    // accepted.
    if (pos < s.size() && s[pos] == '.') {
        double scale = 0.1;
        for (++pos; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, scale /= 10)
            fraction += (s[pos] - '0') * scale;
    }
    expect(pos, 'Z');
    // Nothing may follow 'Z', and fields are range-checked, so a 60th second or 2001-02-29 fails.
    if (pos + 1 != s.size() || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        fail();
    // "2001-01-02T00:00:01Z" gives days 11324 - 11323 = 1 and 86401 seconds.
    const int64_t days = daysFromCivil(year, month, day) - kReferenceDateDays;
    const int64_t seconds = days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    // The fraction is added after the whole seconds: "2000-12-31T23:59:59.5Z" gives -1 + 0.5 =
    // -0.5.
    return PlistDate{double(seconds) + fraction};
}

class XMLReader {
public:
    // Dispatches on the element name; `depth` grows only for containers. Attributes are not
    // examined.
    PlistValue value(mxml_node_t* element, int depth) {
        const std::string name = elementName(element);
        if (name == "dict") return dictionary(element, depth + 1);
        if (name == "array") return array(element, depth + 1);
        if (name == "string") return PlistValue(textContent(element));
        if (name == "integer") return PlistValue(parseInteger(textContent(element)));
        if (name == "real") return PlistValue(parseReal(textContent(element)));
        if (name == "true" || name == "false") {
            // Only blank text, comments and processing instructions may sit inside `<true/>` or
            // `<false/>`.
            if (mxml_node_t* content = firstSignificantChild(element))
                throwCorrupt("expected <" + name + "/> to be empty, found " + describe(content));
            return PlistValue(name == "true");
        }
        if (name == "data") return PlistValue(parseBase64(textContent(element)));
        if (name == "date") return PlistValue(parseDate(textContent(element)));
        // Also reached for `<key>` outside a dictionary and for a nested `<plist>`.
        throwCorrupt("expected a property-list value element, found " + describe(element));
    }

private:
    static mxml_node_t* expectElement(mxml_node_t* node, const std::string& context) {
        // Text and CDATA are refused here; comments never arrive, as significant() skips them.
        if (!isElement(node) || isCData(node))
            throwCorrupt("expected an element in " + context + ", found " + describe(node));
        return node;
    }

    PlistValue dictionary(mxml_node_t* element, int depth) {
        checkNestingDepth(depth, false);
        PlistDictionary dict;
        for (mxml_node_t* node = firstSignificantChild(element); node; node = nextSignificant(node)) {
            expectElement(node, "<dict>");
            // Children must alternate key and value: "<dict><key>a</key></dict>" fails with "found
            // the end of <dict>".
            if (std::string_view(elementName(node)) != "key")
                throwCorrupt("expected <key> in <dict>, found " + describe(node));
            // The key is kept exactly, untrimmed, like `<string>` content.
            std::string key = textContent(node);
            node = nextSignificant(node);
            if (!node) throwCorrupt("expected a value for key " + quoteForMessage(key) + ", found the end of <dict>");
            expectElement(node, "<dict>");
            if (std::string_view(elementName(node)) == "key")
                throwCorrupt("expected a value for key " + quoteForMessage(key) + ", found <key>");
            // The same depth is passed on, as this dictionary already counted its own level.
            dict.set(key, value(node, depth));
        }
        return PlistValue(std::move(dict));
    }

    PlistValue array(mxml_node_t* element, int depth) {
        checkNestingDepth(depth, false);
        PlistArray items;
        for (mxml_node_t* node = firstSignificantChild(element); node; node = nextSignificant(node))
            items.push_back(value(expectElement(node, "<array>"), depth));
        return PlistValue(std::move(items));
    }
};

// Elements a document may have as its root in place of `<plist>`, matching the names value()
// accepts.
const char* const kValueElements[] = {"dict", "array", "string", "integer", "real", "true", "false", "data", "date"};

bool isValueElement(std::string_view name) {
    for (const char* known : kValueElements)
        if (name == known) return true;
    return false;
}

}  // namespace

PlistValue parseXMLPropertyList(const std::string& bytes) {
    std::string_view text = bytes;
    // A UTF-8 byte-order mark and leading whitespace are skipped before the format checks.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty() && isXMLSpace(text.front())) text.remove_prefix(1);
    if (text.empty()) throwCorrupt("expected a property list, found no content");
    if (text.front() != '<')
        throwCorrupt("expected an XML or binary property list, found " + quoteForMessage(text.substr(0, 16)));
    // The offset is counted in the original bytes; the skipped prefix holds no NUL, so find()
    // meets the same byte.
    if (text.find('\0') != std::string_view::npos)
        throwCorrupt("expected XML text, found a NUL byte at offset " + std::to_string(bytes.find('\0')));
    if (!isValidUTF8(text)) throwCorrupt("expected UTF-8 XML text, found bytes that are not UTF-8");
    // Mini-XML quietly accepts a document cut off inside its last tag ("...</plist").
    const std::string_view body = trimmed(text);
    // `body` is not empty because `text` starts with '<'; "...</plist" fails here.
    if (body.back() != '>')
        throwCorrupt("expected the document to end with a closing tag, found it ending in " +
                     quoteForMessage(body.substr(body.size() - std::min<size_t>(body.size(), 16))));

    std::string message;
    // The callback is set only around the load and collects into this local string.
    gMxmlMessage = &message;
    mxmlSetErrorCallback(collectMxmlError);
    // Loading below a document node of our own keeps every parsed node owned by it: Mini-XML
    // leaves top-level siblings, and nodes of some failed parses, unowned otherwise.
    Tree document(mxmlNewElement(MXML_NO_PARENT, "document"));
    // MXML_OPAQUE_CALLBACK keeps text as opaque strings with their whitespace, which textContent
    // relies on; the copy supplies a NUL-terminated string.
    mxml_node_t* loaded = mxmlLoadString(document.get(), std::string(text).c_str(), MXML_OPAQUE_CALLBACK);
    gMxmlMessage = nullptr;
    mxmlSetErrorCallback(nullptr);  // back to Mini-XML's default for other users on this thread
    // Any reported message fails the read, even when a tree came back.
    if (!loaded || !message.empty())
        throwCorrupt("expected well-formed XML, found " + (message.empty() ? std::string("unreadable XML") : message));

    // Mini-XML may hang what follows a processing instruction (the XML declaration) below it,
    // so those are searched too, without recursion as they may nest deeply.
    mxml_node_t* root = nullptr;
    // A stack of sibling chains still to visit: the document's children, then the children of each
    // processing instruction met.
    std::vector<mxml_node_t*> pending{mxmlGetFirstChild(document.get())};
    while (!pending.empty()) {
        mxml_node_t* node = pending.back();
        pending.pop_back();
        for (; node; node = mxmlGetNextSibling(node)) {
            if (isBlankText(node)) continue;
            if (isElement(node) && startsWith(elementName(node), "?")) {
                if (mxml_node_t* inside = mxmlGetFirstChild(node)) pending.push_back(inside);
                continue;
            }
            // The DOCTYPE and comments are skipped like the XML declaration.
            if (isIgnorableMarkup(node) || (isElement(node) && startsWith(elementName(node), "!DOCTYPE"))) continue;
            // A second content node, element or non-blank text, fails.
            if (root)
                throwCorrupt("expected one root element, found " + describe(root) + " followed by " + describe(node));
            root = node;
        }
    }
    if (!root) throwCorrupt("expected a <plist> element, found none");
    if (!isElement(root) || isCData(root)) throwCorrupt("expected a <plist> element, found " + describe(root));

    XMLReader reader;
    const std::string_view rootName = elementName(root);
    // The platform also takes a bare value as the whole document.
    if (isValueElement(rootName)) return reader.value(root, 0);
    // The `version` attribute of `<plist>` is not checked.
    if (rootName != "plist") throwCorrupt("expected a <plist> element, found " + describe(root));
    mxml_node_t* content = firstSignificantChild(root);
    if (!content) throwCorrupt("expected a value in <plist>, found an empty <plist>");
    if (!isElement(content) || isCData(content))
        throwCorrupt("expected a value element in <plist>, found " + describe(content));
    PlistValue result = reader.value(content, 0);
    // Anything besides blank text, comments and processing instructions after the single value
    // fails.
    if (mxml_node_t* extra = nextSignificant(content))
        throwCorrupt("expected the end of <plist> after its value, found " + describe(extra));
    return result;
}

std::string writeXMLPropertyList(const PlistValue& value) {
    // Header, value at indent 0, footer.
    XMLWriter writer;
    writer.out = kXMLHeader;
    writer.value(value, 0);
    writer.out += kXMLFooter;
    return std::move(writer.out);
}
