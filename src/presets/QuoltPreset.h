#pragma once
// The preset document: one preset of the audio unit, as a dictionary and as a file.
//
// The preset dictionary is at once the audio unit's full state and the content of every
// ".aupreset" file (an XML property list):
//   "version", "type", "manufacturer", "subtype", "number", "name", "data", "count",
//   "group 0" ... { "identifier", "count", "param 0" ... { "address", "identifier", "value" } },
//   "link".
// The counts are written but never read back.
//
// `PresetParam`, `PresetGroup` and `PresetPatch` hold a preset in memory and convert it to and
// from the dictionary; `QuoltPreset` pairs a patch with a component description and is the one
// interface the audio unit uses. The audio unit makes a new document for every task.
//
// Reading a dictionary never changes a plug-in by itself: every parameter read is kept, in
// reading order, with the number its group had at that moment. Only after the caller has
// accepted the read (`checkDescription`) does `reportFoundParameters()` hand them to this
// document's delegate, so a refused state, a state query or a save reports nothing, and two
// units in one process never write into each other.
//
// [any] A document runs on the thread of its caller and is not shared between threads; its
// log lines are queued on the main queue through `safeprint`.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audiotoolbox/AudioComponentDescription.h"
#include "foundation/NSError.h"
#include "foundation/PropertyList.h"
#include "foundation/URL.h"
#include "foundation/WeakDelegate.h"

class AUParameterGroup;
class PresetGroup;
class QuoltPreset;

// Receives the parameters of an accepted read.
class QuoltPresetDelegate {
public:
    virtual ~QuoltPresetDelegate() = default;
    virtual void onFoundParameter(int64_t group, const std::string& identifier, uint64_t address, float value) = 0;
};

class PresetParam {
public:
    std::weak_ptr<PresetGroup> group;  // set only when the parameter is read from a dictionary
    uint64_t address = 0;
    std::string identifier = "parameter";
    float value = 0;

    PlistDictionary toDictionary() const;
    // Reads the entries and records the parameter with `document`.
    void fromDictionary(const PlistDictionary& dict, QuoltPreset& document);
};

class PresetGroup : public std::enable_shared_from_this<PresetGroup> {
public:
    int64_t id = 0;  // the number ending `identifier`, 0 when there is none
    int64_t count = 0;
    std::string identifier = "group";
    std::vector<std::shared_ptr<PresetParam>> params;

    // Sorts `params` by address (the order stays) and writes them numbered in that order.
    PlistDictionary toDictionary();
    void fromDictionary(const PlistDictionary& dict, QuoltPreset& document);
    void findGroupNumber();

private:
    void sortParams();
};

class PresetPatch {
public:
    explicit PresetPatch(QuoltPreset& parent) : parent_(&parent) {}

    QuoltPreset& parent() const { return *parent_; }
    int64_t version = 1;
    uint32_t type = 0;
    uint32_t manufacturer = 0x564B524E;  // 'VKRN'
    uint32_t subtype = 0;
    int64_t number = 0;
    std::string name = "Preset";
    PlistData data;
    std::vector<std::shared_ptr<PresetGroup>> groups;
    std::string link;

    PlistDictionary toDictionary();
    // Replaces the groups; fields whose key is absent keep their value.
    void fromDictionary(const PlistDictionary& dict);
    // False, logged, when the file could not be written; the error says why.
    bool saveToFile(const URL& url, NSErrorPtr* outError = nullptr);
    // Reads the file into the patch; a failure is logged, changes nothing and answers false.
    bool loadFromFile(const URL& url);

private:
    QuoltPreset* parent_;
};

class QuoltPreset {
public:
    // One parameter as a read found it.
    struct FoundParameter {
        int64_t group;
        std::string identifier;
        uint64_t address;
        float value;
    };

    QuoltPreset();
    QuoltPreset(const QuoltPreset&) = delete;
    QuoltPreset& operator=(const QuoltPreset&) = delete;

    // The receiver of this document's accepted reads; held weakly, set by the caller.
    WeakDelegate<QuoltPresetDelegate> delegate;

    AudioComponentDescription componentDescription{};
    PresetPatch& patch() { return *patch_; }
    const PresetPatch& patch() const { return *patch_; }

    // Stores the description and copies type, manufacturer and subtype, version and name
    // into the patch.
    void setDescription(const AudioComponentDescription& description, int64_t version, const std::string& name);
    // True when manufacturer, type and subtype match; version, flags and mask are not compared.
    bool checkDescription(const AudioComponentDescription& description, int64_t version = 1) const;
    // Appends one group per parameter group below `tree`, depth first.
    void makeFrom(const AUParameterGroup* tree);
    // Reads `state` into the patch and its codes into the description; nothing when absent.
    void makeFrom(const PlistDictionary* state);
    PlistDictionary getDictionary();
    // Both answer false when the file could not be written or read (logged); a failed
    // save leaves any earlier file as it was and hands back why it failed.
    bool save(const URL& url, NSErrorPtr* outError = nullptr);
    bool load(const URL& url);

    // The parameters of the last read, in reading order.
    const std::vector<FoundParameter>& foundParameters() const { return found_; }
    // Hands the parameters of the last read to `delegate` in reading order and forgets them;
    // logs each parameter the read ignored. Call it only once the read has been accepted.
    void reportFoundParameters();

private:
    friend class PresetParam;
    friend class PresetPatch;

    // Called by the patch as a read starts, and by each parameter read.
    void beginRead() {
        found_.clear();
        ignored_.clear();
    }
    void foundParameter(int64_t group, const std::string& identifier, uint64_t address, float value);

    std::unique_ptr<PresetPatch> patch_;
    std::vector<FoundParameter> found_;
    std::vector<FoundParameter> ignored_;  // addresses or values the unit cannot take
};
