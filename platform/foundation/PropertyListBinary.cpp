// Binary property lists ("bplist00"): read here, written through libplist; dictionary order
// is kept both ways.

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/PropertyListCodec.h"
#include "foundation/PropertyListSerialization.h"

namespace {

constexpr char kMagic[] = "bplist00";
constexpr size_t kMagicLength = 8;
// The trailer is the last 32 bytes. read() takes the offset and reference sizes from its bytes 6
// and 7, then three big-endian 64-bit fields: object count, top object index and offset-table
// position.
constexpr size_t kTrailerLength = 32;

// Lets libplist nodes be held by unique_ptr, so plist_free releases a partly built tree when
// toNode throws midway.
struct NodeDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// Reads the object table itself rather than through libplist: libplist 2.2 asserts on
// dictionaries whose keys are not strings, recurses without limit and hands dates out only to
// the microsecond. Every offset, length and reference is checked before it is used.
class BinaryReader {
public:
    // Keeps a pointer into `bytes` rather than a copy, so the string must outlive the reader.
    // parseBinaryPropertyList has already made sure it holds the header, the trailer and at least
    // one more byte.
    explicit BinaryReader(const std::string& bytes)
        : data_(reinterpret_cast<const uint8_t*>(bytes.data())), size_(bytes.size()) {}

    PlistValue read() {
        const uint8_t* trailer = data_ + size_ - kTrailerLength;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        objectCount_ = bigEndian(trailer + 8, 8);
        const uint64_t top = bigEndian(trailer + 16, 8);
        tableOffset_ = bigEndian(trailer + 24, 8);
        // Sizes outside 1..8 would make bigEndian fold nothing at all or more bytes than a uint64
        // holds.
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            throwCorrupt("expected offset and reference sizes of 1 to 8 bytes, found " + std::to_string(offsetSize_) +
                         " and " + std::to_string(refSize_));
        const uint64_t tableEnd = size_ - kTrailerLength;
        // The table must start after the header plus at least one object byte and must end before
        // the trailer. Dividing instead of multiplying objectCount_ by offsetSize_ keeps the test
        // from overflowing. For example, 24 bytes between table and trailer with 2-byte offsets
        // allow at most 12 objects.
        if (objectCount_ == 0 || top >= objectCount_ || tableOffset_ < kMagicLength + 1 || tableOffset_ > tableEnd ||
            objectCount_ > (tableEnd - tableOffset_) / offsetSize_)
            throwCorrupt("expected an offset table within the file, found " + std::to_string(objectCount_) +
                         " objects at offset " + std::to_string(tableOffset_) + " with top object " +
                         std::to_string(top));
        // Shared objects may be referenced many times; this bounds what a small file can expand to.
        budget_ = 16 * uint64_t(size_) + 1024;
        // Only containers on the current descent are marked, so a shared object may appear in many
        // places but an object inside itself is caught.
        onPath_.assign(objectCount_, false);
        // object() spends one unit of budget_ per visit. A 100-byte file allows 16 * 100 + 1024 =
        // 2624 visits, whatever sharing its references use.
        return object(top, 0);
    }

private:
    // Folds `count` bytes, most significant first. With more than 8 bytes the top ones would shift
    // out, so callers keep count at 8 or below.
    static uint64_t bigEndian(const uint8_t* p, size_t count) {
        uint64_t value = 0;
        for (size_t i = 0; i < count; ++i) value = (value << 8) | p[i];
        return value;
    }

    // Objects lie between the header and the offset table.
    const uint8_t* bytesAt(uint64_t position, uint64_t count, const char* what) const {
        // position is compared to tableOffset_ before the subtraction, so the subtraction cannot
        // wrap. An offset that points into the header, the offset table or the trailer fails here.
        if (position < kMagicLength || position > tableOffset_ || count > tableOffset_ - position)
            throwCorrupt(std::string("expected ") + what + " within the object area, found it running past offset " +
                         std::to_string(tableOffset_));
        return data_ + position;
    }

    // Callers pass only indexes below objectCount_, which read() and reference() check and which
    // read() proved lie inside the table. The offset that is returned is checked only when bytesAt
    // is called on it.
    uint64_t objectOffset(uint64_t index) const {
        return bigEndian(data_ + tableOffset_ + index * offsetSize_, offsetSize_);
    }

    // Reads one refSize_-byte object index and rejects any index that names no entry of the offset
    // table.
    uint64_t reference(uint64_t position) const {
        const uint64_t index = bigEndian(bytesAt(position, refSize_, "an object reference"), refSize_);
        if (index >= objectCount_)
            throwCorrupt("expected an object reference below " + std::to_string(objectCount_) + ", found " +
                         std::to_string(index));
        return index;
    }

    // The count in a marker's low nibble, or in the integer object after it when that is 0xF.
    uint64_t count(uint8_t marker, uint64_t& position) const {
        const uint64_t nibble = marker & 0x0F;
        // Nibbles 0 to 14 are the count itself and leave position unchanged.
        if (nibble != 0x0F) return nibble;
        const uint8_t intMarker = *bytesAt(position, 1, "a length");
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3)
            throwCorrupt("expected an integer length after marker " + hex(marker) + ", found marker " + hex(intMarker));
        // Integer markers 0x10 to 0x13 give widths of 1, 2, 4 or 8 bytes. For example, marker 0x5F
        // followed by 0x10 0x20 gives 32, and position moves two bytes so the caller finds the
        // payload right after.
        const uint64_t width = uint64_t(1) << (intMarker & 0x0F);
        const uint64_t value = bigEndian(bytesAt(position + 1, width, "a length"), width);
        position += 1 + width;
        return value;
    }

    static std::string hex(uint8_t marker) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        return std::string("0x") + kDigits[marker >> 4] + kDigits[marker & 15];
    }

    // object() passes only widths 4 and 8. The bits are copied with memcpy so they are
    // reinterpreted without breaking aliasing rules.
    static double realFrom(const uint8_t* p, uint64_t width) {
        const uint64_t bits = bigEndian(p, width);
        if (width == 4) {
            float f;
            const uint32_t narrow = uint32_t(bits);
            std::memcpy(&f, &narrow, sizeof f);
            return f;
        }
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    // Code points from fromUTF16 go up to 0x10FFFF at most, so the last branch covers everything
    // above 0xFFFF.
    static void appendUTF8(std::string& out, uint32_t code) {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }

    // UTF-16 big-endian; an unpaired surrogate becomes U+FFFD.
    static std::string fromUTF16(const uint8_t* p, uint64_t units) {
        std::string text;
        for (uint64_t i = 0; i < units; ++i) {
            uint32_t code = uint32_t(p[2 * i] << 8 | p[2 * i + 1]);
            // The i + 1 < units test keeps a high surrogate in the last unit from reading past the
            // string.
            if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units) {
                const uint32_t low = uint32_t(p[2 * i + 2] << 8 | p[2 * i + 3]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Example: 0xD83D then 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
                    // and the low unit is skipped.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
            // A lone high or low surrogate is still in this range here and is replaced.
            if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
            appendUTF8(text, code);
        }
        return text;
    }

    // A string object as text, or nullopt when the object is of another type.
    std::optional<std::string> string(uint8_t marker, uint64_t position) const {
        // object() tries this first, and container() uses it for keys, so one place decides what
        // counts as a string.
        const uint8_t type = marker & 0xF0;
        if (type != 0x50 && type != 0x60 && type != 0x70) return std::nullopt;
        const uint64_t length = count(marker, position);
        if (type == 0x60) {
            // Bounding length first keeps length * 2 from overflowing before bytesAt checks the
            // range.
            if (length > tableOffset_ / 2) throwCorrupt("expected a UTF-16 string within the file, found one too long");
            return fromUTF16(bytesAt(position, length * 2, "a UTF-16 string"), length);
        }
        const auto* p = reinterpret_cast<const char*>(bytesAt(position, length, "a string"));
        std::string text(p, length);
        // 0x50 strings must be 7-bit ASCII, and the other single-byte kind must be valid UTF-8.
        if (type == 0x50) {
            for (unsigned char c : text)
                if (c >= 0x80) throwCorrupt("expected an ASCII string, found byte " + hex(c) + " in it");
        } else if (!isValidUTF8(text)) {
            throwCorrupt("expected a UTF-8 string, found bytes that are not UTF-8");
        }
        return text;
    }

    PlistValue object(uint64_t index, int depth) {
        // The check sees the value before the decrement, so the visit that finds the budget
        // already spent fails.
        if (budget_-- == 0)
            throwCorrupt("expected a property list of reasonable size, found shared objects expanding without end");
        if (onPath_[index])
            throwCorrupt("expected a tree of objects, found object " + std::to_string(index) + " containing itself");
        uint64_t position = objectOffset(index);
        const uint8_t marker = *bytesAt(position, 1, "an object marker");
        ++position;
        // string() gives nullopt for any other marker, so strings are tried before the switch.
        if (auto text = string(marker, position)) return PlistValue(std::move(*text));
        const uint8_t info = marker & 0x0F;
        switch (marker & 0xF0) {
        case 0x00:
            // From the 0x0 row only 0x08 (false) and 0x09 (true) are accepted; the other markers
            // fall through to the error.
            if (marker == 0x08 || marker == 0x09) return PlistValue(marker == 0x09);
            break;
        case 0x10: {
            // info 0 to 4 gives widths of 1, 2, 4, 8 and 16 bytes.
            if (info > 4) break;
            const uint64_t width = uint64_t(1) << info;
            const uint8_t* p = bytesAt(position, width, "an integer");
            // Narrower values pass through uint64 into int64. A 1-, 2- or 4-byte value is
            // therefore never negative, while an 8-byte value with its top bit set is.
            if (width < 16) return PlistValue(int64_t(bigEndian(p, width)));
            // 16 bytes: the platform writes unsigned values past INT64_MAX this way.
            const uint64_t high = bigEndian(p, 8), low = bigEndian(p + 8, 8);
            // A zero high half means a non-negative value, which PlistValue flags as big unsigned
            // when low is at or above 2^63.
            if (high == 0) return PlistValue(static_cast<unsigned long long>(low));
            // An all-ones high half with the top bit of low set is a sign-extended negative int64.
            // Any other high half does not fit.
            if (high == UINT64_MAX && low > uint64_t(INT64_MAX)) return PlistValue(int64_t(low));
            throwCorrupt("expected a 64-bit integer, found a 128-bit integer out of range");
        }
        case 0x20:
            if (info != 2 && info != 3) break;
            // info 2 gives a 4-byte real and info 3 an 8-byte one.
            return PlistValue(realFrom(bytesAt(position, uint64_t(1) << info, "a real"), uint64_t(1) << info));
        case 0x30:
            if (marker != 0x33) break;
            // The date is read as an 8-byte real at full precision, unlike libplist's microsecond
            // dates.
            return PlistValue(PlistDate{realFrom(bytesAt(position, 8, "a date"), 8)});
        case 0x40: {
            const uint64_t length = count(marker, position);
            const uint8_t* p = bytesAt(position, length, "data");
            return PlistValue(PlistData(p, p + length));
        }
        case 0xA0:
        // Only containers raise the depth, so the top-level container is at depth 1.
        case 0xD0: return container(index, marker, position, depth + 1);
        default: break;
        }
        throwCorrupt("expected a property-list object, found marker " + hex(marker) + " at object " +
                     std::to_string(index));
    }

    PlistValue container(uint64_t index, uint8_t marker, uint64_t position, int depth) {
        checkNestingDepth(depth, false);
        const bool isDictionary = (marker & 0xF0) == 0xD0;
        const uint64_t entries = count(marker, position);
        const uint64_t refs = isDictionary ? 2 : 1;
        // Dividing rather than multiplying means a huge entry count cannot overflow the byte count
        // checked next.
        if (entries > tableOffset_ / refs / refSize_)
            throwCorrupt("expected " + std::to_string(entries) + " entries within the file, found it too short");
        // The result is unused. The call only checks that every reference lies in the object area
        // before any child is read.
        bytesAt(position, entries * refs * refSize_, "the references of a container");
        // The flag is set only for the time the children are read and is cleared afterwards, so
        // siblings may share an object.
        onPath_[index] = true;
        PlistValue result;
        if (isDictionary) {
            PlistDictionary dict;
            for (uint64_t i = 0; i < entries; ++i) {
                // A dictionary stores all key references first and then all value references, so
                // the value of key i is at entries + i.
                const uint64_t keyIndex = reference(position + i * refSize_);
                uint64_t keyPosition = objectOffset(keyIndex);
                const uint8_t keyMarker = *bytesAt(keyPosition, 1, "a key marker");
                // Keys go through string() directly, not object(), so they take no budget and are
                // not checked against onPath_.
                std::optional<std::string> key = string(keyMarker, keyPosition + 1);
                if (!key) throwCorrupt("expected a string key in a dictionary, found marker " + hex(keyMarker));
                // A repeated key replaces the earlier value but keeps the earlier position.
                dict.set(*key, object(reference(position + (entries + i) * refSize_), depth));
            }
            result = PlistValue(std::move(dict));
        } else {
            PlistArray items;
            for (uint64_t i = 0; i < entries; ++i) items.push_back(object(reference(position + i * refSize_), depth));
            result = PlistValue(std::move(items));
        }
        onPath_[index] = false;
        return result;
    }

    // Not owned; it points into the string given to the constructor.
    const uint8_t* data_;
    size_t size_;
    unsigned offsetSize_ = 0, refSize_ = 0;
    uint64_t objectCount_ = 0, tableOffset_ = 0, budget_ = 0;
    // Holds one flag per object index, true while that container's children are being read.
    std::vector<bool> onPath_;
};

// Each child node is built completely before release() hands it to its container, so an exception
// frees everything made up to that point.
Node toNode(const PlistValue& value, int depth) {
    switch (value.kind()) {
    case PlistValue::Kind::boolean: return Node(plist_new_bool(*value.asBool() ? 1 : 0));
    case PlistValue::Kind::integer:
        // libplist writes every integer in at most 8 bytes, which reads back signed.
        if (value.isBigUnsigned())
            throwUnwritable("expected an integer below 2^63 for a binary property list, found " +
                            std::to_string(uint64_t(*value.asInteger())));
        // A non-negative int64 passes to libplist unchanged, and a negative one passes as its bit
        // pattern.
        return Node(plist_new_uint(uint64_t(*value.asInteger())));
    case PlistValue::Kind::real: return Node(plist_new_real(*value.asReal()));
    case PlistValue::Kind::string:
        // checkWritableString rejects NUL among the control characters, so c_str() carries the
        // whole text.
        checkWritableString(*value.asString(), "string");
        return Node(plist_new_string(value.asString()->c_str()));
    case PlistValue::Kind::data: {
        const PlistData& bytes = *value.asData();
        return Node(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    case PlistValue::Kind::date: {
        // libplist takes whole seconds and microseconds as int32 values. Flooring keeps the
        // microseconds non-negative for negative dates: -1.25 gives -2 and 750000.
        const double seconds = std::floor(value.asDate()->secondsSinceReferenceDate);
        if (!(seconds >= double(INT32_MIN) && seconds <= double(INT32_MAX)))
            throwUnwritable("date " + std::to_string(value.asDate()->secondsSinceReferenceDate) +
                            " lies outside what a binary property list can hold here");
        int32_t whole = int32_t(seconds);
        int32_t micro = int32_t(std::lround((value.asDate()->secondsSinceReferenceDate - seconds) * 1e6));
        // Rounding can reach a full second: 10.9999996 gives micro 1000000, which is carried into
        // whole 11 and micro 0. At INT32_MAX there is nothing to carry into, so the min below caps
        // micro at 999999.
        if (micro >= 1000000 && whole < INT32_MAX) {
            micro -= 1000000;
            ++whole;
        }
        return Node(plist_new_date(whole, std::min(micro, 999999)));
    }
    case PlistValue::Kind::array: {
        // Uses the same depth limit the reader applies, checked before any child is built.
        checkNestingDepth(depth + 1, true);
        Node array(plist_new_array());
        for (const auto& item : *value.asArray())
            plist_array_append_item(array.get(), toNode(item, depth + 1).release());
        return array;
    }
    case PlistValue::Kind::dictionary: {
        checkNestingDepth(depth + 1, true);
        Node dict(plist_new_dict());
        // Iterates in insertion order, so keys reach libplist in the dictionary's order.
        for (const auto& [key, item] : *value.asDictionary()) {
            checkWritableString(key, "key");
            plist_dict_set_item(dict.get(), key.c_str(), toNode(item, depth + 1).release());
        }
        return dict;
    }
    }
    // Reached only when kind() gives a value outside the enum's cases.
    throwUnwritable("unknown value kind");
}

}  // namespace

// Only "bplist" is matched, without the version, so input of another version reaches
// parseBinaryPropertyList and is rejected as binary rather than parsed as XML. Input shorter than
// six bytes never matches.
bool looksLikeBinaryPropertyList(const std::string& bytes) { return bytes.compare(0, 6, kMagic, 6) == 0; }

PlistValue parseBinaryPropertyList(const std::string& bytes) {
    if (bytes.compare(0, kMagicLength, kMagic) != 0)
        throwCorrupt("expected a binary property list of version 00, found header " +
                     quoteForMessage(bytes.substr(0, kMagicLength)));
    // The minimum is the header, the trailer and one object byte. read() relies on this to locate
    // the trailer.
    if (bytes.size() < kMagicLength + kTrailerLength + 1)
        throwCorrupt("expected a binary property list of at least " +
                     std::to_string(kMagicLength + kTrailerLength + 1) + " bytes, found " +
                     std::to_string(bytes.size()) + " bytes");
    return BinaryReader(bytes).read();
}

std::string writeBinaryPropertyList(const PlistValue& value) {
    // The whole tree is built, and every value checked, before libplist serializes anything.
    Node root = toNode(value, 0);
    char* raw = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &raw, &length);
    if (!raw) throwUnwritable("the binary writer produced no output");
    // Copies libplist's buffer and then releases it with libplist's matching free function.
    std::string bytes(raw, length);
    plist_to_bin_free(raw);
    return bytes;
}
