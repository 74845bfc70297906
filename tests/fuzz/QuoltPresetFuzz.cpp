// libFuzzer target for the preset document. Built with libFuzzer by build-fuzzers.sh in this
// folder; the CMake build replays its committed inputs (CMakeLists.txt).
//
// The input is read as a preset file and, through the property-list reader, as a state
// dictionary; each accepted read is reported to a delegate that checks what reaches the
// unit, and the document is written back and read again.

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "dispatch/Dispatch.h"
#include "foundation/Print.h"
#include "foundation/PropertyListSerialization.h"
#include "foundation/URL.h"
#include "presets/QuoltPreset.h"

namespace {

std::string presetPath;
std::string savedPath;

std::string makeTempFile(const char* suffix) {
    std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/presetfuzz-XXXXXX";
    path += suffix;
    const int fd = mkstemps(path.data(), static_cast<int>(std::strlen(suffix)));
    if (fd < 0) std::abort();
    close(fd);
    return path;
}

// The unit takes addresses as signed 32-bit numbers and values as finite floats.
struct CheckingDelegate : QuoltPresetDelegate {
    size_t count = 0;
    void onFoundParameter(int64_t, const std::string&, uint64_t address, float value) override {
        if (address > uint64_t(std::numeric_limits<int32_t>::max()) || !std::isfinite(value)) std::abort();
        ++count;
    }
};

void readAndReport(QuoltPreset& document, CheckingDelegate& delegate) {
    const size_t found = document.foundParameters().size();
    const size_t before = delegate.count;
    if (document.checkDescription(document.componentDescription)) document.reportFoundParameters();
    if (delegate.count - before != found || !document.foundParameters().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    presetPath = makeTempFile(".aupreset");
    savedPath = makeTempFile(".aupreset");
    std::atexit([] {
        std::remove(presetPath.c_str());
        std::remove(savedPath.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StdoutCapture quiet;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto delegate = std::make_shared<CheckingDelegate>();

    {
        FILE* file = std::fopen(presetPath.c_str(), "wb");
        if (!file) std::abort();
        if (size) std::fwrite(data, 1, size, file);
        std::fclose(file);
        QuoltPreset document;
        document.delegate = delegate;
        document.load(URL::fileURLWithPath(presetPath));
        readAndReport(document, *delegate);
        // What was read must be written and read back alike.
        std::remove(savedPath.c_str());
        document.save(URL::fileURLWithPath(savedPath));
        if (FILE* saved = std::fopen(savedPath.c_str(), "rb")) {
            std::fclose(saved);
            QuoltPreset reread;
            reread.delegate = delegate;
            reread.load(URL::fileURLWithPath(savedPath));
            readAndReport(reread, *delegate);
            NSErrorPtr ignored;
            const auto first = PropertyListSerialization::dataWithPropertyList(PlistValue(document.getDictionary()),
                                                                               PropertyListFormat::xml, &ignored);
            const auto second = PropertyListSerialization::dataWithPropertyList(PlistValue(reread.getDictionary()),
                                                                                PropertyListFormat::xml, &ignored);
            if (!first || !second || *first != *second) std::abort();
        }
    }

    NSErrorPtr error;
    PropertyListFormat format{};
    if (auto value = PropertyListSerialization::propertyListWithData(bytes, &format, &error)) {
        QuoltPreset document;
        document.delegate = delegate;
        document.makeFrom(value->asDictionary());
        readAndReport(document, *delegate);
        const PlistDictionary state = document.getDictionary();
        PropertyListSerialization::dataWithPropertyList(PlistValue(state), PropertyListFormat::binary, &error);
    }
    DispatchQueue::main().drain();  // the documents' log lines
    return 0;
}
