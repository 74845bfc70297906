// libFuzzer target for the AIFF reader. Built with libFuzzer by build-fuzzers.sh in this
// folder; the CMake build replays its committed inputs (CMakeLists.txt).
//
// The input is opened as a file twice, seekable and as a stream that cannot seek, and every
// reading call runs on it. A file that opens is copied (texts and markers) into a new file,
// which must open again: what the writer produces from anything the reader accepts is readable.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "aiff/QAiff.h"

namespace {

int inputFd = -1;
int copyFd = -1;
std::string inputPath;
std::string copyPath;

void setUp() {
    if (inputFd >= 0) return;
    inputFd = memfd_create("aiff-input", 0);
    copyFd = memfd_create("aiff-copy", 0);
    if (inputFd < 0 || copyFd < 0) std::abort();
    inputPath = "/proc/self/fd/" + std::to_string(inputFd);
    copyPath = "/proc/self/fd/" + std::to_string(copyFd);
}

void exercise(AIFF_Handle* h) {
    std::vector<unsigned char> buffer(512);
    std::vector<float> floats(96);
    std::vector<int32_t> wide(96);
    uint64_t frames = 0;
    int channels = 0;
    AIFF_GetAudioFormat(h, &frames, &channels, nullptr, nullptr, nullptr);
    for (uint32_t id : {AIFF_NAME, AIFF_AUTH, AIFF_COPY, AIFF_ANNO}) std::free(AIFF_GetAttribute(h, id));
    char* name = nullptr;
    for (int i = 0; i < 70000 && AIFF_ReadMarker(h, nullptr, nullptr, &name) == 1; ++i) {
        std::free(name);
        name = nullptr;
    }
    std::free(name);
    AIFF_Instrument instrument{};
    AIFF_GetInstrumentData(h, &instrument);
    for (int i = 0; i < 64 && AIFF_ReadSamples(h, buffer.data(), buffer.size()) > 0; ++i) {
    }
    AIFF_Seek(h, frames / 2);
    int count = channels > 0 && channels <= 96 ? (96 / channels) * channels : 0;
    AIFF_ReadSamplesFloat(h, floats.data(), count);
    AIFF_Seek(h, 0);
    AIFF_ReadSamples32Bit(h, wide.data(), count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setUp();
    if (ftruncate(inputFd, 0) != 0 || pwrite(inputFd, data, size, 0) != ssize_t(size)) std::abort();
    for (int flags : {0, int(AIFF_FLAG_NOT_SEEKABLE)}) {
        AIFF_Handle* h = AIFF_OpenFile(inputPath.c_str(), AIFF_FLAG_READ | flags);
        if (!h) continue;
        exercise(h);
        if (flags == 0) {
            int channels = 0, bits = 0;
            double rate = 0.0;
            AIFF_GetAudioFormat(h, nullptr, &channels, &rate, &bits, nullptr);
            if (ftruncate(copyFd, 0) != 0) std::abort();
            AIFF_Handle* copy = AIFF_OpenFile(copyPath.c_str(), AIFF_FLAG_WRITE | AIFF_FLAG_AIFC);
            if (!copy) std::abort();
            bool ok = AIFF_SetAudioFormat(copy, channels, bits > 32 ? 32 : bits, rate) == 1 &&
                      AIFF_StartWritingSamples(copy) == 1 && AIFF_EndWritingSamples(copy) == 1;
            AIFF_CloneAttributes(copy, h, 1);
            if (AIFF_CloseFile(copy) != 1) ok = false;
            if (ok) {
                AIFF_Handle* again = AIFF_OpenFile(copyPath.c_str(), AIFF_FLAG_READ);
                if (!again) std::abort();
                exercise(again);
                AIFF_CloseFile(again);
            }
        }
        AIFF_CloseFile(h);
    }
    return 0;
}
