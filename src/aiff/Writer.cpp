// The writing half: header, format, sample data, markers and texts, with the sizes patched
// at the end. Every size the file holds is 32 bits wide: a write that would overflow one
// fails instead of wrapping it.

#include "aiff/QAiffPrivate.h"

#include <cstdlib>
#include <cstring>

namespace {

// Accepts only a non-null handle opened for writing.
bool isWriting(const AIFF_Handle* handle) { return handle && (handle->flags & AIFF_FLAG_WRITE); }

// True when `more` bytes still fit the FORM's 32-bit size.
bool formHasRoom(const AIFF_Handle* handle, uint64_t more) { return handle->formLength + more <= kMaxChunkSize; }

// Writes an 8-byte chunk header: the id, then the size, both big-endian.
bool writeHeader(FILE* stream, uint32_t id, uint32_t size) {
    unsigned char header[8];
    writeBE32(header, id);
    writeBE32(header + 4, size);
    return writeExact(stream, header, 8);
}

bool InitBuffer(AIFF_Handle* handle, uint64_t size) {
    // A buffer of the exact size is reused. A larger one is reused for two consecutive smaller
    // requests, and the third (shrinkCount reaching 3) frees it and allocates the exact size. An
    // exact-size hit leaves shrinkCount as it is.
    if (handle->convBuffer && handle->convBufferSize == size) return true;
    if (handle->convBuffer && handle->convBufferSize > size && ++handle->shrinkCount < 3) return true;
    std::free(handle->convBuffer);
    handle->shrinkCount = 0;
    // A request of 0 allocates 1 byte, so a null return from malloc(0) is not taken as failure.
    handle->convBuffer = size > SIZE_MAX ? nullptr : std::malloc(size_t(size ? size : 1));
    handle->convBufferSize = handle->convBuffer ? size : 0;
    return handle->convBuffer != nullptr;
}

void DestroyBuffer(AIFF_Handle* handle) {
    std::free(handle->convBuffer);
    handle->convBuffer = nullptr;
    handle->convBufferSize = 0;
    handle->shrinkCount = 0;
}

// Converts the conversion buffer's samples to the file's order in place and writes them.
int DoWriteSamples(AIFF_Handle* handle, size_t bytes) {
    // The room includes the pad byte needed if the running total turns odd. With 3 bytes already
    // written, 2 more make 5, so 3 bytes of room are needed.
    if (!formHasRoom(handle, bytes + ((handle->sampleBytes + bytes) & 1))) return -1;
    // Converts bytes / segmentSize samples in place. The endian flags chosen at open decide the
    // order the samples are written in.
    lpcm_swap_samples(handle->segmentSize, int(handle->flags), handle->convBuffer, handle->convBuffer,
                      bytes / size_t(handle->segmentSize));
    if (!writeExact(handle->stream, handle->convBuffer, bytes)) return -1;
    handle->sampleBytes += bytes;
    handle->formLength += bytes;
    return 1;
}

}  // namespace

AIFF_Handle* AIFF_WriteOpen(const char* path, int flags) {
    auto* handle = new AIFF_Handle;
    // The file is opened for update because the end of samples, the end of markers and close each
    // read a chunk header back before patching it.
    handle->stream = std::fopen(path, "w+b");
    if (!handle->stream) {
        releaseHandle(handle);
        return nullptr;
    }
    bool aifc = (flags & AIFF_FLAG_AIFC) != 0;
    unsigned char header[12];
    writeBE32(header, AIFF_FORM);
    // The FORM size starts as 4, counting only the form type. formLength always counts the bytes
    // after the FORM size field, so formLength + 8 is the file's end offset.
    writeBE32(header + 4, 4);
    writeBE32(header + 8, aifc ? AIFF_AIFC : AIFF_AIFF);
    handle->formLength = 4;
    handle->state = 0;
    bool ok = writeExact(handle->stream, header, 12);
    if (aifc) {
        unsigned char version[4];
        writeBE32(version, AIFC_VERSION_1);
        ok = ok && writeHeader(handle->stream, AIFF_FVER, 4) && writeExact(handle->stream, version, 4);
        // FVER adds 12 bytes: an 8-byte header and the 4-byte version.
        handle->formLength += 12;
        if (!(flags & (AIFF_FLAG_BIG_ENDIAN | AIFF_FLAG_LITTLE_ENDIAN))) flags |= AIFF_FLAG_BIG_ENDIAN;
    } else {
        // Plain AIFF is always big-endian, whatever the caller asked for. AIFC is big-endian
        // unless either order was requested.
        flags = (flags & ~AIFF_FLAG_LITTLE_ENDIAN) | AIFF_FLAG_BIG_ENDIAN;
    }
    if (!ok) {
        releaseHandle(handle);
        return nullptr;
    }
    handle->flags = uint32_t(flags) | AIFF_FLAG_WRITE;
    return handle;
}

int AIFF_SetAudioFormat(AIFF_Handle* handle, int channels, int bitsPerSample, double sampleRate) {
    if (!isWriting(handle)) return -1;
    // Allowed only before anything else is written, so a second call returns 0.
    if (handle->state != 0) return 0;
    if (channels < 1 || channels > 0xFFFF || bitsPerSample < 1 || bitsPerSample > 32) return -1;
    bool aifc = (handle->flags & AIFF_FLAG_AIFC) != 0;
    uint32_t code = (handle->flags & AIFF_FLAG_LITTLE_ENDIAN) ? AIFC_SOWT : AIFC_NONE;
    const char* name = get_aifx_enc_name(code);
    uint32_t size = 18;
    // AIFC adds the 4-byte compression code and its Pascal-style name to the 18 plain COMM bytes.
    if (aifc) size += 4 + uint32_t(PASCALOutGetLength(name));

    unsigned char fields[22];
    writeBE16(fields, uint16_t(channels));
    // The frame count is written as 0 here and patched by AIFF_EndWritingSamples.
    writeBE32(fields + 2, 0);
    writeBE16(fields + 6, uint16_t(bitsPerSample));
    ieee754_write_extended(fields + 8, sampleRate);
    writeBE32(fields + 18, code);
    if (!writeHeader(handle->stream, AIFF_COMM, size) || !writeExact(handle->stream, fields, aifc ? 22 : 18)) return -1;
    if (aifc && PASCALOutWrite(handle->stream, name) != PASCALOutGetLength(name)) return -1;
    handle->formLength += 8;
    // After adding the header, formLength equals the file offset of the COMM header, for example
    // 12 for plain AIFF. The frame count is later found at commOffset + 10.
    handle->commOffset = handle->formLength;
    handle->formLength += size;
    handle->segmentSize = bitsPerSample / 8 + (bitsPerSample % 8 ? 1 : 0);
    handle->state = 1;
    return 1;
}

int AIFF_StartWritingSamples(AIFF_Handle* handle) {
    if (!isWriting(handle)) return -1;
    if (handle->state != 1) return 0;
    static const unsigned char zeros[8] = {};
    // Writes an SSND header of size 8 followed by a zero data offset and a zero block size.
    // AIFF_EndWritingSamples adds sampleBytes to that 8.
    if (!writeHeader(handle->stream, AIFF_SSND, 8) || !writeExact(handle->stream, zeros, 8)) return -1;
    handle->formLength += 8;
    handle->ssndOffset = handle->formLength;
    handle->formLength += 8;
    handle->sampleBytes = 0;
    handle->state = 2;
    return 1;
}

int AIFF_WriteSamples(AIFF_Handle* handle, const void* samples, size_t bytes) {
    if (!isWriting(handle)) return -1;
    if (handle->state != 2) return 0;
    // A byte count that is not whole samples returns 0. Zero bytes is accepted.
    if (bytes % size_t(handle->segmentSize) != 0) return 0;
    if (!formHasRoom(handle, bytes + 1)) return -1;
    if (!InitBuffer(handle, bytes)) return -1;
    // Copied because the conversion runs in place and the caller's samples are const.
    if (bytes) std::memcpy(handle->convBuffer, samples, bytes);
    return DoWriteSamples(handle, bytes);
}

int AIFF_WriteSamples32Bit(AIFF_Handle* handle, const int32_t* samples, int count) {
    // Misuse here, including the wrong state, returns -1, where AIFF_WriteSamples returns 0 for
    // the wrong state.
    if (!isWriting(handle) || handle->state != 2 || handle->segmentSize == 0 || count < 1) return -1;
    int segment = handle->segmentSize;
    size_t bytes = size_t(segment) * size_t(count);
    if (!formHasRoom(handle, bytes + 1)) return -1;
    if (!InitBuffer(handle, bytes)) return -1;
    auto* out = static_cast<unsigned char*>(handle->convBuffer);
    for (int i = 0; i < count; ++i) {
        uint32_t s = uint32_t(samples[i]);
        unsigned char* d = out + size_t(i) * size_t(segment);
        switch (segment) {
        // This is the inverse of AIFF_ReadSamples32Bit: the top byte goes last, so 0x12340000 in a
        // 2-byte segment becomes 34 12 before DoWriteSamples puts it into file order.
        case 1: d[0] = uint8_t(s >> 24); break;
        case 2:
            d[0] = uint8_t(s >> 16);
            d[1] = uint8_t(s >> 24);
            break;
        case 3:
            d[0] = uint8_t(s >> 8);
            d[1] = uint8_t(s >> 16);
            d[2] = uint8_t(s >> 24);
            break;
        default: std::memcpy(d, &s, 4); break;
        }
    }
    return DoWriteSamples(handle, bytes);
}

int AIFF_EndWritingSamples(AIFF_Handle* handle) {
    if (!isWriting(handle)) return -1;
    if (handle->state != 2) return 0;
    DestroyBuffer(handle);
    // An odd data length gets its pad byte before the sizes are patched.
    if (handle->sampleBytes & 1) {
        if (std::fputc(0, handle->stream) == EOF) return -1;
        handle->formLength += 1;
    }
    unsigned char header[8];
    // The SSND id is read back before patching, so a misplaced offset fails instead of overwriting
    // sample data.
    if (!seekTo(handle->stream, handle->ssndOffset) || !readExact(handle->stream, header, 8) ||
        readBE32(header) != AIFF_SSND)
        return -1;
    writeBE32(header + 4, uint32_t(readBE32(header + 4) + handle->sampleBytes));
    if (!seekTo(handle->stream, handle->ssndOffset) || !writeExact(handle->stream, header, 8)) return -1;

    unsigned char comm[16];
    if (!seekTo(handle->stream, handle->commOffset) || !readExact(handle->stream, comm, 16) ||
        readBE32(comm) != AIFF_COMM)
        return -1;
    uint32_t channels = readBE16(comm + 8);
    // Channels are read back from COMM. For example, 4000 bytes of stereo 16-bit data give 4000 /
    // 2 / 2 = 1000 frames.
    uint64_t frames =
        (channels && handle->segmentSize) ? handle->sampleBytes / channels / uint64_t(handle->segmentSize) : 0;
    unsigned char count[4];
    writeBE32(count, uint32_t(frames));
    // After patching, the stream returns to the end, formLength + 8, so later chunks are appended.
    if (!seekTo(handle->stream, handle->commOffset + 10) || !writeExact(handle->stream, count, 4) ||
        !seekTo(handle->stream, handle->formLength + 8))
        return -1;
    handle->state = 3;
    return 1;
}

int AIFF_StartWritingMarkers(AIFF_Handle* handle) {
    // Allowed only after the samples are ended or after a previous marker chunk. The 10 bytes are
    // an 8-byte header plus a 2-byte count, both patched at the end.
    if (!isWriting(handle) || handle->state != 3) return -1;
    if (!formHasRoom(handle, 10)) return -1;
    static const unsigned char none[2] = {};
    if (!writeHeader(handle->stream, AIFF_MARK, 2)) return -1;
    handle->formLength += 8;
    handle->markOffset = handle->formLength;
    if (!writeExact(handle->stream, none, 2)) return -1;
    handle->formLength += 2;
    handle->markerIndex = 0;
    handle->state = 4;
    return 1;
}

int AIFF_WriteMarker(AIFF_Handle* handle, uint64_t position, const char* name) {
    if (!isWriting(handle) || handle->state != 4) return -1;
    // Ids run from 1 in order. After 65535 markers, further calls return 0 and write nothing.
    if (handle->markerIndex >= 65535) return 0;
    // A null name is written as two zero bytes, an empty Pascal string with its pad.
    int nameBytes = name ? PASCALOutGetLength(name) : 2;
    if (!formHasRoom(handle, 6 + uint64_t(nameBytes))) return -1;
    unsigned char fields[6];
    writeBE16(fields, uint16_t(handle->markerIndex + 1));
    writeBE32(fields + 2, uint32_t(position));
    if (!writeExact(handle->stream, fields, 6)) return -1;
    handle->formLength += 6;
    if (name) {
        if (PASCALOutWrite(handle->stream, name) != nameBytes) return -1;
    } else {
        static const unsigned char empty[2] = {};
        if (!writeExact(handle->stream, empty, 2)) return -1;
    }
    handle->formLength += uint64_t(nameBytes);
    ++handle->markerIndex;
    return 1;
}

int AIFF_EndWritingMarkers(AIFF_Handle* handle) {
    if (!isWriting(handle) || handle->state != 4) return -1;
    unsigned char id[4];
    if (!seekTo(handle->stream, handle->markOffset) || !readExact(handle->stream, id, 4) || readBE32(id) != AIFF_MARK)
        return -1;
    unsigned char fields[6];
    // The MARK size is the bytes from its data to the end: (formLength + 8) - (markOffset + 8).
    // The count follows right after the size.
    writeBE32(fields, uint32_t(handle->formLength - handle->markOffset));
    writeBE16(fields + 4, uint16_t(handle->markerIndex));
    if (!seekTo(handle->stream, handle->markOffset + 4) || !writeExact(handle->stream, fields, 6) ||
        !seekTo(handle->stream, handle->formLength + 8))
        return -1;
    // Back to state 3, so another marker chunk may follow.
    handle->state = 3;
    return 1;
}

int set_iff_attribute(AIFF_Handle* handle, uint32_t id, const char* text) {
    size_t length = std::strlen(text);
    // The chunk size excludes the pad. "abc" writes a size of 3 and takes 8 + 3 + 1 = 12 bytes.
    uint64_t total = 8 + uint64_t(length) + (length & 1);
    if (!formHasRoom(handle, total)) return -1;
    if (!writeHeader(handle->stream, id, uint32_t(length)) || !writeExact(handle->stream, text, length)) return -1;
    if ((length & 1) && std::fputc(0, handle->stream) == EOF) return -1;
    handle->formLength += total;
    return 1;
}

int AIFF_SetAttribute(AIFF_Handle* handle, uint32_t id, const char* text) {
    if (!isWriting(handle) || !text) return -1;
    return set_iff_attribute(handle, id, text);
}

int AIFF_CloneAttributes(AIFF_Handle* handle, AIFF_Handle* source, int withMarkers) {
    if (!isWriting(handle)) return -1;
    if (!source || !(source->flags & AIFF_FLAG_READ)) return -1;
    int result = 1;
    // Texts absent from the source are skipped. Reading each one drops the source's prepared
    // decoder, so its next sample read starts again at the first sample.
    for (uint32_t id : {AIFF_NAME, AIFF_AUTH, AIFF_COPY, AIFF_ANNO}) {
        char* text = AIFF_GetAttribute(source, id);
        if (!text) continue;
        int written = set_iff_attribute(handle, id, text);
        std::free(text);
        // The first result below 1 is kept, but copying goes on.
        if (result >= 1) result = written;
    }
    if (!withMarkers) return result;
    int started = AIFF_StartWritingMarkers(handle);
    if (started < 1) return started;
    int id = 0;
    uint64_t position = 0;
    char* name = nullptr;
    // Markers are copied one by one with their positions and names. The writer numbers them anew
    // from 1.
    while (AIFF_ReadMarker(source, &id, &position, &name) == 1) {
        int written = AIFF_WriteMarker(handle, position, name);
        std::free(name);
        name = nullptr;
        if (result >= 1) result = written;
    }
    int ended = AIFF_EndWritingMarkers(handle);
    if (ended < 1) return ended;
    return result;
}

int AIFF_WriteClose(AIFF_Handle* handle) {
    // Returns 1 when the handle closes in state 3, 2 otherwise, and -1 when a patch, the read-back
    // or fclose fails.
    int result = handle->state == 3 ? 1 : 2;
    unsigned char header[12];
    bool ok = seekTo(handle->stream, 0) && readExact(handle->stream, header, 12) && readBE32(header) == AIFF_FORM;
    if (ok) {
        writeBE32(header + 4, uint32_t(handle->formLength));
        ok = seekTo(handle->stream, 0) && writeExact(handle->stream, header, 12);
    }
    FILE* stream = handle->stream;
    handle->stream = nullptr;
    // The stream is closed and the handle released even when the header patch failed.
    if (std::fclose(stream) != 0) ok = false;
    releaseHandle(handle);
    return ok ? result : -1;
}
