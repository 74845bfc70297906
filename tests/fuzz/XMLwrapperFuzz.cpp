// libFuzzer target for the effect engine's XML parameter documents. Built with libFuzzer by
// build-fuzzers.sh in this folder; the CMake build replays its committed inputs
// (CMakeLists.txt).
//
// The input is loaded as text, as a plain file and as a gzip file; each loaded document is
// walked the way readers do (branches entered by name and id, every kind of parameter read),
// and an effect slot reads its document form from it and then runs one block, so a crafted
// byte that slips past a clamp shows up in the effect or its filter.

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/fx/dsp/Filter.h"
#include "audio/fx/dsp/FilterState.h"
#include "audio/fx/effects/EffectManager.h"
#include "audio/fx/misc/Globals.h"
#include "audio/fx/misc/XMLwrapper.h"
#include "foundation/Print.h"

namespace {

constexpr int kFrames = 64;
constexpr int kMaxReads = 4000;

std::string plainPath;
std::string gzipPath;

std::string makeTempFile(const char* suffix) {
    std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/xmlfuzz-XXXXXX";
    path += suffix;
    const int fd = mkstemps(path.data(), static_cast<int>(std::strlen(suffix)));
    if (fd < 0) std::abort();
    close(fd);
    return path;
}

// Reads every child element of the current branch as the reader of its kind would.
void walk(XMLwrapper& xml, int depth, int& reads) {
    mxml_node_t* parent = xml.peek();
    if (!parent) return;
    for (mxml_node_t* child = mxmlGetFirstChild(parent); child && reads < kMaxReads;
         child = mxmlGetNextSibling(child)) {
        if (mxmlGetType(child) != MXML_ELEMENT) continue;
        const char* element = mxmlGetElement(child);
        if (!element) continue;
        ++reads;
        const char* name = mxmlElementGetAttr(child, "name");
        const std::string tag = element;
        if (name && tag == "par") {
            xml.getParameter(name, 64, -1000, 1000);
            xml.getParameter_Int(name, 0);
        } else if (name && tag == "par_real") {
            xml.getParameter_Real(name, 0.5f);
            xml.getParameter_Real(name, 0.5f, -1.0f, 1.0f);
        } else if (name && tag == "par_bool") {
            xml.getParameter_Bool(name, 1);
        } else if (name && tag == "string") {
            char buffer[16];
            xml.getParameter_String(name, buffer, sizeof buffer);
            if (std::memchr(buffer, '\0', sizeof buffer) == nullptr) std::abort();
        } else if (depth < 160) {
            const std::string branch = tag;  // the walk may outlive the node on a bad exit
            const char* id = mxmlElementGetAttr(child, "id");
            const bool entered =
                id ? xml.enterBranch(branch.c_str(), xml.str2int(id)) : xml.enterBranch(branch.c_str());
            if (entered) {
                xml.getBranchID(0, 0);
                xml.getBranchID(0, 127);
                walk(xml, depth + 1, reads);
                xml.exitBranch();
            }
        }
    }
}

void walkDocument(XMLwrapper& xml) {
    int reads = 0;
    walk(xml, 0, reads);
    // The writer side of a loaded document: the information flag goes in, the text comes out.
    if (char* text = xml.getXMLdata()) {
        XMLwrapper again;
        if (!again.putXMLdata(text)) std::abort();
        std::free(text);
    }
}

// What a slot read from a crafted document writes must read back as the same bytes.
void checkRoundTrip(EffectManager& slot) {
    XMLwrapper written;
    written.beginBranch("SLOT");
    slot.add2XML(&written);
    written.endBranch();
    char* text = written.getXMLdata();
    XMLwrapper loaded;
    if (!text || !loaded.putXMLdata(text) || !loaded.enterBranch("SLOT")) std::abort();
    std::free(text);
    EffectManager copy(-1, 1);
    copy.getFromXML(&loaded);
    if (copy.getEffect() != slot.getEffect() || copy.getPreset() != slot.getPreset()) std::abort();
    for (int n = 0; n < 128; ++n)
        if (copy.getParameter_Char(n) != slot.getParameter_Char(n)) std::abort();
}

// A filter set read from its text form, built into a working filter and run.
void readFilter(const char* text) {
    FilterState pars(2, 64, 64);
    pars.setName("FILTER");
    pars.setValuesFromString(text);
    float response[32];
    for (int vowel = -1; vowel <= FilterState::kVowelCount; ++vowel) pars.formantfilterH(vowel, 32, response);
    Filter filter(&pars);
    float block[kFrames];
    for (int i = 0; i < kFrames; ++i) block[i] = (i % 3) / 3.0f - 0.5f;
    filter.setFrequency_and_Q(800.0f, pars.getq());
    filter.process(block);
    if (char* again = pars.getValuesAsString()) std::free(again);
}

// An insertion and a system slot read their form at the top and in each top branch.
void readSlots(const char* text) {
    XMLwrapper xml;
    if (!xml.putXMLdata(text)) return;
    float left[kFrames];
    float right[kFrames];
    for (int insertion = 0; insertion < 2; ++insertion) {
        EffectManager slot(insertion ? -1 : -2, insertion);
        slot.getFromXML(&xml);
        for (int i = 0; i < kFrames; ++i) left[i] = right[i] = (i % 7) / 7.0f - 0.5f;
        slot.process(left, right);
        slot.getFrequencyResponse(1000.0f);
        checkRoundTrip(slot);
    }
    mxml_node_t* root = xml.peek();
    int branches = 0;
    for (mxml_node_t* child = mxmlGetFirstChild(root); child && branches < 8; child = mxmlGetNextSibling(child)) {
        if (mxmlGetType(child) != MXML_ELEMENT || !mxmlGetElement(child)) continue;
        const std::string branch = mxmlGetElement(child);
        if (branch == "par" || !xml.enterBranch(branch.c_str())) continue;
        ++branches;
        EffectManager slot(-1, 1);
        slot.getFromXML(&xml);
        for (int i = 0; i < kFrames; ++i) left[i] = right[i] = (i % 5) / 5.0f - 0.5f;
        slot.process(left, right);
        xml.exitBranch();
    }
}

void writeFile(const std::string& path, const uint8_t* data, size_t size, bool gzip) {
    if (gzip) {
        gzFile file = gzopen(path.c_str(), "wb6");
        if (!file) std::abort();
        if (size) gzwrite(file, data, static_cast<unsigned>(size));
        gzclose(file);
        return;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SOUND_BUFFER_SIZE = kFrames;
    plainPath = makeTempFile(".xml");
    gzipPath = makeTempFile(".xmz");
    std::atexit([] {
        std::remove(plainPath.c_str());
        std::remove(gzipPath.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StdoutCapture quiet;  // every read prints a trace line
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        XMLwrapper xml;
        if (xml.putXMLdata(text.c_str())) walkDocument(xml);
    }
    readSlots(text.c_str());
    readFilter(text.c_str());
    for (bool gzip : {false, true}) {
        const std::string& path = gzip ? gzipPath : plainPath;
        writeFile(path, data, size, gzip);
        XMLwrapper xml;
        if (xml.loadXMLfile(path.c_str()) == 0) walkDocument(xml);
        const int information = xml.checkFileInformation(path.c_str());
        if (information < 0 || information > 1) std::abort();
    }
    return 0;
}
