// The text operations of SDO::CString: search, edit, trim, split, case, numbers, wide
// units, classification, printing, and loading and saving a file's bytes.

#include "tools/CString.h"
#include "tools/CStringList.h"

#include "foundation/Print.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace SDO {

namespace {

// Only these four bytes are trimmed; other control bytes and bytes 128..255 stay.
bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A new zero-terminated copy of n bytes, for the lists that own their texts.
char* newText(const char* bytes, unsigned n) {
    // calloc's extra zero byte ends the copy; on failure null is returned, which the list's Push
    // ignores, so that piece is left out.
    char* text = static_cast<char*>(std::calloc(n + 1, 1));
    if (text) std::memcpy(text, bytes, n);
    return text;
}

}  // namespace

int CString::operator-=(const char* text) {
    Replace(text, nullptr, 0, true);
    return 0;
}

CString& CString::operator-(const char* text) {
    if (!text) return *this;
    // When this is tempstr its content is already the working copy, so copying it onto itself is
    // skipped.
    if (this != &tempstr) {
        const char* parts[] = {bytes()};
        const unsigned lengths[] = {length};
        joinIntoTemp(parts, lengths, 1);
    }
    // "banana" - "an": the first cut at 1 gives "bana", the search resumes at 1 and gives "ba".
    tempstr.Replace(text, nullptr, 0, true);
    return tempstr;
}

int CString::operator>>(int times) {
    if (hasBytes())
        for (int i = 0; i < times; ++i) stdoutPrintf("%s", data);
    return 0;
}

char CString::At(int i) {
    if (hasBytes() && i >= 0 && static_cast<uint32_t>(i) < length) return data[i];
    return 0;
}

char CString::First() { return At(0); }
char CString::Last() { return At(static_cast<int>(length) - 1); }

int CString::Find(const char* text, int start) {
    if (!hasBytes() || !text) return -1;
    if (start < 0) start = 0;
    if (static_cast<uint32_t>(start) >= length) return -1;
    const unsigned n = StrLen(text);
    if (n == 0 || n > length) return -1;
    // p stops at length - n, the last start where n bytes still fit; bytes are compared plainly,
    // so zero bytes match too.
    for (uint32_t p = static_cast<uint32_t>(start); p <= length - n; ++p)
        if (std::memcmp(data + p, text, n) == 0) return static_cast<int>(p);
    return -1;
}

bool CString::Replace(const char* search, const char* replacement, int start, bool all) {
    if (!hasBytes() || !search) return false;
    // A replacement equal to the search text is reported as false; a null replacement deletes the
    // match.
    if (replacement && std::strcmp(replacement, search) == 0) return false;
    const int p = Find(search, start);
    if (p < 0) return false;
    const unsigned searchLength = StrLen(search);
    const unsigned replacementLength = StrLen(replacement);
    // The parts point into data, which setJoined keeps until the new buffer is filled: prefix,
    // replacement, then the rest after the match.
    const char* parts[] = {data, replacement, data + p + searchLength};
    const unsigned lengths[] = {static_cast<unsigned>(p), replacementLength, length - p - searchLength};
    if (!setJoined(parts, lengths, 3)) return false;
    // Resume after the inserted text, so a replacement holding the search text ends.
    if (all) Replace(search, replacement, p + static_cast<int>(replacementLength), all);
    return true;
}

void CString::Insert(int pos, const char* text) {
    // pos must lie inside the text, so nothing can be appended at the end; "abc" with pos 1 and
    // "X" gives "aXbc".
    if (!text || pos < 0 || static_cast<uint32_t>(pos) >= length || !hasBytes()) return;
    const unsigned n = StrLen(text);
    if (n == 0) return;
    const char* parts[] = {data, text, data + pos};
    const unsigned lengths[] = {static_cast<unsigned>(pos), n, length - pos};
    setJoined(parts, lengths, 3);
}

char* CString::SubStr(int start, int count) {
    if (!hasBytes() || start < 0 || static_cast<uint32_t>(start) >= length) return nullptr;
    const int64_t available = static_cast<int64_t>(length) - start;
    // Summed in 64 bits so start + count cannot overflow; "hello" with start 3 and count 10 is
    // clipped to 2 bytes, "lo".
    const int64_t n = static_cast<int64_t>(start) + count > static_cast<int64_t>(length) ? available : count;
    if (n <= 0) return nullptr;
    char* buffer = static_cast<char*>(CAlloc(Padding(static_cast<int>(n)), 1));
    if (!buffer) return nullptr;
    std::memcpy(buffer, data + start, static_cast<size_t>(n));
    // The returned buffer is the shared temp, not the caller's to free.
    replaceTemp(buffer);
    return buffer;
}

void CString::Trim() {
    if (hasBytes()) {
        TrimLeft();
        TrimRight();
    }
}

void CString::TrimLeft() {
    if (!hasBytes()) return;
    uint32_t skip = 0;
    while (skip < length && isTrimmed(data[skip])) ++skip;
    if (skip == 0) return;
    const char* parts[] = {data + skip};
    // A text of only blanks gives length 0, which setJoined turns into an empty text.
    const unsigned lengths[] = {length - skip};
    setJoined(parts, lengths, 1);
}

void CString::TrimRight() {
    if (!hasBytes()) return;
    uint32_t keep = length;
    while (keep > 0 && isTrimmed(data[keep - 1])) --keep;
    if (keep == length) return;
    const char* parts[] = {data};
    const unsigned lengths[] = {keep};
    setJoined(parts, lengths, 1);
}

int CString::Split(const char* separator, CStringList* list, int maxCount, int start) {
    if (!separator || !list || !hasBytes()) return -1;
    // A start before the text reads from its first byte, as Find does, not before it.
    if (start < 0) start = 0;
    // A call at start 0 empties the list first; calls from a later start, the recursive ones
    // included, append.
    if (start == 0) list->Clear();
    const int p = Find(separator, start);
    const int n = p - start;
    // No further separator: the rest from start becomes the last entry.
    if (p < 0 || n < 0) {
        const int64_t rest = static_cast<int64_t>(length) - start;
        if (rest > 0) {
            list->Add(newText(data + start, static_cast<unsigned>(rest)));
            if (maxCount > 0 && list->Count() >= maxCount) return list->Count();
        }
        return list->Count();
    }
    // n = 0 means a separator sits at start, so adjacent separators yield no empty entries: "a,,b"
    // split on "," gives "a" and "b".
    if (n > 0) {
        list->Add(newText(data + start, static_cast<unsigned>(n)));
        // Once maxCount entries are in, the rest of the text is left out entirely.
        if (maxCount > 0 && list->Count() >= maxCount) return list->Count();
    }
    Split(separator, list, maxCount, p + static_cast<int>(StrLen(separator)));
    return list->Count();
}

// The case operations see bytes 128..255 as neither case, as the C locale does.

void CString::Uppercase() {
    // Changes the bytes in place; the cast keeps bytes 128..255 from reaching islower as negative
    // values.
    if (hasBytes())
        for (uint32_t i = 0; i < length; ++i)
            if (std::islower(static_cast<unsigned char>(data[i])))
                data[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(data[i])));
}

void CString::Lowercase() {
    if (hasBytes())
        for (uint32_t i = 0; i < length; ++i)
            if (std::isupper(static_cast<unsigned char>(data[i])))
                data[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(data[i])));
}

void CString::Revertcase() {
    if (!hasBytes()) return;
    for (uint32_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (std::islower(c)) data[i] = static_cast<char>(std::toupper(c));
        else if (std::isupper(c)) data[i] = static_cast<char>(std::tolower(c));
    }
}

namespace {

// atoi's value without its undefined overflow: out-of-range numbers stop at the limits.
int toInt(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    // strtol skips leading blanks and stops at the first non-digit: "12abc" gives 12,
    // "99999999999" gives INT_MAX.
    return static_cast<int>(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value);
}

}  // namespace

int CString::Integer() { return hasBytes() ? toInt(data) : 0; }
// A hexadecimal text names the 32 bits themselves: "ffffffff" is -1, as the conversion of
// strtol's result to int gives.
int CString::HexToInt() {
    return hasBytes() ? static_cast<int>(static_cast<uint32_t>(std::strtol(data, nullptr, 16))) : 0;
}

float CString::Float() { return hasBytes() ? static_cast<float>(std::atof(data)) : 0.0f; }
double CString::Double() { return hasBytes() ? std::atof(data) : 0.0; }
// Any non-empty text is true, "0" and "false" included.
bool CString::ToBool() { return hasBytes(); }

int32_t* CString::Unicode() {
    if (!hasBytes()) return nullptr;
    auto* units = static_cast<int32_t*>(CAlloc(Padding(static_cast<int>(length)), sizeof(int32_t)));
    if (!units) return nullptr;
    // Each byte is sign-extended, so bytes 128..255 become negative units: 0xC3 gives -61.
    for (uint32_t i = 0; i < length; ++i) units[i] = static_cast<signed char>(data[i]);
    std::free(wtemp);
    // The units replace the shared wtemp, freeing the previous one, and last until wtemp is
    // replaced again.
    wtemp = units;
    return wtemp;
}

void CString::Decode() {}

void CString::Encode() {
    if (!hasBytes()) return;
    const char* hex = Hex2();
    // Hex2's rendering sits in the shared temp; copyFrom copies it before anything renders again.
    copyFrom(hex, StrLen(hex));
}

bool CString::IsASCII() {
    if (!hasBytes()) return true;
    for (uint32_t i = 0; i < length && data[i] != 0; ++i)
        if (static_cast<unsigned char>(data[i]) & 0x80) return false;
    return true;
}

bool CString::IsKeyword() {
    if (!hasBytes()) return true;
    for (uint32_t i = 0; i < length; ++i) {
        const char c = data[i];
        const bool digit = c >= '0' && c <= '9';
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // A digit fails only in first place; anything neither digit nor ASCII letter fails
        // anywhere: "a1" passes, "1a" and "a_b" fail.
        if (digit ? i == 0 : !letter) return false;
    }
    return true;
}

int CString::operator<<(const char* path) {
    if (!path) return 0;
    // The old content goes first, so any failure below leaves the text empty.
    Clear();
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        stdoutPrintf("\nERROR: File '%s' could not be opened for loading.", path);
        return 0;
    }
    if (std::fseek(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        return 0;
    }
    const long end = std::ftell(file);
    std::rewind(file);
    // Beyond what a length of this class can hold counts as a failed allocation.
    char* buffer =
        end > 0 && end < INT_MAX - 8 ? static_cast<char*>(CAlloc(Padding(static_cast<int>(end)), 1)) : nullptr;
    // An empty file, or one whose size ftell cannot report, leaves the text empty and returns 0.
    if (buffer) {
        adopt(buffer, static_cast<unsigned>(end));
        // A short read keeps the full length; the bytes not read stay zero from CAlloc.
        if (std::fread(data, 1, length, file) < length) stdoutPrintf("\nERROR: While reading file.");
    }
    std::fclose(file);
    return static_cast<int>(length);
}

int CString::operator>>(const char* path) {
    if (!path) return 0;
    if (!hasBytes()) {
        stdoutPrintf("\nError: String object is empty.");
        return 0;
    }
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        stdoutPrintf("\nERROR: File '%s' could not be opened for saving.", path);
        return 0;
    }
    if (std::fwrite(data, 1, length, file) < length) stdoutPrintf("\nERROR: While writing file.");
    std::fclose(file);
    return 0;
}

}  // namespace SDO
