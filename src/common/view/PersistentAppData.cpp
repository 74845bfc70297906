/*
 * Implements the settings store over three defaults objects, each call choosing one through
 * `store()` by its `Storage` case. The typed getters and setters forward to that store unchanged.
 * The constructor opens all three stores, and a shared suite that cannot be opened ends the
 * process. `dumpout` prints every entry of freshly opened stores in the platform's description
 * format, and the frame helpers turn a rectangle into a dictionary of four numbers and read one
 * back.
 */
#include "common/view/PersistentAppData.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "foundation/FatalError.h"
#include "foundation/NumberText.h"
#include "foundation/Print.h"

namespace {

// Seconds from 1970-01-01 to the property lists' reference date 2001-01-01.
constexpr double kReferenceDateOffset = 978307200;

// Trims a trailing ".0": if `numberText` gives "3.0" the result is "3", while "2.5" is kept; the
// size check leaves the text ".0" itself untouched.
std::string numberDescription(double value) {
    std::string text = numberText(value);
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
    return text;
}

// Empty text, or any character other than a letter, digit, '_', '.', '$' or '/', needs quotes: "a
// b" is quoted, "a_b/c" is not. The unsigned char keeps `isalnum` defined for bytes above 127.
bool needsQuotes(const std::string& text) {
    if (text.empty()) return true;
    for (unsigned char c : text)
        if (!(std::isalnum(c) || c == '_' || c == '.' || c == '$' || c == '/')) return true;
    return false;
}

// A value as the platform describes it: texts and numbers plainly, lists as "( … )" and
// dictionaries as "{ key = value; }" over indented lines.
std::string description(const PlistValue& value, const std::string& indent = "", bool nested = false) {
    switch (value.kind()) {
    case PlistValue::Kind::boolean: return *value.asBool() ? "1" : "0";
    case PlistValue::Kind::integer:
        // Values flagged as big unsigned are reinterpreted as 64-bit unsigned so they do not print
        // as negative numbers.
        return value.isBigUnsigned() ? std::to_string(uint64_t(*value.asInteger()))
                                     : std::to_string(*value.asInteger());
    case PlistValue::Kind::real: return numberDescription(*value.asReal());
    case PlistValue::Kind::string: {
        const std::string& text = *value.asString();
        // Only texts inside a list or dictionary are quoted; a top-level text is printed as it is.
        return nested && needsQuotes(text) ? "\"" + text + "\"" : text;
    }
    case PlistValue::Kind::data: {
        // Bytes 0x0a and 0xff give "{length = 2, bytes = 0x0aff}".
        std::string text = "{length = " + std::to_string(value.asData()->size()) + ", bytes = 0x";
        char hex[3];
        for (uint8_t byte : *value.asData()) {
            std::snprintf(hex, sizeof hex, "%02x", byte);
            text += hex;
        }
        return text + "}";
    }
    case PlistValue::Kind::date: {
        // Shifts from reference-date seconds to Unix seconds and floors, so a fraction is dropped
        // toward the earlier second (-0.5 becomes -1).
        const auto seconds = std::time_t(std::floor(value.asDate()->secondsSinceReferenceDate + kReferenceDateOffset));
        std::tm utc{};
        // Broken down in UTC, which is what makes the fixed "+0000" suffix correct.
        gmtime_r(&seconds, &utc);
        char text[40];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
        return text;
    }
    case PlistValue::Kind::array: {
        const auto& array = *value.asArray();
        std::string text = "(";
        // Each level indents four more spaces, and commas separate elements without following the
        // last: [1, 2] at top level gives "(", "    1,", "    2", ")" on four lines.
        for (std::size_t i = 0; i < array.size(); ++i)
            text += "\n" + indent + "    " + description(array[i], indent + "    ", true) +
                    (i + 1 < array.size() ? "," : "");
        return text + "\n" + indent + ")";
    }
    case PlistValue::Kind::dictionary: {
        std::string text = "{";
        for (const auto& [key, element] : *value.asDictionary())
            text += "\n" + indent + "    " + (needsQuotes(key) ? "\"" + key + "\"" : key) + " = " +
                    description(element, indent + "    ", true) + ";";
        return text + "\n" + indent + "}";
    }
    }
    // Reached only for a kind outside the cases above, which then describes as empty text.
    return {};
}

void printEntries(const NSUserDefaults& store) {
    for (const auto& [key, value] : store.dictionaryRepresentation()) print(key + " = " + description(value) + " \n");
}

}  // namespace

const std::string& sharedContainer() {
    static const std::string identifier = "group.com.vkrn.quolt-brin-phaser";
    return identifier;
}

std::shared_ptr<NSUserDefaults> sharedUserDefaults() {
    auto store = NSUserDefaults::initWithSuiteName(sharedContainer());
    // The process stops here: no caller ever gets a null store.
    if (!store) fatalError("PersistentAppData: the suite \"" + sharedContainer() + "\" cannot be opened");
    return store;
}

std::shared_ptr<NSUserDefaults> combinedUserDefaults() {
    auto store = NSUserDefaults::standardUserDefaults();
    store->addSuiteNamed(sharedContainer());
    return store;
}

std::optional<PersistentAppData::Storage> PersistentAppData::storageFromRawValue(int64_t raw) {
    // Any value outside 0 to 2 yields none rather than an enum holding an undeclared value.
    if (raw < 0 || raw > 2) return std::nullopt;
    return Storage(raw);
}

const std::shared_ptr<PersistentAppData>& PersistentAppData::sharedInstance() {
    // Built on first use; C++ makes this initialisation happen once even when several threads race
    // to it.
    static const auto instance = std::make_shared<PersistentAppData>();
    return instance;
}

// Members initialise in declaration order; `shared_` may stop the process before `combined_` adds
// the suite to the standard store.
PersistentAppData::PersistentAppData()
    : defaults_(NSUserDefaults::standardUserDefaults()),
      shared_(sharedUserDefaults()),
      combined_(combinedUserDefaults()) {}

NSUserDefaults& PersistentAppData::store(Storage storage) const {
    switch (storage) {
    case Storage::shared: return *shared_;
    case Storage::combined: return *combined_;
    // `defaults`, and any value outside the declared cases, falls through to the standard store.
    case Storage::defaults: break;
    }
    return *defaults_;
}

void PersistentAppData::setString(const std::string& key, const std::string& value, Storage to) {
    store(to).setValue(PlistValue(value), key);
}
std::optional<std::string> PersistentAppData::getString(const std::string& key, Storage from) {
    return store(from).stringForKey(key);
}
void PersistentAppData::setInteger(const std::string& key, int64_t value, Storage to) {
    store(to).setInteger(value, key);
}
int64_t PersistentAppData::getInteger(const std::string& key, Storage from) { return store(from).integerForKey(key); }
void PersistentAppData::setFloat(const std::string& key, float value, Storage to) { store(to).setFloat(value, key); }
float PersistentAppData::getFloat(const std::string& key, Storage from) { return store(from).floatForKey(key); }
void PersistentAppData::setBool(const std::string& key, bool value, Storage to) { store(to).setBool(value, key); }
bool PersistentAppData::getBool(const std::string& key, Storage from) { return store(from).boolForKey(key); }
void PersistentAppData::setURL(const std::string& key, const std::optional<URL>& value, Storage to) {
    store(to).setURL(value, key);
}
std::optional<URL> PersistentAppData::getUrl(const std::string& key, Storage from) {
    return store(from).URLForKey(key);
}
void PersistentAppData::setObject(const std::string& key, const std::optional<PlistValue>& value, Storage to) {
    store(to).setObject(value, key);
}
std::optional<PlistValue> PersistentAppData::getObject(const std::string& key, Storage from) {
    return store(from).objectForKey(key);
}

void PersistentAppData::dumpout() {
    print("PersistentAppData::dumpout() : UserDefaults.standard : ");
    printEntries(*NSUserDefaults::standardUserDefaults());
    print("PersistentAppData::dumpout() : UserDefaults.shared : ");
    // Each dump opens a new suite store and, through `combinedUserDefaults`, adds the suite to the
    // standard store again.
    printEntries(*sharedUserDefaults());
    print("PersistentAppData::dumpout() : UserDefaults.combined : ");
    printEntries(*combinedUserDefaults());
}

PlistDictionary PersistentAppData::frameToDictionary(CGRect frame) {
    // Standardising makes the size positive first: origin (10, 10) with size (-4, 5) becomes
    // origin (6, 10) with size (4, 5).
    const CGRect r = CGRectStandardize(frame);
    return PlistDictionary{{"left", float(r.origin.x)},
                           {"top", float(r.origin.y)},
                           {"width", float(r.size.width)},
                           {"height", float(r.size.height)}};
}

std::optional<CGRect> PersistentAppData::dictionaryToFrame(const std::string& key) {
    double x = 0, y = 0, width = 100, height = 100;
    // Always read from the standard store, whichever storage the frame was written to.
    const auto stored = sharedInstance()->getObject(key, Storage::defaults);
    if (!stored || !stored->isDictionary()) return std::nullopt;
    // The whole dictionary must hold numbers, or nothing of it is taken.
    for (const auto& [name, value] : *stored->asDictionary())
        if (!value.isNumber()) return std::nullopt;
    for (const auto& [name, value] : *stored->asDictionary()) {
        // Narrowed through float as `frameToDictionary` stores it, so 0.1 reads back as about
        // 0.10000000149.
        const double number = double(float(*value.numberValue()));
        // Names other than the four are ignored, and a repeated name is not possible in a
        // dictionary.
        if (name == "left") x = number;
        else if (name == "top") y = number;
        else if (name == "width") width = number;
        else if (name == "height") height = number;
    }
    return CGRectMake(x, y, width, height);
}
