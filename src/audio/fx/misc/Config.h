#pragma once
// Config: the effect engine's settings record, one global instance `config`.
//
// Audio sizes, dump options, compression level, interface options and two lists of
// folders (instrument banks and presets). The preset store reads `presetRoots`; entry 0
// is where named presets are saved. `init()` gives a second set of defaults; the record
// saves itself as an XML parameter document ("quoltfxXML.cfg") and reads one back.
// Used on one thread, never on the render path.

class Config {
public:
    static constexpr int kMaxFolders = 128;
    static constexpr int kTextSize = 4096;

    Config();
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    void init();
    void save();
    void getConfigFileName(char* buffer, int size);
    void saveConfig(const char* path);
    void readConfig(const char* path);
    void clearbankrootdirlist();
    void clearpresetsdirlist();
    // Releases every text and returns to the values after construction, for tests.
    void reset();

    struct Settings {
        Settings();
        int sampleRate;
        int soundBufferSize;
        int oscilSize;
        int swapStereo;
        int bankWindowAutoClose;
        int dumpNotesToFile;
        int dumpAppend;
        int gzipCompression;
        int interpolation;
        char* dumpFile;                // kTextSize bytes or null
        char* bankRoots[kMaxFolders];  // each kTextSize bytes or null
        char* currentBank;
        char* presetRoots[kMaxFolders];
        int checkPadEngine;
        int userInterfaceMode;
        int virtualKeyboardLayout;
    } settings;
};

extern Config config;
