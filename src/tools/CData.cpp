/*
 * Holds a byte buffer and renders it as hex text or a short XML element. An empty object points at
 * a shared placeholder with length 0. `ownsBuffer` decides whether `data` is freed when it is
 * cleared or replaced. Each rendering is written into one static `temp` buffer shared by all
 * instances, which the next rendering frees, so a returned text stays valid only until then. A
 * live-instance count frees the shared buffers when the last object is destroyed.
 */
#include "tools/CData.h"

#include <cstdlib>
#include <cstring>

namespace SDO {

namespace {

char placeholderText[] = "(null*)";

const char* const hexDigits[256] = {
#define QBP_HEX_ROW(h) \
    h "0", h "1", h "2", h "3", h "4", h "5", h "6", h "7", h "8", h "9", h "A", h "B", h "C", h "D", h "E", h "F"
    QBP_HEX_ROW("0"), QBP_HEX_ROW("1"), QBP_HEX_ROW("2"), QBP_HEX_ROW("3"), QBP_HEX_ROW("4"), QBP_HEX_ROW("5"),
    QBP_HEX_ROW("6"), QBP_HEX_ROW("7"), QBP_HEX_ROW("8"), QBP_HEX_ROW("9"), QBP_HEX_ROW("A"), QBP_HEX_ROW("B"),
    QBP_HEX_ROW("C"), QBP_HEX_ROW("D"), QBP_HEX_ROW("E"), QBP_HEX_ROW("F"),
#undef QBP_HEX_ROW
};

const char outOfMemory[] = "(out of memory)";
const char undefinedXML[] = "<CData>\n\tundefined</CData>";

}  // namespace

char* const CData::placeholder = placeholderText;
std::atomic<int> CData::count{0};
char* CData::temp = nullptr;
int32_t* CData::wtemp = nullptr;
char* CData::err = nullptr;

// Each new object starts empty on the placeholder and adds one to the live-instance count.
CData::CData() : className("CData"), data(placeholder), length(0) { ++count; }

CData::~CData() {
    Clear();
    // `fetch_sub` returns the count before the decrement, so the shared buffers are freed only
    // when this was the last live instance.
    if (count.fetch_sub(1) - 1 <= 0) {
        std::free(temp);
        std::free(wtemp);
        std::free(err);
        temp = nullptr;
        wtemp = nullptr;
        err = nullptr;
    }
}

const char* CData::ClassName() { return className; }
int CData::ClassCount() { return count; }
unsigned CData::Length() { return length; }
bool CData::Empty() { return length == 0; }
unsigned CData::DataSize() { return Padding(static_cast<int>(length)); }
unsigned CData::ObjectSize() { return sizeof(CData); }
const char* CData::String() { return Hex5(); }

unsigned CData::StrLen(const char* text) { return text ? static_cast<unsigned>(std::strlen(text)) : 0; }

void* CData::CAlloc(unsigned count, unsigned size) {
    if (count == 0 || size == 0) return nullptr;
    return std::calloc(count, size);
}

unsigned CData::Padding(int n) {
    if (n < 1) return 0;
    // This rounds up to a multiple of 4 that is always larger than n, leaving room for a
    // terminator: n = 3 gives 4, n = 4 gives 8, and n = 5 gives 8.
    return (static_cast<unsigned>(n) + 4) & ~3u;
}

void CData::Clear() {
    if (ownsBuffer()) std::free(data);
    data = placeholder;
    length = 0;
}

void CData::adopt(char* buffer, unsigned newLength) {
    // A buffer that is null or paired with a length of 0 is freed and the object becomes empty, so
    // a non-empty object always has real data.
    if (ownsBuffer()) std::free(data);
    if (buffer && newLength > 0) {
        data = buffer;
        length = newLength;
    } else {
        std::free(buffer);
        data = placeholder;
        length = 0;
    }
}

// Freeing the previous rendering here is what limits each returned text's life to the next
// rendering call.
const char* CData::replaceTemp(char* buffer) {
    std::free(temp);
    temp = buffer;
    return temp;
}

const char* CData::hexRendering(const char* lead, bool blankBetween, const char* whenEmpty, const char* prefix) {
    // An empty object gets the fixed `whenEmpty` text instead of an allocation.
    if (length == 0 || !ownsBuffer()) return whenEmpty;
    const size_t leadLength = std::strlen(lead);
    const size_t prefixLength = std::strlen(prefix);
    const size_t perByte = prefixLength + 2 + (blankBetween ? 1 : 0);
    const size_t total = leadLength + perByte * length;
    // `CAlloc` zeroes the buffer, so the text ends at `total` with no terminator written; for
    // example, Hex5 of 3 bytes needs 5 per byte, so 15, padded to 16.
    char* buffer = static_cast<char*>(CAlloc(Padding(static_cast<int>(total)), 1));
    if (!buffer) return outOfMemory;
    char* out = buffer;
    std::memcpy(out, lead, leadLength);
    out += leadLength;
    for (uint32_t i = 0; i < length; ++i) {
        std::memcpy(out, prefix, prefixLength);
        out += prefixLength;
        std::memcpy(out, hexDigits[static_cast<unsigned char>(data[i])], 2);
        out += 2;
        if (blankBetween) *out++ = ' ';
    }
    if (blankBetween) out[-1] = '\0';  // the last blank becomes the end of the text
    return replaceTemp(buffer);
}

const char* CData::Hex2() { return hexRendering("", false, "00", ""); }
const char* CData::ColorRGB() { return hexRendering("#", false, "#000000", ""); }
const char* CData::Hex3() { return hexRendering("", true, "00", ""); }
const char* CData::Hex4() { return hexRendering("", true, "#00", "#"); }
const char* CData::Hex5() { return hexRendering("", true, "0x00", "0x"); }

const char* CData::XML(int indent) {
    if (length == 0 || !ownsBuffer()) return undefinedXML;
    if (indent < 0) indent = 0;
    const char* s = String();
    const size_t n = std::strlen(s);
    // The fixed text takes 25 + 1 + 9 = 35 characters and the indent at most 3 × indent; for
    // example, indent 1 with a 14-character hex string uses 52 characters of a 56-byte buffer.
    char* buffer = static_cast<char*>(CAlloc(Padding(static_cast<int>(3 * indent + n + 35)), 1));
    if (!buffer) return outOfMemory;
    char* out = buffer;
    auto tabs = [&] {
        for (int i = 0; i < indent; ++i) *out++ = '\t';
    };
    auto put = [&](const char* text, size_t len) {
        std::memcpy(out, text, len);
        out += len;
    };
    tabs();
    // The fixed text is written with explicit lengths, so its terminator is not copied; the zeroed
    // buffer ends the text instead.
    put("<CData encoding='HEX5'>\n\t", 25);
    tabs();
    put(s, n);
    put("\n", 1);
    tabs();
    put("</CData>\n", 9);
    // `s` may be the current `temp`: it is released only now, after the copy.
    return replaceTemp(buffer);
}

}  // namespace SDO
