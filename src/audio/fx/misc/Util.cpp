/*
 * Implements the free helpers. Two are pure conversions: the velocity curve and detune in cents.
 * Two allocate and free the spectrum array pairs. In the debug export, writeWave and writeWave2
 * each build a path and pass it to exportWave, which converts the block to 16-bit samples and
 * calls the AIFF converter. The folder functions return pointers into function-local static
 * strings that the next call rewrites.
 */
#include "audio/fx/misc/Util.h"

#include "aiff/AiffConvert.h"
#include "foundation/Print.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

int PATCH_NUMBER = 0;

float VelF(float velocity, unsigned char scaling) {
    // The exponent is 8^((64 - scaling)/64). Scaling 64 gives 1, a straight line. Scaling 0 gives
    // 8, so velocity 0.5 yields 0.5^8, about 0.0039.
    float x = float(std::pow(8.0, (64.0 - scaling) / 64.0));
    // Full scaling, or velocity above 0.99, bypasses the curve and gives 1.
    if (scaling == 127 || velocity > 0.99f) return 1.0f;
    return std::pow(velocity, x);
}

float getDetune(unsigned char type, unsigned short coarsedetune, unsigned short finedetune) {
    // Values of 1024 and up count octaves and the remainder counts coarse steps. Octaves 8..15
    // read as -8..-1, and steps above 512 read as negative, e.g. 15361 gives octave -1 and step 1.
    int octave = coarsedetune / 1024;
    if (octave > 7) octave -= 16;
    int cdetune = coarsedetune % 1024;
    if (cdetune > 512) cdetune -= 1024;
    // finedetune is centred on 8192, and fine is the distance as a fraction 0..1, e.g. 4096 gives
    // 0.5. The sign is restored after the switch.
    int fdetune = finedetune - 8192;
    double fine = std::fabs(fdetune / 8192.0);
    double cdet;
    double findet;
    // The type picks the coarse step and the fine curve at full fine. Type 2 uses 10-cent steps
    // with up to 10 fine. Type 3 uses 100-cent steps with up to 99.9 fine. Type 4 uses
    // 701.95500087-cent steps with up to 1200 fine. Any other type uses 50-cent steps with up to
    // 35 fine.
    switch (type) {
    case 2:
        cdet = std::fabs(cdetune * 10.0);
        findet = fine * 10.0;
        break;
    case 3:
        cdet = std::fabs(cdetune * 100.0);
        findet = std::pow(10.0, fine * 3.0) / 10.0 - 0.1;
        break;
    case 4:
        cdet = std::fabs(cdetune * 701.95500087);
        findet = (std::pow(2.0, fine * 12.0) - 1.0) / 4095.0 * 1200.0;
        break;
    default:
        cdet = std::fabs(cdetune * 50.0);
        findet = fine * 35.0;
        break;
    }
    if (finedetune < 8192) findet = -findet;
    if (cdetune < 0) cdet = -cdet;
    // For example, type 0 with coarse 1025 and fine 8192 gives octave 1, step 1 and fine 0, so
    // 1200 + 50 = 1250 cents.
    return float(octave * 1200.0 + cdet + findet);
}

// Any path stat can resolve counts, folders included.
bool fileExists(char* path) {
    struct stat info;
    return stat(path, &info) == 0;
}

// Both arrays start zeroed. deleteFFTFREQS nulls the pointers, so a second delete of the same pair
// does nothing.
void newFFTFREQS(FFTFREQS* pair, int size) {
    pair->partOne = new float[size_t(size)]();
    pair->partTwo = new float[size_t(size)]();
}

void deleteFFTFREQS(FFTFREQS* pair) {
    delete[] pair->partOne;
    delete[] pair->partTwo;
    pair->partOne = nullptr;
    pair->partTwo = nullptr;
}

const char* debugWaveFolder() {
    // The folder is recomputed on each call, so the returned pointer holds only until the next
    // call.
    static std::string folder;
    const char* setting = std::getenv("QUOLTFX_DEBUG_WAVE_FOLDER");
    if (setting && *setting) {
        folder = setting;
    } else {
        std::error_code error;
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
        // /tmp is used when the system's temporary folder cannot be determined.
        folder = ((error ? std::filesystem::path("/tmp") : temporary) / "test").string();
    }
    return folder.c_str();
}

const char* debugWave2Folder() {
    static std::string folder;
    std::filesystem::path first(debugWaveFolder());
    // "/a/b/" has an empty last component, so its parent is taken first. The result is "/a/out",
    // the same as for "/a/b".
    if (!first.has_filename()) first = first.parent_path();  // a trailing '/'
    folder = (first.parent_path() / "out").string();
    return folder.c_str();
}

namespace {

// Scales and limits the block, prints the path and writes the file.
void exportWave(float* samples, int count, const char* path, bool pathFits) {
    // At least one element is allocated, so a count of 0 or less still gives an array to free.
    auto* wave = new short[size_t(count > 0 ? count : 1)];
    for (int i = 0; i < count; ++i) {
        samples[i] *= 0.7f;
        if (samples[i] > 1.0f) samples[i] = 1.0f;
        if (samples[i] < -1.0f) samples[i] = -1.0f;
        // For example, 0.5 is scaled to 0.35 and becomes 11468.
        wave[i] = short(samples[i] * 32767.0);
    }
    stdoutPrintf("%s\n", path);
    // An over-long path is reported as an error without writing, so a cut name never creates a
    // file.
    if (!pathFits ||
        convert2Aiff(path, wave, unsigned(count > 0 ? count : 0), 1, 16, 0, unsigned(count - 1), 48000.0f) != 0)
        stdoutPrintf("-> ERROR: A wave file could not be exported (created).");
    delete[] wave;
}

}  // namespace

void writeWave(float* samples, int count, int note, float frequency) {
    char path[1024];
    int n;
    if (frequency != 0.0f)
        n = std::snprintf(path, sizeof path, "%s/P-%d N-%d (%f Hz).aif", debugWaveFolder(), PATCH_NUMBER, note,
                          double(frequency));
    else n = std::snprintf(path, sizeof path, "%s/P-%d N-%d.aif", debugWaveFolder(), PATCH_NUMBER, note);
    // snprintf's return value tells whether the whole path fitted into the 1024 bytes.
    exportWave(samples, count, path, n >= 0 && size_t(n) < sizeof path);
}

void writeWave2(float* samples, int count, int number) {
    char path[1024];
    int n = std::snprintf(path, sizeof path, "%s/P-%d.aif", debugWave2Folder(), number);
    exportWave(samples, count, path, n >= 0 && size_t(n) < sizeof path);
}
