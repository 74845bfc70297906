#pragma once
// Property-list values: the data model shared by plist files, defaults stores, bundle
// Info.plists, preset documents and audio-unit state.
//
// A value is one of: boolean, integer, real, string, data, date, array, dictionary.
// Dictionaries keep their keys in insertion order (and so in file order when read), which
// the preset documents rely on. Reading and writing files is in PropertyListSerialization.h.

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

class PlistValue;

using PlistData = std::vector<uint8_t>;
using PlistArray = std::vector<PlistValue>;

// Seconds since 2001-01-01 00:00:00 UTC, the platform's reference date.
struct PlistDate {
    double secondsSinceReferenceDate = 0;
    bool operator==(const PlistDate&) const = default;
};

// An ordered string-keyed map. Setting an existing key replaces its value in place.
class PlistDictionary {
public:
    using Entry = std::pair<std::string, PlistValue>;

    PlistDictionary() = default;
    PlistDictionary(std::initializer_list<Entry> entries);

    bool empty() const;
    std::size_t size() const;
    bool contains(const std::string& key) const { return find(key) != nullptr; }

    // Null when absent.
    const PlistValue* find(const std::string& key) const;
    PlistValue* find(const std::string& key);
    void set(const std::string& key, PlistValue value);
    bool remove(const std::string& key);
    void clear();

    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;
    const std::vector<Entry>& entries() const { return entries_; }

    bool operator==(const PlistDictionary& o) const;

private:
    std::vector<Entry> entries_;
    // Key → position in entries_, so reading a file with many keys stays linear.
    std::unordered_map<std::string, std::size_t> index_;
};

class PlistValue {
public:
    enum class Kind { boolean, integer, real, string, data, date, array, dictionary };

    PlistValue() : v_(std::string()) {}
    PlistValue(bool b) : v_(b) {}
    PlistValue(int i) : v_(int64_t(i)) {}
    PlistValue(unsigned i) : v_(int64_t(i)) {}
    PlistValue(long i) : v_(int64_t(i)) {}
    PlistValue(long long i) : v_(int64_t(i)) {}
    PlistValue(unsigned long i) : PlistValue(static_cast<unsigned long long>(i)) {}
    PlistValue(unsigned long long i) : v_(int64_t(i)), bigUnsigned_(i > uint64_t(INT64_MAX)) {}
    PlistValue(float r) : v_(double(r)) {}
    PlistValue(double r) : v_(r) {}
    PlistValue(const char* s) : v_(std::string(s)) {}
    PlistValue(std::string s) : v_(std::move(s)) {}
    PlistValue(PlistData d) : v_(std::move(d)) {}
    PlistValue(PlistDate d) : v_(d) {}
    PlistValue(PlistArray a) : v_(std::move(a)) {}
    PlistValue(PlistDictionary d) : v_(std::move(d)) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isBool() const { return kind() == Kind::boolean; }
    bool isInteger() const { return kind() == Kind::integer; }
    bool isReal() const { return kind() == Kind::real; }
    bool isNumber() const { return isInteger() || isReal(); }
    bool isString() const { return kind() == Kind::string; }
    bool isData() const { return kind() == Kind::data; }
    bool isDate() const { return kind() == Kind::date; }
    bool isArray() const { return kind() == Kind::array; }
    bool isDictionary() const { return kind() == Kind::dictionary; }

    // Typed reads; null when the value is of another kind. Numbers convert between
    // integer and real the way the platform's NSNumber does.
    const bool* asBool() const { return std::get_if<bool>(&v_); }
    const int64_t* asInteger() const { return std::get_if<int64_t>(&v_); }
    const double* asReal() const { return std::get_if<double>(&v_); }
    const std::string* asString() const { return std::get_if<std::string>(&v_); }
    const PlistData* asData() const { return std::get_if<PlistData>(&v_); }
    const PlistDate* asDate() const { return std::get_if<PlistDate>(&v_); }
    const PlistArray* asArray() const { return std::get_if<PlistArray>(&v_); }
    PlistArray* asArray() { return std::get_if<PlistArray>(&v_); }
    const PlistDictionary* asDictionary() const { return std::get_if<PlistDictionary>(&v_); }
    PlistDictionary* asDictionary() { return std::get_if<PlistDictionary>(&v_); }

    // An integer at or above 2^63 is held as unsigned, as the platform's numbers hold it;
    // asInteger() then gives its bit pattern, integerValue() saturates.
    bool isBigUnsigned() const { return bigUnsigned_; }

    // Number of any kind (booleans count as 0/1) as double / int64; nullopt otherwise.
    std::optional<double> numberValue() const;
    std::optional<int64_t> integerValue() const;
    // A non-negative integer (big unsigned ones included) as uint64; nullopt otherwise.
    std::optional<uint64_t> unsignedValue() const;

    bool operator==(const PlistValue& o) const { return v_ == o.v_ && bigUnsigned_ == o.bigUnsigned_; }

private:
    std::variant<bool, int64_t, double, std::string, PlistData, PlistDate, PlistArray, PlistDictionary> v_;
    bool bigUnsigned_ = false;
};

// ---- inline definitions ------------------------------------------------------

inline PlistDictionary::PlistDictionary(std::initializer_list<Entry> entries) {
    for (const auto& e : entries) set(e.first, e.second);
}

// Defined here, where PlistValue is complete (clang instantiates vector members eagerly).
inline bool PlistDictionary::empty() const { return entries_.empty(); }
inline std::size_t PlistDictionary::size() const { return entries_.size(); }
inline void PlistDictionary::clear() {
    entries_.clear();
    index_.clear();
}
inline std::vector<PlistDictionary::Entry>::const_iterator PlistDictionary::begin() const { return entries_.begin(); }
inline std::vector<PlistDictionary::Entry>::const_iterator PlistDictionary::end() const { return entries_.end(); }

inline const PlistValue* PlistDictionary::find(const std::string& key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

inline PlistValue* PlistDictionary::find(const std::string& key) {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

inline void PlistDictionary::set(const std::string& key, PlistValue value) {
    if (auto* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    index_.emplace(key, entries_.size());
    entries_.emplace_back(key, std::move(value));
}

inline bool PlistDictionary::remove(const std::string& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return false;
    const std::size_t position = it->second;
    index_.erase(it);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    for (auto& [k, i] : index_)
        if (i > position) --i;
    return true;
}

// Equal when both hold the same keys with equal values, in any order (as the platform's
// dictionaries compare).
inline bool PlistDictionary::operator==(const PlistDictionary& o) const {
    if (entries_.size() != o.entries_.size()) return false;
    for (const auto& e : entries_) {
        const PlistValue* other = o.find(e.first);
        if (!other || !(*other == e.second)) return false;
    }
    return true;
}

inline std::optional<double> PlistValue::numberValue() const {
    if (auto* b = asBool()) return *b ? 1.0 : 0.0;
    if (auto* i = asInteger()) return bigUnsigned_ ? double(uint64_t(*i)) : double(*i);
    if (auto* r = asReal()) return *r;
    return std::nullopt;
}

inline std::optional<int64_t> PlistValue::integerValue() const {
    if (auto* b = asBool()) return *b ? 1 : 0;
    if (auto* i = asInteger()) return bigUnsigned_ ? INT64_MAX : *i;
    if (auto* r = asReal()) {
        // Saturating, as a real that does not fit has no integer form.
        if (!(*r == *r)) return 0;
        if (*r >= 9.2233720368547758e18) return INT64_MAX;
        if (*r <= -9.2233720368547758e18) return INT64_MIN;
        return int64_t(*r);
    }
    return std::nullopt;
}

inline std::optional<uint64_t> PlistValue::unsignedValue() const {
    if (auto* i = asInteger())
        if (bigUnsigned_ || *i >= 0) return uint64_t(*i);
    return std::nullopt;
}
