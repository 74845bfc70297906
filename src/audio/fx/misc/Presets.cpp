/*
 * Drives copy and paste for a derived object. Each operation builds a document branch named by the
 * effective type and calls the derived writer or reader for the whole object or the chosen
 * section. It then hands the document to the global store or takes it from there. Both operations
 * end by clearing element, so a section applies to one operation only.
 */
#include "audio/fx/misc/Presets.h"

#include "audio/fx/misc/XMLwrapper.h"

#include <cstdio>
#include <cstring>
#include <memory>

Presets::Presets() : presetType{}, element(-1) {}

Presets::~Presets() = default;

void Presets::add2XMLsection(XMLwrapper*, int) {}
void Presets::getFromXMLsection(XMLwrapper*, int) {}
void Presets::defaults(int) {}

// A null type is stored as empty, and a longer type is cut to 29 characters.
void Presets::setpresettype(const char* type) { std::snprintf(presetType, sizeof presetType, "%s", type ? type : ""); }

void Presets::setElement(int n) { element = n; }

void Presets::effectiveType(char (&type)[31]) const {
    // With a section chosen, a type such as "Pabc" becomes "Pabcn"; 29 characters plus "n" still
    // fit the 31-byte buffer.
    std::snprintf(type, sizeof type, "%s%s", presetType, element != -1 ? "n" : "");
}

void Presets::copy(const char* name) {
    auto xml = std::make_unique<XMLwrapper>();
    if (!name) xml->minimal = false;
    char type[31];
    effectiveType(type);
    // A clipboard copy of any type containing "Plfo" is stored as plain "Plfo", with or without
    // the section marker.
    if (!name && std::strstr(type, "Plfo")) std::strcpy(type, "Plfo");

    xml->beginBranch(type);
    if (element == -1) add2XML(xml.get());
    else add2XMLsection(xml.get(), element);
    xml->endBranch();

    if (name) presetsstore.copyPreset(xml.get(), type, name);
    else presetsstore.copyClipboard(xml.get(), type);
    element = -1;
}

void Presets::paste(int number) {
    char type[31];
    effectiveType(type);
    if (number == 0 && std::strstr(type, "Plfo")) std::strcpy(type, "Plfo");
    auto xml = std::make_unique<XMLwrapper>();

    // A clipboard paste first checks that the stored type fits. A preset file is loaded unchecked,
    // and then enterBranch fails when its branch has another type name.
    const bool loaded = number != 0 ? presetsstore.pastePreset(xml.get(), number)
                                    : checkClipboardType() && presetsstore.pasteClipboard(xml.get());
    if (loaded && xml->enterBranch(type)) {
        if (element == -1) {
            // Defaults come first, so parameters absent from the document take default values
            // rather than keeping previous ones.
            defaults();
            getFromXML(xml.get());
        } else {
            defaults(element);
            getFromXMLsection(xml.get(), element);
        }
        xml->exitBranch();
    }
    element = -1;
}

bool Presets::checkClipboardType() {
    char type[31];
    effectiveType(type);
    return presetsstore.checkClipboardType(type);
}

void Presets::rescanPresets() { presetsstore.rescanPresets(presetType); }

void Presets::deletePreset(int number) { presetsstore.deletePreset(number); }
