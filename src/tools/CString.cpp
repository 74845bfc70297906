/*
 * Implements CString's construction, assignment, comparison, appending and the operators whose
 * results live in the shared tempstr. Most changes funnel through setJoined, which measures the
 * parts, allocates one zero-filled padded buffer, copies the parts in order and only then adopts
 * it, so parts may point into the text being replaced. copyFrom is its one-part form and
 * joinIntoTemp runs it on tempstr; numbers become text with snprintf before joining.
 */
#include "tools/CString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace SDO {

// Counts live CString objects; raised in the default constructor, which the other constructors
// delegate to.
std::atomic<int> CString::count{0};
CString CString::tempstr;
// Target of out-of-range indexing; reset to 0 on each such access, so writes through it are lost
// at the next one.
char CString::nirvana = 0;

namespace {

// "%d" or "%f" text of a number.
struct NumberBuffer {
    // Large enough for any %f of a double, whose integer part runs to a little over 300 digits.
    char text[400];
    unsigned length;
};

NumberBuffer formatInt(int value) {
    NumberBuffer b{};
    int n = std::snprintf(b.text, sizeof b.text, "%d", value);
    b.length = n > 0 ? static_cast<unsigned>(n) : 0;
    return b;
}

NumberBuffer formatDouble(double value) {
    NumberBuffer b{};
    int n = std::snprintf(b.text, sizeof b.text, "%f", value);
    b.length = n > 0 && static_cast<size_t>(n) < sizeof b.text ? static_cast<unsigned>(n) : CData::StrLen(b.text);
    return b;
}

}  // namespace

CString::CString() {
    className = "CString";
    ++count;
}

CString::CString(const char* text) : CString() {
    if (text) copyFrom(text, StrLen(text));
}

CString::CString(const CString& other) : CString() { copyFrom(other.bytes(), other.hasBytes() ? other.length : 0); }

CString::~CString() {
    Clear();
    --count;
}

int CString::ClassCount() { return count; }
const char* CString::String() { return Data(); }
const char* CString::c_str() { return Data(); }

const char* CString::Data() const { return hasBytes() ? data : placeholder; }

// Padding keeps a zero byte after the text: n = 5 allocates 8 bytes. A failed allocation leaves
// the text empty.
void CString::reassign(int n) {
    Clear();
    if (n > 0) {
        char* buffer = static_cast<char*>(CAlloc(Padding(n), 1));
        if (buffer) adopt(buffer, static_cast<unsigned>(n));
    }
}

void CString::copyFrom(const char* text, unsigned n) {
    const char* parts[] = {text};
    const unsigned lengths[] = {text ? n : 0};
    // A failed join keeps the old bytes, so assignment empties the text instead.
    if (!setJoined(parts, lengths, 1)) Clear();
}

bool CString::setJoined(const char* const* parts, const unsigned* lengths, int partCount) {
    size_t total = 0;
    // Null parts count as zero length here and are skipped in the copy, so a missing text joins as
    // nothing.
    for (int i = 0; i < partCount; ++i) total += parts[i] ? lengths[i] : 0;
    if (total == 0) {
        Clear();
        return true;
    }
    // Keeps total a positive int for Padding; a refused or failed join returns false and leaves
    // the content as it was.
    if (total >= 0x7ffffff0u) return false;
    // Joining "ab" and "cde": total 5, Padding(5) = 8 bytes, the last three zero.
    char* buffer = static_cast<char*>(CAlloc(Padding(static_cast<int>(total)), 1));
    if (!buffer) return false;
    char* out = buffer;
    for (int i = 0; i < partCount; ++i) {
        if (parts[i] && lengths[i]) {
            std::memcpy(out, parts[i], lengths[i]);
            out += lengths[i];
        }
    }
    // The parts may be our own bytes: the old buffer goes only after the copy.
    adopt(buffer, static_cast<unsigned>(total));
    return true;
}

CString& CString::joinIntoTemp(const char* const* parts, const unsigned* lengths, int partCount) {
    if (!tempstr.setJoined(parts, lengths, partCount)) tempstr.Clear();
    return tempstr;
}

// assignment

int CString::operator=(CString& other) {
    if (&other == this) return 0;
    copyFrom(other.bytes(), other.hasBytes() ? other.length : 0);
    return 0;
}

int CString::operator=(char* text) {
    copyFrom(text, StrLen(text));
    return 0;
}

int CString::operator=(char const* text) {
    copyFrom(text, StrLen(text));
    // Only this overload reports the new length; the other assignments return 0.
    return static_cast<int>(length);
}

int CString::operator=(int value) {
    NumberBuffer b = formatInt(value);
    copyFrom(b.text, b.length);
    return 0;
}

int CString::operator=(double value) {
    NumberBuffer b = formatDouble(value);
    copyFrom(b.text, b.length);
    return 0;
}

char& CString::operator[](int i) {
    if (i >= 0 && static_cast<uint32_t>(i) < length && hasBytes()) return data[i];
    nirvana = 0;
    return nirvana;
}

// comparison

int CString::compare(const char* text) const { return std::strcmp(hasBytes() ? data : "", text ? text : ""); }

// strcmp stops at the first zero byte, so texts differing only after an embedded zero compare
// equal.
bool CString::operator==(const char* text) { return compare(text) == 0; }
bool CString::operator==(CString& other) { return compare(other.hasBytes() ? other.data : "") == 0; }
bool CString::operator!=(CString& other) { return !(*this == other); }
bool CString::operator!=(const char* text) { return !(*this == text); }
bool CString::operator<(CString& other) { return compare(other.bytes()) < 0; }
bool CString::operator>(CString& other) { return compare(other.bytes()) > 0; }
bool CString::operator<=(CString& other) { return compare(other.bytes()) <= 0; }
bool CString::operator>=(CString& other) { return compare(other.bytes()) >= 0; }

// in-place append and remove

int CString::operator+=(CString& other) {
    // Appending an empty text changes nothing; if the join fails the old content stays.
    if (other.hasBytes()) {
        const char* parts[] = {bytes(), other.data};
        const unsigned lengths[] = {length, other.length};
        setJoined(parts, lengths, 2);
    }
    return 0;
}

int CString::operator+=(const char* text) {
    const unsigned n = StrLen(text);
    if (n > 0) {
        const char* parts[] = {bytes(), text};
        const unsigned lengths[] = {length, n};
        setJoined(parts, lengths, 2);
    }
    return 0;
}

int CString::operator+=(char c) {
    // The char goes in as one byte, so even c = 0 lengthens the text by one.
    const char* parts[] = {bytes(), &c};
    const unsigned lengths[] = {length, 1};
    setJoined(parts, lengths, 2);
    return 0;
}

int CString::operator+=(int value) {
    NumberBuffer b = formatInt(value);
    return *this += static_cast<const char*>(b.text);
}

int CString::operator+=(double value) {
    NumberBuffer b = formatDouble(value);
    return *this += static_cast<const char*>(b.text);
}

int CString::operator-=(int n) {
    if (n < 1) return 0;
    // "hello" -= 2 keeps 3 bytes, "hel"; n at or past the length empties the text.
    if (static_cast<uint32_t>(n) < length) {
        const char* parts[] = {data};
        const unsigned lengths[] = {length - n};
        setJoined(parts, lengths, 1);
    } else {
        Clear();
    }
    return 0;
}

// shared-result operators

CString& CString::operator+(CString& other) {
    // With nothing to add the result is this text itself, not a copy in tempstr.
    if (!other.hasBytes()) return *this;
    const char* parts[] = {bytes(), other.data};
    const unsigned lengths[] = {length, other.length};
    return joinIntoTemp(parts, lengths, 2);
}

CString& CString::operator+(const char* text) {
    if (!text) return *this;
    const char* parts[] = {bytes(), text};
    const unsigned lengths[] = {length, StrLen(text)};
    return joinIntoTemp(parts, lengths, 2);
}

CString& CString::operator+(int value) {
    NumberBuffer b = formatInt(value);
    const char* parts[] = {bytes(), b.text};
    const unsigned lengths[] = {length, b.length};
    return joinIntoTemp(parts, lengths, 2);
}

CString& CString::operator+(double value) {
    NumberBuffer b = formatDouble(value);
    const char* parts[] = {bytes(), b.text};
    const unsigned lengths[] = {length, b.length};
    return joinIntoTemp(parts, lengths, 2);
}

CString& CString::operator*(int n) {
    if (n < 2) return *this;
    // Counted in 64 bits so length times n cannot wrap before the limit check.
    const uint64_t total = static_cast<uint64_t>(length) * static_cast<unsigned>(n);
    if (total >= 0x7ffffff0u) {
        tempstr.Clear();
        return tempstr;
    }
    char* buffer = total ? static_cast<char*>(CAlloc(Padding(static_cast<int>(total)), 1)) : nullptr;
    if (buffer)
        for (int i = 0; i < n; ++i) std::memcpy(buffer + static_cast<size_t>(i) * length, data, length);
    tempstr.adopt(buffer, static_cast<unsigned>(total));
    return tempstr;
}

CString& CString::operator-(int n) {
    if (n < 1) return *this;
    const char* parts[] = {bytes()};
    // "hello" - 2 gives "hel" in tempstr; n at or past the length gives an empty tempstr.
    const unsigned lengths[] = {static_cast<uint32_t>(n) < length ? length - n : 0};
    return joinIntoTemp(parts, lengths, 1);
}

const char* CString::XML(int indent) {
    // The empty case returns a constant text, not the shared temp buffer.
    if (!hasBytes()) return "<CData>\n\tundefined</CData>";
    if (indent < 0) indent = 0;
    // Three runs of indent tabs plus 27 + length + 1 + 11 bytes; indent 1 and length 2 need 44,
    // padded to 48, leaving a terminating zero.
    char* buffer = static_cast<char*>(CAlloc(Padding(static_cast<int>(3 * indent + length + 39)), 1));
    if (!buffer) return "(out of memory)";
    char* out = buffer;
    auto tabs = [&] {
        for (int i = 0; i < indent; ++i) *out++ = '\t';
    };
    auto put = [&](const char* text, size_t len) {
        std::memcpy(out, text, len);
        out += len;
    };
    tabs();
    put("<CString encoding='UTF8'>\n\t", 27);
    tabs();
    put(data, length);
    put("\n", 1);
    tabs();
    put("</CString>\n", 11);
    return replaceTemp(buffer);
}

}  // namespace SDO

char* itoa(int value, char* buffer, int size) {
    static char staticBuffer[128];
    static int staticLength = 128;
    static char blank[] = " ";
    // With a null buffer output goes to the static 128-byte one; a caller's size of 1..127 caps
    // the write there, truncating longer numbers.
    int limit = staticLength;
    if (!buffer) {
        buffer = staticBuffer;
        staticLength = 128;
        limit = staticLength;
    } else if (size > 0 && size < limit) {
        // A caller's buffer smaller than the static length must not be overrun.
        limit = size;
    }
    // On a formatting error a shared one-blank text is returned instead of the buffer.
    if (std::snprintf(buffer, static_cast<size_t>(limit), "%d", value) < 0) return blank;
    return buffer;
}
