/*
 * Converts a preset between its in-memory form and the property-list dictionary, and reads and
 * writes that dictionary as a file. `QuoltPreset` owns one `PresetPatch`; the patch reads its
 * top-level keys and makes a `PresetGroup` for each group entry, and each group makes a
 * `PresetParam` for each param entry. As each parameter is read, the document files it in `found_`
 * or `ignored_`. `beginRead` empties both lists at the start of each patch read, and
 * `reportFoundParameters` later empties them again and passes on the kept ones. Writing goes the
 * other way: the patch asks each group for its dictionary, and each group sorts its params before
 * asking each one for its dictionary.
 */
#include "presets/QuoltPreset.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "audiotoolbox/AUParameters.h"
#include "common/Logging.h"
#include "foundation/PropertyListSerialization.h"

namespace {

// Matched as substrings, so any key containing "group" or "param" (such as "group 3") is read as
// an entry.
constexpr std::string_view kGroupKey = "group";
constexpr std::string_view kParamKey = "param";

std::optional<uint32_t> fourCharCode(const PlistValue& v) {
    const auto n = v.integerValue();
    // Only values in 0..UINT32_MAX are taken; a negative or larger number leaves the field as it
    // was.
    if (!n || *n < 0 || *n > int64_t(UINT32_MAX)) return std::nullopt;
    return uint32_t(*n);
}

// A number of any kind as a 32-bit float; magnitudes beyond the float range become infinite
// rather than going through an undefined conversion.
std::optional<float> floatValue(const PlistValue& v) {
    const auto d = v.numberValue();
    if (!d) return std::nullopt;
    // NaN is kept as NaN, so `foundParameter` can still set it aside as not finite.
    if (std::isnan(*d)) return std::numeric_limits<float>::quiet_NaN();
    if (*d > double(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
    if (*d < -double(std::numeric_limits<float>::max())) return -std::numeric_limits<float>::infinity();
    return float(*d);
}

// Decimal signed 64-bit number: optional sign, digits only, within range.
std::optional<int64_t> strictInteger(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    // A lone sign, or empty text, reaches the `i == text.size()` test below and is refused.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    uint64_t n = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        const unsigned digit = unsigned(text[i] - '0');
        // Refuses the digit before `n * 10 + digit` could pass `limit`. The limit is one higher
        // for negative numbers, so "-9223372036854775808" is accepted and "9223372036854775808" is
        // not.
        if (n > (limit - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    // For the most negative value, `0 - n` is 2^63 in unsigned arithmetic, which converts to
    // INT64_MIN.
    return negative ? int64_t(0 - n) : int64_t(n);
}

}  // namespace

// ---- PresetParam ------------------------------------------------------------------

PlistDictionary PresetParam::toDictionary() const {
    PlistDictionary dict;
    // Written as unsigned so addresses above INT64_MAX keep their value in the file.
    dict.set("address", PlistValue(static_cast<unsigned long long>(address)));
    dict.set("identifier", identifier);
    dict.set("value", value);
    return dict;
}

void PresetParam::fromDictionary(const PlistDictionary& dict, QuoltPreset& document) {
    // Keys are handled in the dictionary's iteration order; unknown keys are skipped, and an entry
    // of the wrong type keeps the field's default.
    for (const auto& [key, entry] : dict) {
        if (key == "identifier") {
            if (auto s = entry.asString()) identifier = *s;
        } else if (key == "address") {
            // Addresses are unsigned 64-bit numbers; a negative one wraps far out of range.
            if (auto u = entry.unsignedValue()) address = *u;
            else if (auto n = entry.integerValue()) address = uint64_t(*n);
        } else if (key == "value") {
            if (auto f = floatValue(entry)) value = *f;
        }
    }
    // The group id is taken now, so a parameter read before its group's "identifier" entry is
    // recorded with the id the group had at that point (0 for a fresh group).
    const auto owner = group.lock();
    document.foundParameter(owner ? owner->id : 0, identifier, address, value);
}

// ---- PresetGroup ------------------------------------------------------------------

void PresetGroup::sortParams() {
    // Stable, so params with equal addresses keep their reading order.
    std::stable_sort(params.begin(), params.end(),
                     [](const auto& a, const auto& b) { return a->address < b->address; });
}

PlistDictionary PresetGroup::toDictionary() {
    PlistDictionary dict;
    dict.set("identifier", identifier);
    dict.set("count", int64_t(params.size()));
    // Sorted before numbering, so "param 0" is always the lowest address; the count is the same
    // before and after.
    sortParams();
    for (size_t n = 0; n < params.size(); ++n) dict.set("param " + std::to_string(n), params[n]->toDictionary());
    return dict;
}

void PresetGroup::fromDictionary(const PlistDictionary& dict, QuoltPreset& document) {
    // Reading replaces the params; `identifier` and `id` keep their old values if the dictionary
    // has no identifier.
    params.clear();
    for (const auto& [key, entry] : dict) {
        if (key == "identifier") {
            if (auto s = entry.asString()) {
                identifier = *s;
                findGroupNumber();
            }
        } else if (key.find(kParamKey) != std::string::npos) {
            const PlistDictionary* paramDict = entry.asDictionary();
            if (!paramDict) continue;
            auto param = std::make_shared<PresetParam>();
            params.push_back(param);
            // Set before `fromDictionary` so the param can look up its group's id while reporting
            // itself. This requires the group to be owned by a `shared_ptr`, as it is here.
            param->group = weak_from_this();
            param->fromDictionary(*paramDict, document);
        }
    }
    sortParams();
}

void PresetGroup::findGroupNumber() {
    // Example: "group 12" gives "12" and id 12. "group" or "group x" gives 0, because
    // `strictInteger` refuses the text.
    const auto blank = identifier.rfind(' ');
    const std::string last = blank == std::string::npos ? identifier : identifier.substr(blank + 1);
    id = strictInteger(last).value_or(0);
}

// ---- PresetPatch ------------------------------------------------------------------

PlistDictionary PresetPatch::toDictionary() {
    PlistDictionary dict;
    dict.set("version", version);
    dict.set("type", type);
    dict.set("manufacturer", manufacturer);
    dict.set("subtype", subtype);
    dict.set("number", number);
    dict.set("name", name);
    dict.set("data", data);
    dict.set("count", int64_t(groups.size()));
    for (size_t n = 0; n < groups.size(); ++n) dict.set("group " + std::to_string(n), groups[n]->toDictionary());
    dict.set("link", link);
    return dict;
}

void PresetPatch::fromDictionary(const PlistDictionary& dict) {
    QuoltPreset& document = *parent_;
    // Forgets any earlier read's parameters before the groups report new ones.
    document.beginRead();
    groups.clear();
    for (const auto& [key, entry] : dict) {
        if (key == "version") {
            if (auto n = entry.integerValue()) version = *n;
        } else if (key == "type") {
            // Writes the code into both the patch and the document's description, which
            // `checkDescription` later compares.
            if (auto code = fourCharCode(entry)) type = document.componentDescription.componentType = *code;
        } else if (key == "manufacturer") {
            if (auto code = fourCharCode(entry))
                manufacturer = document.componentDescription.componentManufacturer = *code;
        } else if (key == "subtype") {
            if (auto code = fourCharCode(entry)) subtype = document.componentDescription.componentSubType = *code;
        } else if (key == "number") {
            if (auto n = entry.integerValue()) number = *n;
        } else if (key == "name") {
            if (auto s = entry.asString()) name = *s;
        } else if (key == "data") {
            if (auto d = entry.asData()) data = *d;
        } else if (key.find(kGroupKey) != std::string::npos) {
            const PlistDictionary* groupDict = entry.asDictionary();
            if (!groupDict) continue;
            auto group = std::make_shared<PresetGroup>();
            groups.push_back(group);
            group->fromDictionary(*groupDict, document);
        } else if (key == "link") {
            if (auto s = entry.asString()) link = *s;
        }
    }
}

bool PresetPatch::saveToFile(const URL& url, NSErrorPtr* outError) {
    NSErrorPtr error;
    // Written as an XML property list.
    if (writePropertyListFile(url.path(), PlistValue(toDictionary()), PropertyListFormat::xml, &error)) return true;
    setError(outError, error);
    // Tells a dictionary that could not be serialized apart from a file that could not be written,
    // so the two get different log lines.
    if (error && error->domain() == NSCocoaErrorDomain && error->code() == NSPropertyListWriteInvalidError)
        safeprint("QuoltPreset::saveToFile() : ERROR: Could not serialize.");
    else
        safeprint("QuoltPreset::saveToFile() : ERROR: Could not save the file '" + url.path() + "'. (" +
                  (error ? error->description() : std::string("(no error)")) + ")");
    return false;
}

bool PresetPatch::loadFromFile(const URL& url) {
    const std::string path = url.path();
    std::error_code ec;
    // A failed existence query (`ec` set) counts as not existing.
    if (!std::filesystem::exists(path, ec)) {
        safeprint("QuoltPreset::loadFromFile() : ERROR: The path " + path + " does not exist.");
        return false;
    }
    // Only regular files of a bounded size are read; anything else is unreadable.
    PropertyListFormat format = PropertyListFormat::xml;
    NSErrorPtr error;
    const auto plist = readPropertyListFile(path, &format, &error);
    // A corrupt-file error falls through to the next block, which logs the error's description
    // with the path and format. Any other read error gets only the short message.
    if (!plist && error && error->code() != NSPropertyListReadCorruptError) {
        safeprint("QuoltPreset::loadFromFile() : ERROR: The file is not readable.");
        return false;
    }
    // A readable file whose root is not a dictionary is refused here, before `fromDictionary`
    // changes anything.
    const PlistDictionary* dict = plist ? plist->asDictionary() : nullptr;
    if (!dict) {
        const std::string reason = plist ? "The root of the property list is not a dictionary."
                                         : (error ? error->localizedDescription() : "Unknown error.");
        safeprint("QuoltPreset::loadFromFile() : ERROR: Could not read the file '" + path + "': " + reason +
                  ", Format: " + (format == PropertyListFormat::binary ? "binary" : "XML"));
        return false;
    }
    fromDictionary(*dict);
    return true;
}

// ---- QuoltPreset ------------------------------------------------------------------

QuoltPreset::QuoltPreset() : patch_(std::make_unique<PresetPatch>(*this)) {}

void QuoltPreset::setDescription(const AudioComponentDescription& description, int64_t version,
                                 const std::string& name) {
    componentDescription = description;
    patch_->type = description.componentType;
    patch_->manufacturer = description.componentManufacturer;
    patch_->subtype = description.componentSubType;
    patch_->version = version;
    patch_->name = name;
}

// The version argument is ignored; only the three component codes decide.
bool QuoltPreset::checkDescription(const AudioComponentDescription& description, int64_t) const {
    return componentDescription.componentManufacturer == description.componentManufacturer &&
           componentDescription.componentType == description.componentType &&
           componentDescription.componentSubType == description.componentSubType;
}

void QuoltPreset::makeFrom(const AUParameterGroup* tree) {
    // Ends the recursion as well as guarding the first call.
    if (!tree) {
        safeprint("QuoltPreset::makeFrom() : The parameter group has no children.");
        return;
    }
    for (const auto& child : tree->children()) {
        // Children that are not groups are skipped, so loose parameters directly under `tree` add
        // no group.
        const auto childGroup = std::dynamic_pointer_cast<AUParameterGroup>(child);
        if (!childGroup) continue;
        auto group = std::make_shared<PresetGroup>();
        group->identifier = childGroup->identifier();
        for (const auto& parameter : childGroup->allParameters()) {
            auto param = std::make_shared<PresetParam>();
            param->address = parameter->address();
            param->identifier = parameter->identifier();
            param->value = parameter->value();
            group->params.push_back(param);
        }
        patch_->groups.push_back(group);
        // Each child's group is appended before the groups of its descendants, giving a
        // depth-first, parent-first order.
        makeFrom(childGroup.get());
    }
}

void QuoltPreset::makeFrom(const PlistDictionary* state) {
    if (state) patch_->fromDictionary(*state);
}

PlistDictionary QuoltPreset::getDictionary() { return patch_->toDictionary(); }

bool QuoltPreset::save(const URL& url, NSErrorPtr* outError) { return patch_->saveToFile(url, outError); }

bool QuoltPreset::load(const URL& url) { return patch_->loadFromFile(url); }

void QuoltPreset::foundParameter(int64_t group, const std::string& identifier, uint64_t address, float value) {
    // Parameter addresses are signed 32-bit numbers on the unit's side; a crafted file must
    // not hand it one that does not fit, nor a value that is not a number. Such a parameter
    // is logged once, when the read is accepted.
    if (address > uint64_t(std::numeric_limits<int32_t>::max()) || !std::isfinite(value)) {
        // Kept only so `reportFoundParameters` can log it; the delegate never receives it.
        ignored_.push_back({group, identifier, address, value});
        return;
    }
    found_.push_back({group, identifier, address, value});
}

void QuoltPreset::reportFoundParameters() {
    // Moved into a local and then cleared, so the members are empty afterwards whatever state the
    // move left them in.
    const auto ignored = std::move(ignored_);
    ignored_.clear();
    for (const auto& p : ignored)
        safeprint("QuoltPreset::foundParameter() : WARNING: Ignoring the parameter '" + p.identifier +
                  "' with the address " + std::to_string(p.address) + ".");
    // Taken before the delegate check, so the found parameters are forgotten even when no delegate
    // is alive to receive them.
    const auto found = std::move(found_);
    found_.clear();
    const auto target = delegate.lock();
    if (!target) return;
    // Each call receives the group id recorded at reading time.
    for (const auto& p : found) target->onFoundParameter(p.group, p.identifier, p.address, p.value);
}
