#pragma once
// Defaults stores: named values kept per domain and persisted across runs.
//
// A domain is a set of key/value pairs stored as one XML property list,
// "${XDG_CONFIG_HOME:-$HOME/.config}/<domain>.plist". The standard store's domain is the
// main bundle's identifier (the process name for a program without one); a suite store's
// domain is its suite name, so two programs that open the same suite share its values.
// Every store object reads through a search list: its own domain first, then the suites
// added with `addSuiteNamed`, in the order they were added. Writes and removals go to the
// own domain only and reach the disk at once (atomically); `synchronize` writes what
// could not be written before and reads what another process changed since.
//
// All store objects of one domain in a process share its values. Every call may come
// from any thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/PropertyList.h"
#include "foundation/URL.h"

class NSUserDefaults {
public:
    // The process's store on its own domain; always the same object.            [any]
    static std::shared_ptr<NSUserDefaults> standardUserDefaults();
    // A new store on the suite `suiteName`, or on the program's own domain when absent.
    // Null for a name that cannot name a domain (empty, ".", "..", holding "/", or
    // "NSGlobalDomain").                                                           [any]
    static std::shared_ptr<NSUserDefaults> initWithSuiteName(const std::optional<std::string>& suiteName);

    // Adds the suite to the end of the search list (once).
    void addSuiteNamed(const std::string& suiteName);
    void removeSuiteNamed(const std::string& suiteName);

    // The first value found along the search list.
    std::optional<PlistValue> objectForKey(const std::string& key) const;
    // Text, or a number's text; absent for other kinds.
    std::optional<std::string> stringForKey(const std::string& key) const;
    // Numbers, booleans and texts that start with a number convert; anything else is 0.
    int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    float floatForKey(const std::string& key) const;
    // Non-zero numbers, and texts starting with Y, y, T, t or a digit 1-9, are true.
    bool boolForKey(const std::string& key) const;
    std::optional<PlistData> dataForKey(const std::string& key) const;
    std::optional<PlistArray> arrayForKey(const std::string& key) const;
    std::optional<PlistDictionary> dictionaryForKey(const std::string& key) const;
    // A URL stored as text; a text path gives a file URL.
    std::optional<URL> URLForKey(const std::string& key) const;

    // Stores `value` in the own domain; an absent value removes the key.
    void setObject(const std::optional<PlistValue>& value, const std::string& key);
    void setValue(const std::optional<PlistValue>& value, const std::string& key) { setObject(value, key); }
    void setInteger(int64_t value, const std::string& key);
    void setDouble(double value, const std::string& key);
    void setFloat(float value, const std::string& key);
    void setBool(bool value, const std::string& key);
    void setURL(const std::optional<URL>& value, const std::string& key);
    void removeObjectForKey(const std::string& key);

    // Every key of the search list with the value that `objectForKey` would give.
    PlistDictionary dictionaryRepresentation() const;
    // Writes pending changes and rereads domains changed on disk; false when a domain
    // could not be written.
    bool synchronize();

    struct Domain;
    explicit NSUserDefaults(std::shared_ptr<Domain> own);

private:
    std::vector<std::shared_ptr<Domain>> searchList() const;

    const std::shared_ptr<Domain> own_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Domain>> suites_;
};
