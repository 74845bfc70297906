#pragma once
// PresetsStore: the process-wide clipboard of copied objects and the list of preset files
// (".<type>.xpz") found in the configured preset folders. One global instance,
// `presetsstore`. Used on one thread, never on the render path; nothing is locked.

class XMLwrapper;

class PresetsStore {
public:
    static constexpr int kMaxPresets = 1000;
    static constexpr int kTextSize = 4096;

    // Constant: the global instance starts out empty with nothing to run at start-up.
    constexpr PresetsStore() : presets{}, clipboardData(nullptr), clipboardType{} {}
    ~PresetsStore();
    PresetsStore(const PresetsStore&) = delete;
    PresetsStore& operator=(const PresetsStore&) = delete;

    // Releases every entry's texts.
    void clearpresets();
    void copyClipboard(XMLwrapper* xml, const char* type);
    bool pasteClipboard(XMLwrapper* xml);
    bool checkClipboardType(const char* type);
    // Lists the files of the type in the preset folders, sorted by name ignoring case.
    void rescanPresets(const char* type);
    // Saves the document as a file named after the cleaned name in the first preset folder.
    void copyPreset(XMLwrapper* xml, const char* type, const char* name);
    // Loads preset number 1..1000 of the last rescan.
    bool pastePreset(XMLwrapper* xml, int number);
    // Removes the file of preset number 1..1000; the entry stays until the next rescan.
    void deletePreset(int number);
    // Empties the clipboard and the list, for tests.
    void reset();

    struct Entry {
        char* fileName;  // kTextSize bytes or null
        char* presetName;
    } presets[kMaxPresets];

    char* clipboardData;     // document text (malloc) or null
    char clipboardType[31];  // type with an optional "n"

private:
    Entry* entry(int number);
};

extern PresetsStore presetsstore;
