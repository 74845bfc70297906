#pragma once
// Presets: base of the engine objects that are copied and pasted as a whole (the effect
// slot, the filter parameter set), through the clipboard or named preset files of the
// global `presetsstore`. A derived class writes and reads itself in the current branch of
// a document; `element` names one section for the next copy or paste only.

#include "audio/fx/misc/PresetsStore.h"

class XMLwrapper;

class Presets {
public:
    Presets();
    virtual ~Presets();

    virtual void add2XML(XMLwrapper* xml) = 0;
    virtual void getFromXML(XMLwrapper* xml) = 0;
    virtual void defaults() = 0;
    virtual void add2XMLsection(XMLwrapper* xml, int section);
    virtual void getFromXMLsection(XMLwrapper* xml, int section);
    virtual void defaults(int section);

    void setpresettype(const char* type);
    void setElement(int n);
    // To the clipboard (null name) or to the named preset file.
    void copy(const char* name);
    // From the clipboard (0) or preset file `number` (1..1000) of the last rescan.
    void paste(int number);
    bool checkClipboardType();
    void rescanPresets();
    void deletePreset(int number);

    char presetType[30];
    int element;

private:
    // presetType, followed by "n" when a section is chosen.
    void effectiveType(char (&type)[31]) const;
};
