// Whole-file helpers: load, marker search, stereo split and block export.

#include "aiff/AiffConvert.h"

#include "foundation/Print.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Converts whole AIFF files through the QAIFF handle API: loadAiffFile reads a file into float
// channel buffers, findMarkers reads the first two marker positions, convertToMonoFiles splits a
// stereo file into two raw files, and convert2Aiff writes a sample block and then loop markers
// through setMarkers. Each entry point opens its own handle and closes it before returning, so no
// handle outlives a call. Results stay in the file-scope variables here for the getters to read.
// marker1, marker2 and sampleLen are shared by several entry points, so each new call overwrites
// what an earlier one left.
int marker1 = 0;
int marker2 = 0;
int sampleLen = 0;
// Frame count of the loaded file, kept as a float. It stays 0 when no conversion ran, so
// getAiffFileSize reports 0 for unsupported formats even though loadAiffFile returned the frame
// count.
float len = 0.0f;
// Allocated with malloc by loadAiffFile and owned here until cleanAiffFile frees them; right stays
// null for a mono file.
float* left = nullptr;
float* right = nullptr;

// Opens `path` for reading and reads its format; prints and returns null on failure.
AIFF_Handle* openForReading(const char* path, uint64_t* frames, int* channels, int* bits) {
    AIFF_Handle* handle = AIFF_OpenFile(path, AIFF_FLAG_READ);
    if (!handle) {
        stdoutPrintf("ERROR: File '%s' could not be opened.\n", path);
        return nullptr;
    }
    // A result below 1 counts as failure. The handle is closed here, so callers only ever close
    // handles that this function returned.
    if (AIFF_GetAudioFormat(handle, frames, channels, nullptr, bits, nullptr) < 1) {
        stdoutPrintf("ERROR: The audio format could not be read.\n");
        AIFF_CloseFile(handle);
        return nullptr;
    }
    return handle;
}

// Lists up to `wanted` marker positions into marker1 and marker2; true when more follow.
bool readFirstMarkers(AIFF_Handle* handle) {
    int id = 0;
    uint64_t position = 0;
    int found = 0;
    // Only the first two markers are kept, with positions truncated to int, and a third one stops
    // the walk at once. With fewer markers the globals keep their previous values, which is why
    // callers zero them first.
    while (AIFF_ReadMarker(handle, &id, &position, nullptr) == 1) {
        if (++found == 1) marker1 = int(position);
        else if (found == 2) marker2 = int(position);
        else return true;
    }
    return false;
}

// A buffer for `count` values of `size` bytes, null when it cannot be had.
void* allocate(uint64_t count, size_t size) {
    // Zero and counts above INT_MAX give null, which keeps the int(count) in readFloat in range;
    // for example, 2 channels of 1,200,000,000 frames are refused.
    if (count == 0 || count > uint64_t(INT_MAX)) return nullptr;
    return std::malloc(size_t(count) * size);
}

bool readInt16(AIFF_Handle* handle, int16_t* buffer, uint64_t count) {
    // Sizes here are in bytes, two per sample, and the read counts as complete only when every
    // byte arrives.
    return AIFF_ReadSamples(handle, buffer, size_t(count) * 2) == size_t(count) * 2;
}

bool readFloat(AIFF_Handle* handle, float* buffer, uint64_t count) {
    // Counts samples rather than bytes; allocate already capped count at INT_MAX.
    return AIFF_ReadSamplesFloat(handle, buffer, int(count)) == int(count);
}

// Common failure exit: buffer may be null, the handle is always closed, and the result is -1.
int failLoad(AIFF_Handle* handle, void* buffer, const char* message) {
    stdoutPrintf("%s", message);
    std::free(buffer);
    AIFF_CloseFile(handle);
    return -1;
}

}  // namespace

int loadAiffFile(const char* path) {
    // Reset before opening so that a failed open leaves the getters empty; the previous buffers
    // are dropped here, not freed.
    sampleLen = 0;
    len = 0.0f;
    left = nullptr;
    right = nullptr;
    uint64_t frames = 0;
    int channels = 0;
    int bits = 0;
    AIFF_Handle* handle = openForReading(path, &frames, &channels, &bits);
    if (!handle) return -1;
    sampleLen = int(frames);

    bool mono16 = channels == 1 && bits == 16;
    bool stereo16 = channels == 2 && bits == 16;
    bool stereo32 = channels == 2 && bits == 32;
    // Other formats and empty files skip conversion but still return the frame count, with left
    // null and len 0.
    if (frames > 0 && (mono16 || stereo16 || stereo32)) {
        uint64_t count = frames * uint64_t(channels);
        void* buffer = allocate(count, stereo32 ? sizeof(float) : sizeof(int16_t));
        if (!buffer)
            return failLoad(handle, nullptr,
                            stereo32 ? "ERROR: TCould not allocate sample buffer.\n"
                                     : "ERROR: Could not allocate sample buffer.\n");
        bool complete = stereo32 ? readFloat(handle, static_cast<float*>(buffer), count)
                                 : readInt16(handle, static_cast<int16_t*>(buffer), count);
        if (!complete) return failLoad(handle, buffer, "ERROR: The file could not be read completely.\n");
        left = static_cast<float*>(std::malloc(size_t(frames) * sizeof(float)));
        if (!left) return failLoad(handle, buffer, "ERROR: Could not allocate left buffer.\n");
        if (channels == 2) {
            right = static_cast<float*>(std::malloc(size_t(frames) * sizeof(float)));
            if (!right) return failLoad(handle, buffer, "ERROR: Could not allocate right buffer.\n");
        }
        for (uint64_t k = 0; k < frames; ++k) {
            for (int c = 0; c < channels; ++c) {
                // Samples are interleaved frame by frame: in stereo, frame 3's right sample is at
                // 3*2+1 = 7. Channel 0 goes to left and channel 1 to right.
                uint64_t i = k * uint64_t(channels) + uint64_t(c);
                // 16-bit values are divided by 32767, so 32767 maps to 1.0 and -32768 to about
                // -1.00003; 32-bit input is copied as floats.
                float value =
                    stereo32 ? static_cast<float*>(buffer)[i] : float(static_cast<int16_t*>(buffer)[i] / 32767.0);
                (c == 0 ? left : right)[k] = value;
            }
        }
        len = float(frames);
        std::free(buffer);
    }
    AIFF_CloseFile(handle);
    return sampleLen;
}

int getAiffFileSize() { return int(len); }
float* getAiffFileLeft() { return left; }
float* getAiffFileRight() { return right; }

// sampleLen and the markers are left as they are.
void cleanAiffFile() {
    std::free(left);
    std::free(right);
    left = nullptr;
    right = nullptr;
    len = 0.0f;
}

int findMarkers(const char* path) {
    // Zeroed first so that a failed open, or a file without markers, reports 0 for both positions.
    marker1 = marker2 = sampleLen = 0;
    uint64_t frames = 0;
    AIFF_Handle* handle = openForReading(path, &frames, nullptr, nullptr);
    if (!handle) return -1;
    sampleLen = int(frames);
    // More than two markers only produce a warning. The call still returns 0, and it also returns
    // 0 when the file has no markers.
    if (readFirstMarkers(handle)) stdoutPrintf("WARNING: Unsupported additional markers in audio file. Ignoring.\n");
    AIFF_CloseFile(handle);
    return 0;
}

int getMarker1() { return marker1; }
int getMarker2() { return marker2; }
int getSampleLen() { return sampleLen; }

namespace {

// Writes every second value of `samples` from `first` on, converted to the output format.
bool writeChannel(FILE* file, const void* samples, bool input16, int outBits, uint64_t frames, int first) {
    for (uint64_t k = 0; k < frames; ++k) {
        // Interleaved stereo: first is 0 for left and 1 for right, so frame 5 of the right channel
        // is at index 11.
        uint64_t i = 2 * k + uint64_t(first);
        size_t written;
        if (input16) {
            int16_t s = static_cast<const int16_t*>(samples)[i];
            // 16-bit input stays 16-bit only when outBits is 16; any other value writes floats.
            if (outBits == 16) {
                written = std::fwrite(&s, sizeof s, 1, file);
            } else {
                float f = float(s / 32767.0);
                written = std::fwrite(&f, sizeof f, 1, file);
            }
        } else {
            float f = static_cast<const float*>(samples)[i];
            if (outBits == 32) {
                written = std::fwrite(&f, sizeof f, 1, file);
            } else {
                // Float to 16-bit multiplies by 32767 and truncates toward zero, so 0.5 gives
                // 16383.
                auto s = int16_t(f * 32767.0);
                written = std::fwrite(&s, sizeof s, 1, file);
            }
        }
        if (written != 1) return false;
    }
    return true;
}

}  // namespace

int convertToMonoFiles(const char* path, const char* folder, const char* name, int outBits) {
    marker1 = marker2 = sampleLen = 0;
    uint64_t frames = 0;
    int channels = 0;
    int bits = 0;
    AIFF_Handle* handle = openForReading(path, &frames, &channels, &bits);
    if (!handle) return -1;
    sampleLen = int(frames);
    // The markers go into marker1 and marker2 for getMarker1 and getMarker2; extra markers are
    // ignored here without a warning.
    readFirstMarkers(handle);
    if (channels != 2) {
        stdoutPrintf("ERROR: The channel count of the file is not supported.\n");
        AIFF_CloseFile(handle);
        return -1;
    }
    // Other bit depths return 0 without creating any output file.
    if (bits != 16 && bits != 32) {
        AIFF_CloseFile(handle);
        return 0;
    }
    bool input16 = bits == 16;
    uint64_t count = frames * 2;
    // An empty file still gets a one-element buffer, so a null result can only mean an allocation
    // failure. The read is then skipped and both output files are created empty.
    void* buffer = allocate(count ? count : 1, input16 ? sizeof(int16_t) : sizeof(float));
    if (!buffer) return failLoad(handle, nullptr, "ERROR: Could not allocate sample buffer.\n");
    bool complete = count == 0 || (input16 ? readInt16(handle, static_cast<int16_t*>(buffer), count)
                                           : readFloat(handle, static_cast<float*>(buffer), count));
    if (!complete) return failLoad(handle, buffer, "ERROR: The file could not be read completely.\n");

    std::string base = std::string(folder) + name;
    std::string leftName = base + " (L).pcm";
    std::string rightName = base + " (R).pcm";
    // Each full output name is limited to 1023 characters.
    if (leftName.size() > 1023 || rightName.size() > 1023)
        return failLoad(handle, buffer, "ERROR: The name of the output files is too long.\n");
    FILE* leftFile = std::fopen(leftName.c_str(), "w+b");
    if (!leftFile) return failLoad(handle, buffer, "ERROR: The file for left channel could not be opened.\n");
    FILE* rightFile = std::fopen(rightName.c_str(), "w+b");
    if (!rightFile) {
        std::fclose(leftFile);
        return failLoad(handle, buffer, "ERROR: The file for right channel could not be opened.\n");
    }
    // The right channel is written only when the left one succeeded.
    bool written = writeChannel(leftFile, buffer, input16, outBits, frames, 0) &&
                   writeChannel(rightFile, buffer, input16, outBits, frames, 1);
    // fclose stands left of && so that both files are closed even after a failed write; a failed
    // close also fails the call.
    written = (std::fclose(leftFile) == 0) && written;
    written = (std::fclose(rightFile) == 0) && written;
    // On failure, any partly written .pcm files stay on disk.
    if (!written) return failLoad(handle, buffer, "ERROR: The channel files could not be written.\n");
    std::free(buffer);
    AIFF_CloseFile(handle);
    return 0;
}

int convert2Aiff(const char* path, const void* samples, unsigned int count, int channels, int bits, int loopStart,
                 unsigned int loopEnd, float sampleRate) {
    AIFF_Handle* handle = AIFF_OpenFile(path, AIFF_FLAG_WRITE | AIFF_FLAG_BIG_ENDIAN);
    if (!handle) return -1;
    bool ok = AIFF_SetAudioFormat(handle, channels, bits, sampleRate) == 1;
    // Whole host-order samples: 12 bits take two bytes, as the writer stores them.
    size_t bytes = size_t(count) * size_t((bits + 7) / 8);
    // The steps run in order and stop at the first one that does not return 1.
    ok = ok && AIFF_StartWritingSamples(handle) == 1 && AIFF_WriteSamples(handle, samples, bytes) == 1 &&
         AIFF_EndWritingSamples(handle) == 1;
    auto end = int32_t(loopEnd);
    // Markers are written only after the samples succeeded, and only when loopEnd taken as int32
    // lies past loopStart. For example, loopStart 100 with loopEnd 50 writes no markers and still
    // returns 0.
    if (ok && loopStart != -1 && end > loopStart && int64_t(end) - loopStart > 0 &&
        setMarkers(handle, loopStart, loopEnd) != 0) {
        stdoutPrintf("ERROR: Could not set loop markers!.");
        ok = false;
    }
    // The handle is closed on every path; a failed close turns success into -1.
    if (AIFF_CloseFile(handle) != 1) ok = false;
    return ok ? 0 : -1;
}

int setMarkers(AIFF_Handle* handle, int loopStart, unsigned int loopEnd) {
    // Markers must be written between AIFF_StartWritingMarkers and AIFF_EndWritingMarkers. A null
    // handle gives -1.
    if (!handle || AIFF_StartWritingMarkers(handle) != 1) return -1;
    // The globals are updated before any marker is written, so getMarker1 and getMarker2 show
    // these values even when writing fails.
    marker1 = loopStart;
    marker2 = int(loopEnd);
    int result = AIFF_WriteMarker(handle, uint64_t(uint32_t(loopStart)), "loop begin");
    // A result other than 1 from the first write is returned unchanged rather than as -1.
    if (result != 1) return result;
    AIFF_WriteMarker(handle, loopEnd, "loop end");
    return AIFF_EndWritingMarkers(handle) == 1 ? 0 : -1;
}

int convert2Aiff2(const char* /*path*/, const void* /*samples*/, unsigned int /*count*/) { return 0; }
