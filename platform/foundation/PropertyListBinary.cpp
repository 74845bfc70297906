// Binary property lists ("bplist00") through libplist, converted to and from PlistValue with
// the dictionary order kept.

#include <plist/plist.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "foundation/PropertyListCodec.h"
#include "foundation/PropertyListSerialization.h"

namespace {

constexpr char kMagic[] = "bplist00";
constexpr size_t kMagicLength = 8;
constexpr size_t kTrailerLength = 32;

struct NodeDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

struct MallocDeleter {
    void operator()(void* p) const { std::free(p); }
};

PlistValue fromNode(plist_t node, int depth) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return PlistValue(b != 0);
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            return PlistValue(int64_t(u));
        }
        case PLIST_REAL: {
            double r = 0;
            plist_get_real_val(node, &r);
            return PlistValue(r);
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return PlistValue(text ? std::string(text, length) : std::string());
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const auto* bytes = reinterpret_cast<const uint8_t*>(plist_get_data_ptr(node, &length));
            return PlistValue(bytes ? PlistData(bytes, bytes + length) : PlistData());
        }
        case PLIST_DATE: {
            // libplist hands dates out as whole seconds truncated toward zero plus the size of
            // the fraction in microseconds, so the fraction takes the sign of the seconds (a date
            // less than a second before the reference date reads as after it).
            int32_t seconds = 0, microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            const double fraction = double(microseconds) / 1e6;
            return PlistValue(PlistDate{seconds < 0 ? double(seconds) - fraction : double(seconds) + fraction});
        }
        case PLIST_ARRAY: {
            checkNestingDepth(depth + 1, false);
            PlistArray items;
            const uint32_t count = plist_array_get_size(node);
            items.reserve(count);
            for (uint32_t i = 0; i < count; ++i) {
                plist_t item = plist_array_get_item(node, i);
                if (!item) throwCorrupt("expected " + std::to_string(count) + " array items, found fewer");
                items.push_back(fromNode(item, depth + 1));
            }
            return PlistValue(std::move(items));
        }
        case PLIST_DICT: {
            checkNestingDepth(depth + 1, false);
            PlistDictionary dict;
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            std::unique_ptr<void, MallocDeleter> iteratorOwner(iterator);
            while (true) {
                char* rawKey = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iterator, &rawKey, &item);
                std::unique_ptr<char, MallocDeleter> key(rawKey);
                if (!item) break;
                if (!key) throwCorrupt("expected a string key in a dictionary, found none");
                dict.set(key.get(), fromNode(item, depth + 1));
            }
            return PlistValue(std::move(dict));
        }
        case PLIST_UID:
            throwCorrupt("expected a property-list value, found a keyed-archive UID");
        default:
            throwCorrupt("expected a property-list value, found an object of unknown type");
    }
}

Node toNode(const PlistValue& value, int depth) {
    switch (value.kind()) {
        case PlistValue::Kind::boolean: return Node(plist_new_bool(*value.asBool() ? 1 : 0));
        case PlistValue::Kind::integer: return Node(plist_new_uint(uint64_t(*value.asInteger())));
        case PlistValue::Kind::real: return Node(plist_new_real(*value.asReal()));
        case PlistValue::Kind::string:
            checkWritableString(*value.asString(), "string");
            return Node(plist_new_string(value.asString()->c_str()));
        case PlistValue::Kind::data: {
            const PlistData& bytes = *value.asData();
            return Node(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        case PlistValue::Kind::date: {
            const double seconds = std::floor(value.asDate()->secondsSinceReferenceDate);
            if (!(seconds >= double(INT32_MIN) && seconds <= double(INT32_MAX)))
                throwUnwritable("date " + std::to_string(value.asDate()->secondsSinceReferenceDate) +
                                " lies outside what a binary property list can hold here");
            int32_t whole = int32_t(seconds);
            int32_t micro = int32_t(std::lround((value.asDate()->secondsSinceReferenceDate - seconds) * 1e6));
            if (micro >= 1000000 && whole < INT32_MAX) {
                micro -= 1000000;
                ++whole;
            }
            return Node(plist_new_date(whole, std::min(micro, 999999)));
        }
        case PlistValue::Kind::array: {
            checkNestingDepth(depth + 1, true);
            Node array(plist_new_array());
            for (const auto& item : *value.asArray()) plist_array_append_item(array.get(), toNode(item, depth + 1).release());
            return array;
        }
        case PlistValue::Kind::dictionary: {
            checkNestingDepth(depth + 1, true);
            Node dict(plist_new_dict());
            for (const auto& [key, item] : *value.asDictionary()) {
                checkWritableString(key, "key");
                plist_dict_set_item(dict.get(), key.c_str(), toNode(item, depth + 1).release());
            }
            return dict;
        }
    }
    throwUnwritable("unknown value kind");
}

}  // namespace

bool looksLikeBinaryPropertyList(const std::string& bytes) { return bytes.compare(0, 6, kMagic, 6) == 0; }

PlistValue parseBinaryPropertyList(const std::string& bytes) {
    if (bytes.compare(0, kMagicLength, kMagic) != 0)
        throwCorrupt("expected a binary property list of version 00, found header " +
                     quoteForMessage(bytes.substr(0, kMagicLength)));
    if (bytes.size() < kMagicLength + kTrailerLength + 1)
        throwCorrupt("expected a binary property list of at least " + std::to_string(kMagicLength + kTrailerLength + 1) +
                     " bytes, found " + std::to_string(bytes.size()) + " bytes");
    if (bytes.size() > UINT32_MAX) throwCorrupt("expected a binary property list under 4 GB, found a larger one");
    plist_t raw = nullptr;
    plist_from_bin(bytes.data(), uint32_t(bytes.size()), &raw);
    Node root(raw);
    if (!root) throwCorrupt("expected a well-formed binary property list, found damaged or truncated tables");
    return fromNode(root.get(), 0);
}

std::string writeBinaryPropertyList(const PlistValue& value) {
    Node root = toNode(value, 0);
    char* raw = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &raw, &length);
    if (!raw) throwUnwritable("the binary writer produced no output");
    std::string bytes(raw, length);
    plist_to_bin_free(raw);
    return bytes;
}
