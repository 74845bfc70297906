/*
 * Keeps each defaults domain as one in-memory dictionary backed by a property-list file, and lets
 * store objects read through a search list of domains. `Domain::named` hands out one Domain per
 * name from a process-wide registry and loads its file on creation. Every access to a Domain's
 * values takes that Domain's mutex, while a store's own mutex guards only its suite list. Writes
 * change the own domain and save at once, leaving it dirty when saving fails. `synchronize`
 * retries dirty domains and rereads files whose modification time changed.
 */
#include "foundation/NSUserDefaults.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <map>

#include "foundation/Bundle.h"
#include "foundation/FileManager.h"
#include "foundation/NumberText.h"
#include "foundation/ProcessInfo.h"
#include "foundation/PropertyListSerialization.h"

namespace {

// ${XDG_CONFIG_HOME:-$HOME/.config}; empty when neither is an absolute path.
std::string configHome() {
    // A relative XDG_CONFIG_HOME is skipped in favour of HOME; with neither usable, domains stay
    // in memory only.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home) + "/.config";
    return {};
}

// A domain name becomes a file name, so it must stay one plain component.
bool isDomainName(const std::string& name) {
    // Rejecting "/" and NUL keeps `<folder>/<name>.plist` inside the config folder.
    return !name.empty() && name != "." && name != ".." && name != "NSGlobalDomain" &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string ownDomainName() {
    // A bundle identifier that is not a usable domain name falls back to the process name.
    if (auto identifier = Bundle::main()->bundleIdentifier(); identifier && isDomainName(*identifier))
        return *identifier;
    return ProcessInfo::processInfo()->processName();
}

struct timespec modificationTime(const std::string& path) {
    struct stat st;
    // A file that cannot be stat'ed gives an all-zero time, so a file missing both before and at
    // `synchronize` compares equal and is not reread.
    if (::stat(path.c_str(), &st) != 0) return {};
    return st.st_mtim;
}

bool operator==(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The leading number of a text, as the platform's text-to-number readers take it:
// leading blanks and a sign are skipped, trailing text is ignored, nothing gives 0.
double leadingDouble(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // std::from_chars accepts "-" but not "+", so only the plus sign is skipped by hand.
    if (i < text.size() && text[i] == '+') ++i;
    double value = 0;
    // On a parse failure from_chars leaves `value` untouched, so text with no leading number gives
    // 0.
    std::from_chars(text.data() + i, text.data() + text.size(), value);
    return value;
}

int64_t leadingInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const int digit = text[i] - '0';
        // Clamps instead of overflowing: "99999999999999999999" gives INT64_MAX, and with a
        // leading "-" gives INT64_MIN.
        if (value > (INT64_MAX - digit) / 10) return negative ? INT64_MIN : INT64_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

bool leadingBool(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == text.size()) return false;
    const char c = text[i];
    // "yes", "True" and "-3" are true; "0.5" stops at '.' and gives false.
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

// One domain's values, shared by every store object of the process that reads it.
struct NSUserDefaults::Domain {
    const std::string name;
    const std::string path;  // empty when no config folder can be found: kept in memory only
    std::mutex mutex;
    PlistDictionary values;
    // The file's modification time when last read or written, compared by `synchronize` to spot
    // changes made by another process.
    struct timespec fileTime {};
    // Set when a save failed, so `synchronize` tries again.
    bool dirty = false;

    Domain(std::string domainName, const std::string& folder)
        : name(std::move(domainName)), path(folder.empty() ? std::string() : folder + "/" + name + ".plist") {
        // Runs without the mutex: the Domain is still under construction inside `named`, which
        // holds the registry lock.
        reloadLocked();
    }

    void reloadLocked() {
        if (path.empty()) return;
        // The time is taken before reading, so a change made during the read shows up as a newer
        // time at the next `synchronize`.
        fileTime = modificationTime(path);
        auto read = readPropertyListFile(path, nullptr, nullptr);
        // An unreadable file or one whose root is not a dictionary leaves the domain empty rather
        // than keeping stale values.
        if (read && read->isDictionary()) values = std::move(*read->asDictionary());
        else values.clear();
    }

    bool saveLocked() {
        if (path.empty()) return true;
        // `path` always contains "/" here because it is built as folder + "/" + name + ".plist".
        const std::string folder = path.substr(0, path.rfind('/'));
        // A failure in either step leaves `dirty` true; the in-memory values keep the change
        // either way.
        dirty = !(FileManager::defaultManager()->createDirectory(folder, true, {}, nullptr) &&
                  writePropertyListFile(path, PlistValue(values), PropertyListFormat::xml, nullptr));
        // Records the time of this process's own write so the next `synchronize` does not reread
        // it.
        fileTime = modificationTime(path);
        return !dirty;
    }

    std::optional<PlistValue> find(const std::string& key) {
        std::lock_guard lock(mutex);
        // Returns a copy so the caller can use the value after the lock is released.
        if (const PlistValue* value = values.find(key)) return *value;
        return std::nullopt;
    }

    static std::shared_ptr<Domain> named(const std::string& name) {
        static std::mutex registryMutex;
        // Never destroyed: store objects may outlive static destruction.
        static auto* registry = new std::map<std::string, std::shared_ptr<Domain>>();
        std::lock_guard lock(registryMutex);
        // operator[] inserts an empty slot for a new name, and the Domain is built once under the
        // registry lock; later calls get the same object.
        auto& domain = (*registry)[name];
        // The config folder is resolved when a domain is first created, so environment changes
        // afterwards do not move it.
        if (!domain) domain = std::make_shared<Domain>(name, configHome());
        return domain;
    }
};

NSUserDefaults::NSUserDefaults(std::shared_ptr<Domain> own) : own_(std::move(own)) {}

std::shared_ptr<NSUserDefaults> NSUserDefaults::standardUserDefaults() {
    // Lives for the process: another thread may still ask while the statics end.
    static const auto* standard =
        new std::shared_ptr<NSUserDefaults>(std::make_shared<NSUserDefaults>(Domain::named(ownDomainName())));
    return *standard;
}

std::shared_ptr<NSUserDefaults> NSUserDefaults::initWithSuiteName(const std::optional<std::string>& suiteName) {
    // A new store object, yet it shares the standard store's Domain and therefore its values.
    if (!suiteName) return std::make_shared<NSUserDefaults>(Domain::named(ownDomainName()));
    if (!isDomainName(*suiteName)) return nullptr;
    return std::make_shared<NSUserDefaults>(Domain::named(*suiteName));
}

void NSUserDefaults::addSuiteNamed(const std::string& suiteName) {
    // The own domain is never added as a suite, since it is already first in the search list.
    if (!isDomainName(suiteName) || suiteName == own_->name) return;
    auto domain = Domain::named(suiteName);
    std::lock_guard lock(mutex_);
    // Comparing shared pointers is enough because the registry gives exactly one Domain per name.
    if (std::find(suites_.begin(), suites_.end(), domain) == suites_.end()) suites_.push_back(std::move(domain));
}

void NSUserDefaults::removeSuiteNamed(const std::string& suiteName) {
    std::lock_guard lock(mutex_);
    std::erase_if(suites_, [&](const auto& d) { return d->name == suiteName; });
}

std::vector<std::shared_ptr<NSUserDefaults::Domain>> NSUserDefaults::searchList() const {
    std::lock_guard lock(mutex_);
    // Copied under the store lock and returned, so lookups lock each Domain without holding
    // `mutex_`.
    std::vector<std::shared_ptr<Domain>> list{own_};
    list.insert(list.end(), suites_.begin(), suites_.end());
    return list;
}

// ---- reading -----------------------------------------------------------------

std::optional<PlistValue> NSUserDefaults::objectForKey(const std::string& key) const {
    for (const auto& domain : searchList())
        if (auto value = domain->find(key)) return value;
    return std::nullopt;
}

std::optional<std::string> NSUserDefaults::stringForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) return std::nullopt;
    if (auto* s = value->asString()) return *s;
    if (auto* i = value->asInteger()) return std::to_string(*i);
    // Booleans become "1" or "0".
    if (auto* b = value->asBool()) return std::string(*b ? "1" : "0");
    if (auto* r = value->asReal()) {
        // A number's own text drops the ".0" of whole numbers.
        std::string text = numberText(*r);
        // For example 3.0 prints as "3.0" and becomes "3", while 2.5 stays "2.5".
        if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
        return text;
    }
    return std::nullopt;
}

int64_t NSUserDefaults::integerForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) return 0;
    // Texts are read by their leading integer, e.g. " 42abc" gives 42; other kinds use
    // integerValue, or 0 when it gives none.
    if (auto* s = value->asString()) return leadingInteger(*s);
    return value->integerValue().value_or(0);
}

double NSUserDefaults::doubleForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) return 0;
    if (auto* s = value->asString()) return leadingDouble(*s);
    return value->numberValue().value_or(0);
}

float NSUserDefaults::floatForKey(const std::string& key) const { return float(doubleForKey(key)); }

bool NSUserDefaults::boolForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) return false;
    if (auto* s = value->asString()) return leadingBool(*s);
    // Non-text values count as true when their numeric value is non-zero; kinds with no number
    // give false.
    return value->numberValue().value_or(0) != 0;
}

std::optional<PlistData> NSUserDefaults::dataForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (value && value->isData()) return *value->asData();
    return std::nullopt;
}

std::optional<PlistArray> NSUserDefaults::arrayForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (value && value->isArray()) return *value->asArray();
    return std::nullopt;
}

std::optional<PlistDictionary> NSUserDefaults::dictionaryForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (value && value->isDictionary()) return *value->asDictionary();
    return std::nullopt;
}

std::optional<URL> NSUserDefaults::URLForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value || !value->isString() || value->asString()->empty()) return std::nullopt;
    const std::string& text = *value->asString();
    // A text starting with "/" is taken as a file path; anything else is parsed as a URL string.
    if (text[0] == '/') return URL::fileURLWithPath(text);
    return URL::URLWithString(text);
}

PlistDictionary NSUserDefaults::dictionaryRepresentation() const {
    PlistDictionary all;
    for (const auto& domain : searchList()) {
        std::lock_guard lock(domain->mutex);
        for (const auto& [key, value] : domain->values)
            if (!all.contains(key)) all.set(key, value);
    }
    return all;
}

// ---- writing -----------------------------------------------------------------

void NSUserDefaults::setObject(const std::optional<PlistValue>& value, const std::string& key) {
    std::lock_guard lock(own_->mutex);
    if (value) own_->values.set(key, *value);
    else if (!own_->values.remove(key)) return;
    // Saves at once under the domain lock; a failed save only marks the domain dirty.
    own_->saveLocked();
}

void NSUserDefaults::setInteger(int64_t value, const std::string& key) { setObject(PlistValue(value), key); }
void NSUserDefaults::setDouble(double value, const std::string& key) { setObject(PlistValue(value), key); }
// The float is passed to a PlistValue constructor as it stands, so which value type stores it
// depends on PlistValue's overloads.
void NSUserDefaults::setFloat(float value, const std::string& key) { setObject(PlistValue(value), key); }
void NSUserDefaults::setBool(bool value, const std::string& key) { setObject(PlistValue(value), key); }

void NSUserDefaults::setURL(const std::optional<URL>& value, const std::string& key) {
    if (!value) return setObject(std::nullopt, key);
    // File URLs are stored as their bare path, which `URLForKey` turns back into a file URL.
    setObject(PlistValue(value->isFileURL() ? value->path() : value->absoluteString()), key);
}

void NSUserDefaults::removeObjectForKey(const std::string& key) { setObject(std::nullopt, key); }

bool NSUserDefaults::synchronize() {
    bool saved = true;
    for (const auto& domain : searchList()) {
        std::lock_guard lock(domain->mutex);
        // `saveLocked` is called before `&& saved`, so every dirty domain is still tried after an
        // earlier one failed.
        if (domain->dirty) saved = domain->saveLocked() && saved;
        else if (!domain->path.empty() && !(modificationTime(domain->path) == domain->fileTime)) domain->reloadLocked();
    }
    return saved;
}
