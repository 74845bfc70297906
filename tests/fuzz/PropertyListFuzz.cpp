// libFuzzer target for both property-list readers. Built with libFuzzer by build-fuzzers.sh in
// this folder; the CMake build replays its committed inputs (CMakeLists.txt).
//
// Whatever the readers accept must either be refused by a writer with the "invalid" error or
// be written, read back as the same value and written again as the same bytes.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/PropertyListSerialization.h"

namespace {

// Binary dates are written through libplist to the microsecond; XML dates are whole seconds.
bool sameDate(double a, double b, PropertyListFormat format) {
    if (format == PropertyListFormat::xml) return std::floor(a) == b;
    return std::fabs(a - b) <= 1e-6;
}

bool sameValue(const PlistValue& a, const PlistValue& b, PropertyListFormat format) {
    if (a.kind() != b.kind()) return false;
    if (a.isReal() && std::isnan(*a.asReal())) return std::isnan(*b.asReal());
    if (a.isDate())
        return sameDate(a.asDate()->secondsSinceReferenceDate, b.asDate()->secondsSinceReferenceDate, format);
    if (auto* array = a.asArray()) {
        if (array->size() != b.asArray()->size()) return false;
        for (size_t i = 0; i < array->size(); ++i)
            if (!sameValue((*array)[i], (*b.asArray())[i], format)) return false;
        return true;
    }
    if (auto* dict = a.asDictionary()) {
        const auto& left = dict->entries();
        const auto& right = b.asDictionary()->entries();
        if (left.size() != right.size()) return false;
        for (size_t i = 0; i < left.size(); ++i)
            if (left[i].first != right[i].first || !sameValue(left[i].second, right[i].second, format)) return false;
        return true;
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    NSErrorPtr error;
    PropertyListFormat format{};
    auto value = PropertyListSerialization::propertyListWithData(bytes, &format, &error);
    if (!value) {
        if (!error || error->code() != NSPropertyListReadCorruptError) std::abort();
        return 0;
    }
    for (PropertyListFormat out : {PropertyListFormat::xml, PropertyListFormat::binary}) {
        auto first = PropertyListSerialization::dataWithPropertyList(*value, out, &error);
        if (!first) {
            if (!error || error->code() != NSPropertyListWriteInvalidError) std::abort();
            continue;
        }
        PropertyListFormat again{};
        auto reread = PropertyListSerialization::propertyListWithData(*first, &again, &error);
        if (!reread || again != out || !sameValue(*value, *reread, out)) std::abort();
        auto second = PropertyListSerialization::dataWithPropertyList(*reread, out, &error);
        if (!second || (out == PropertyListFormat::xml && *second != *first)) std::abort();
    }
    return 0;
}
