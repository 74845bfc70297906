#pragma once
// A small settings store over three defaults stores: the program's own settings
// (`defaults`), the settings suite that both programs share through their app group
// (`shared`), and the program's own settings with that suite added to their search list
// (`combined`).
//
// `defaults` and `combined` are one and the same object, the process's standard store:
// from the first construction on, it reads the suite too where the program's own
// settings hold no value under a key. Writes through either go to the program's own
// settings; only `shared` writes into the suite. Every write reaches the disk at once,
// so the next process reads it. Missing keys read as 0, 0, false and none.
//
// Reached through `sharedInstance()`; callable from any thread (the stores lock).  [any]

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "coregraphics/CGGeometry.h"
#include "foundation/NSUserDefaults.h"
#include "foundation/PropertyList.h"
#include "foundation/URL.h"

// The app-group identifier that names the shared settings suite.
const std::string& sharedContainer();

// A new store on the shared suite.
std::shared_ptr<NSUserDefaults> sharedUserDefaults();
// The standard store, with the shared suite added to its search list.
std::shared_ptr<NSUserDefaults> combinedUserDefaults();

class PersistentAppData {
public:
    enum class Storage : int64_t { defaults = 0, shared = 1, combined = 2 };
    // The case of `raw`; none for any number but 0, 1 and 2.
    static std::optional<Storage> storageFromRawValue(int64_t raw);

    static const std::shared_ptr<PersistentAppData>& sharedInstance();

    PersistentAppData();
    virtual ~PersistentAppData() = default;
    PersistentAppData(const PersistentAppData&) = delete;
    PersistentAppData& operator=(const PersistentAppData&) = delete;

    virtual void setString(const std::string& key, const std::string& value, Storage to = Storage::defaults);
    virtual std::optional<std::string> getString(const std::string& key, Storage from = Storage::defaults);
    virtual void setInteger(const std::string& key, int64_t value, Storage to = Storage::defaults);
    virtual int64_t getInteger(const std::string& key, Storage from = Storage::defaults);
    virtual void setFloat(const std::string& key, float value, Storage to = Storage::defaults);
    virtual float getFloat(const std::string& key, Storage from = Storage::defaults);
    virtual void setBool(const std::string& key, bool value, Storage to = Storage::defaults);
    virtual bool getBool(const std::string& key, Storage from = Storage::defaults);
    // An absent URL removes the key.
    virtual void setURL(const std::string& key, const std::optional<URL>& value, Storage to = Storage::defaults);
    virtual std::optional<URL> getUrl(const std::string& key, Storage from = Storage::defaults);
    // An absent value removes the key.
    virtual void setObject(const std::string& key, const std::optional<PlistValue>& value,
                           Storage to = Storage::defaults);
    virtual std::optional<PlistValue> getObject(const std::string& key, Storage from = Storage::defaults);
    // Prints every entry of the standard, the shared and the combined store.
    virtual void dumpout();

    // "left", "top", "width", "height" of the standardised rectangle, each narrowed to a
    // 32-bit float.
    static PlistDictionary frameToDictionary(CGRect frame);
    // The frame stored under `key` in the standard store; keys it lacks keep x 0, y 0,
    // width 100, height 100. None when nothing is stored there or the value is not a
    // dictionary of numbers.
    static std::optional<CGRect> dictionaryToFrame(const std::string& key);

private:
    NSUserDefaults& store(Storage storage) const;

    const std::shared_ptr<NSUserDefaults> defaults_;
    const std::shared_ptr<NSUserDefaults> shared_;
    const std::shared_ptr<NSUserDefaults> combined_;
};
