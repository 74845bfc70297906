// The reading half: open and header checks, format, texts, markers, instrument data and
// sample delivery through the decoders.

#include "aiff/QAiffPrivate.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Accepts only a non-null handle opened for reading, so a writing handle passed to a reader entry
// point gets the misuse result instead of touching reader state.
bool isReading(const AIFF_Handle* handle) { return handle && (handle->flags & AIFF_FLAG_READ); }

bool isAiffForm(const AIFF_Handle* handle) { return handle->formType == AIFF_AIFF || handle->formType == AIFF_AIFC; }

// Renders a four-character code for error texts, high byte first, with any byte outside printable
// ASCII shown as '?', so AIFF_ID("AIFF") gives "AIFF" and a code holding a zero byte never cuts
// the message short.
std::string idText(uint32_t id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char((id >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

// Bytes one sample takes in the file, 0 when the compression is not known.
uint64_t fileBytesPerSample(const AIFF_Handle* handle) {
    // Uncompressed data takes segmentSize bytes per sample, so 24-bit gives 3. The two logarithmic
    // codes take 1 byte in the file even though their segmentSize is 2. Returning 0 for an unknown
    // code makes formatIsSound skip its frame-count check.
    switch (handle->audioFormat) {
    case AIFC_NONE: return uint64_t(handle->segmentSize);
    case AIFC_FL32: return 4;
    case AIFC_ULAW:
    case AIFC_ALAW: return 1;
    default: return 0;
    }
}

// Parses COMM: the format fields and the compression type.
int init_aifx(AIFF_Handle* handle) {
    // The reads that follow start right at the chunk's data, which is where this relies on
    // find_iff_chunk leaving the stream.
    uint32_t size = 0;
    if (!find_iff_chunk(AIFF_COMM, handle, &size) || size < 18) {
        setOpenError("no COMM chunk of at least 18 bytes");
        return -1;
    }
    unsigned char fields[18];
    if (!readExact(handle->stream, fields, sizeof fields)) {
        setOpenError("the COMM chunk is truncated");
        return -1;
    }
    uint64_t consumed = 18;
    handle->channels = readBE16(fields);
    handle->frameCount = readBE32(fields + 2);
    handle->bitsPerSample = readBE16(fields + 6);
    handle->sampleRate = ieee754_read_extended(fields + 8);
    // Rounds the bit count up to whole bytes: 12 bits give 1 + 1 = 2, 24 bits give 3, 8 bits give
    // 1.
    handle->segmentSize = handle->bitsPerSample / 8 + (handle->bitsPerSample % 8 ? 1 : 0);

    // Plain AIFF, or an AIFC COMM too short to hold a compression type, is read as uncompressed
    // big-endian data.
    if (size < 22 || handle->formType != AIFF_AIFC) {
        handle->audioFormat = AIFC_NONE;
        handle->flags |= AIFF_FLAG_BIG_ENDIAN;
    } else {
        unsigned char type[4];
        if (!readExact(handle->stream, type, 4)) {
            setOpenError("the COMM chunk is truncated");
            return -1;
        }
        consumed += 4;
        uint32_t code = readBE32(type);
        // Upper- and lower-case spellings collapse to one canonical code, so later switches test
        // only AIFC_FL32, AIFC_ULAW and AIFC_ALAW.
        switch (code) {
        case AIFC_FL32:
        case AIFC_FL32_LOWER:
            handle->audioFormat = AIFC_FL32;
            handle->segmentSize = 4;
            handle->bitsPerSample = 32;
            handle->flags |= AIFF_FLAG_BIG_ENDIAN;
            break;
        case AIFC_NONE:
        case AIFC_LPCM:
        case AIFC_TWOS:
            handle->audioFormat = AIFC_NONE;
            handle->flags |= AIFF_FLAG_BIG_ENDIAN;
            break;
        case AIFC_SOWT:
            handle->audioFormat = AIFC_NONE;
            handle->flags |= AIFF_FLAG_LITTLE_ENDIAN;
            break;
        case AIFC_ALAW:
        case AIFC_ALAW_LOWER:
            handle->audioFormat = AIFC_ALAW;
            // For A-law and µ-law, segmentSize and bitsPerSample describe the 16-bit samples that
            // alawdec and ulawdec return, not the single byte stored per sample.
            handle->segmentSize = 2;
            handle->bitsPerSample = 13;
            break;
        case AIFC_ULAW:
        case AIFC_ULAW_LOWER:
            handle->audioFormat = AIFC_ULAW;
            handle->segmentSize = 2;
            handle->bitsPerSample = 14;
            break;
        // An unrecognised code does not fail the open. It is kept as AIFC_UNKNOWN, and
        // formatIsSound then skips the sample-size and frame-count checks for it.
        default: handle->audioFormat = AIFC_UNKNOWN; break;
        }
    }
    if (handle->flags & AIFF_FLAG_NOT_SEEKABLE) {
        // The next search goes on from here: step over the rest of COMM and its pad.
        uint64_t rest = uint64_t(size) + (size & 1);
        // The rest includes the pad byte. An AIFC COMM of size 23 gives rest 24, and after 22
        // bytes consumed, 2 are skipped.
        if (rest > consumed && !skipBytes(handle, rest - consumed)) {
            setOpenError("the COMM chunk is truncated");
            return -1;
        }
    }
    return 1;
}

// Every chunk of a seekable file must end within the file.
bool chunksFitFile(AIFF_Handle* handle) {
    // The walk starts at 12, past the FORM id, size and form type. Each odd size adds its pad
    // byte, so a chunk at 12 of size 5 ends at 25 and the next header is read at 26. Fewer than 8
    // trailing bytes end the walk without complaint.
    uint64_t position = 12;
    while (position + 8 <= handle->fileSize) {
        unsigned char header[8];
        if (!seekTo(handle->stream, position) || !readExact(handle->stream, header, 8)) {
            setOpenError("a chunk header cannot be read");
            return false;
        }
        uint32_t size = readBE32(header + 4);
        // The sum is 64-bit, so a size near 4 GiB cannot wrap around and slip under fileSize.
        uint64_t end = position + 8 + size;
        if (end > handle->fileSize) {
            setOpenError("chunk '" + idText(readBE32(header)) + "' of " + std::to_string(size) +
                         " bytes runs past the end of the file");
            return false;
        }
        position = end + (size & 1);
    }
    return true;
}

// The checks that keep later reads and buffer sizes sound.
bool formatIsSound(AIFF_Handle* handle) {
    // The checks run in this order: channels, then bit range for uncompressed data only. A stream
    // of unknown size stops after those, because the size and SSND checks need seeking.
    if (handle->channels < 1) {
        setOpenError("COMM gives 0 channels");
        return false;
    }
    if (handle->audioFormat == AIFC_NONE && (handle->bitsPerSample < 1 || handle->bitsPerSample > 32)) {
        setOpenError("COMM gives a sample size of " + std::to_string(handle->bitsPerSample) +
                     " bits (1 to 32 are readable)");
        return false;
    }
    if (handle->fileSize == kUnknownSize) return true;
    uint64_t bytes = fileBytesPerSample(handle);
    // The product cannot overflow: at most 2^32 frames × 2^16 channels × 4 bytes. For example,
    // 1000 stereo 16-bit frames need 4000 bytes, which must not exceed fileSize.
    if (bytes > 0 && handle->frameCount * uint64_t(handle->channels) * bytes > handle->fileSize) {
        setOpenError("COMM gives " + std::to_string(handle->frameCount) + " frames, more than the file holds");
        return false;
    }
    uint32_t size = 0;
    // A missing SSND is not refused here. Only a present one must be well formed.
    if (find_iff_chunk(AIFF_SSND, handle, &size)) {
        unsigned char fields[8];
        if (size < 8 || !readExact(handle->stream, fields, 8)) {
            setOpenError("the SSND chunk is shorter than its 8-byte header");
            return false;
        }
        // size - 8 cannot wrap, because the size < 8 test above short-circuits first. A chunk of
        // size 8 therefore admits only offset 0.
        if (readBE32(fields) > size - 8) {
            setOpenError("the SSND offset of " + std::to_string(readBE32(fields)) +
                         " bytes lies past the end of its chunk");
            return false;
        }
    }
    return true;
}

// Positions the stream on the first sample and records how many data bytes follow. A chunk of size
// 1008 with offset 16 gives soundLength 1008 - 8 - 16 = 984. The offset bytes are skipped so the
// decoder starts reading at sample data.
int do_aifx_prepare(AIFF_Handle* handle) {
    uint32_t size = 0;
    if (!find_iff_chunk(AIFF_SSND, handle, &size) || size < 8) return -1;
    unsigned char fields[8];
    if (!readExact(handle->stream, fields, 8)) return -1;
    uint32_t offset = readBE32(fields);
    if (offset > size - 8) return -1;
    handle->soundLength = uint64_t(size) - 8 - offset;
    handle->soundPosition = 0;
    if (offset > 0 && !skipBytes(handle, offset)) return -1;
    return 1;
}

int get_aifx_instrument(AIFF_Handle* handle, AIFF_Instrument* instrument) {
    uint32_t size = 0;
    // Only a 20-byte INST is accepted: 6 note and velocity bytes, the gain, then two loops of play
    // mode, begin marker id and end marker id. Any other size returns 0.
    if (!find_iff_chunk(AIFF_INST, handle, &size) || size != 20) return 0;
    unsigned char data[20];
    if (!readExact(handle->stream, data, sizeof data)) return 0;
    instrument->baseNote = data[0];
    instrument->detune = int8_t(data[1]);
    instrument->lowNote = data[2];
    instrument->highNote = data[3];
    instrument->lowVelocity = data[4];
    instrument->highVelocity = data[5];
    instrument->gain = int16_t(readBE16(data + 6));
    instrument->sustainLoop.playMode = readBE16(data + 8);
    instrument->releaseLoop.playMode = readBE16(data + 14);
    int ids[4] = {readBE16(data + 10), readBE16(data + 12), readBE16(data + 16), readBE16(data + 18)};
    uint64_t positions[4] = {0, 0, 0, 0};

    // The INST read moved the stream: any listing starts again from the first marker.
    handle->state = 0;
    int id = 0;
    uint64_t position = 0;
    char* name = nullptr;
    // Every marker is scanned, so when ids repeat the last match wins. Loop ids with no matching
    // marker keep position 0. The scan stops at the first result other than 1.
    while (read_aifx_marker(handle, &id, &position, &name) == 1) {
        std::free(name);
        name = nullptr;
        for (int i = 0; i < 4; ++i)
            if (ids[i] == id) positions[i] = position;
    }
    // Reset again after the scan, so an interrupted listing leaves no half-walked MARK behind for
    // the next AIFF_ReadMarker.
    handle->state = 0;
    instrument->sustainLoop.beginLoop = positions[0];
    instrument->sustainLoop.endLoop = positions[1];
    instrument->releaseLoop.beginLoop = positions[2];
    instrument->releaseLoop.endLoop = positions[3];
    return 1;
}

}  // namespace

AIFF_Handle* AIFF_ReadOpen(const char* path, int flags) {
    // Cleared first, so a successful open leaves AIFF_LastOpenError empty, and each failure below
    // overwrites it with its own reason.
    setOpenError("");
    auto* handle = new AIFF_Handle;
    handle->stream = std::fopen(path, "rb");
    if (!handle->stream) {
        setOpenError(std::string("cannot open '") + path + "' for reading");
        releaseHandle(handle);
        return nullptr;
    }
    handle->flags = uint32_t(flags) | AIFF_FLAG_READ;
    handle->fileSize = kUnknownSize;
    // The size comes from seeking to the end with the POSIX fseeko/ftello pair. A stream that
    // cannot do this is refused rather than read without size checks.
    if (!(handle->flags & AIFF_FLAG_NOT_SEEKABLE)) {
        off_t end = -1;
        if (fseeko(handle->stream, 0, SEEK_END) == 0) end = ftello(handle->stream);
        if (end < 0 || !seekTo(handle->stream, 0)) {
            setOpenError("the file cannot seek (open it as not seekable)");
            releaseHandle(handle);
            return nullptr;
        }
        handle->fileSize = uint64_t(end);
    }

    unsigned char header[12];
    bool ok = false;
    // The id is read apart from the rest, so a file shorter than 12 bytes that does not begin with
    // FORM is reported as not IFF rather than as truncated.
    if (!readExact(handle->stream, header, 4) || readBE32(header) != AIFF_FORM) {
        setOpenError("not an IFF file: no FORM header");
    } else if (!readExact(handle->stream, header + 4, 8)) {
        setOpenError("the FORM header is truncated");
    } else if (readBE32(header + 4) == 0) {
        setOpenError("the FORM size is 0");
    } else if (readBE32(header + 8) != AIFF_AIFF && readBE32(header + 8) != AIFF_AIFC) {
        setOpenError("the form type '" + idText(readBE32(header + 8)) + "' is neither AIFF nor AIFC");
    } else {
        handle->formType = readBE32(header + 8);
        // Short-circuit order matters. The chunk walk needs a known size and runs before COMM is
        // parsed, and formatIsSound needs the fields init_aifx filled in. Each failing step has
        // already recorded its reason.
        ok = (handle->fileSize == kUnknownSize || chunksFitFile(handle)) && init_aifx(handle) == 1 &&
             formatIsSound(handle);
    }
    if (!ok) {
        releaseHandle(handle);
        return nullptr;
    }
    // State 0 means no decoder is built and no marker listing is in progress.
    handle->state = 0;
    return handle;
}

void AIFF_ReadClose(AIFF_Handle* handle) {
    // The decoder's destroy runs before the handle and its buffers are freed.
    Unprepare(handle);
    releaseHandle(handle);
}

// State 1 has a built decoder, which is destroyed here. State 2 marks a marker listing in progress
// and is kept, so successive AIFF_ReadMarker calls continue it. Every other state goes back to 0.
void Unprepare(AIFF_Handle* handle) {
    if (handle->state == 1) {
        if (handle->decoder && handle->decoder->destroy) handle->decoder->destroy(handle);
        handle->state = 0;
    } else if (handle->state != 2) {
        handle->state = 0;
    }
}

// Already prepared returns at once. Otherwise the SSND is found again, which moves the stream, and
// a decoder is chosen and constructed. The decoder and state 1 are recorded only after construct
// succeeds, so a failure leaves them as they were.
int Prepare(AIFF_Handle* handle) {
    if (handle->state == 1) return 1;
    if (!isAiffForm(handle)) return -1;
    int result = do_aifx_prepare(handle);
    if (result < 1) return result;
    const AIFF_Decoder* decoder = FindDecoder(handle->audioFormat);
    if (!decoder) return -1;
    if (decoder->construct) {
        result = decoder->construct(handle);
        if (result < 1) return result;
    }
    handle->decoder = decoder;
    handle->state = 1;
    return 1;
}

int AIFF_GetAudioFormat(AIFF_Handle* handle, uint64_t* frames, int* channels, double* sampleRate, int* bitsPerSample,
                        int* segmentSize) {
    // Any out pointer may be null. A µ-law file reports 14 bits in 2-byte segments, as init_aifx
    // set them.
    if (!isReading(handle)) return -1;
    if (frames) *frames = handle->frameCount;
    if (channels) *channels = handle->channels;
    if (sampleRate) *sampleRate = handle->sampleRate;
    if (bitsPerSample) *bitsPerSample = handle->bitsPerSample;
    if (segmentSize) *segmentSize = handle->segmentSize;
    return 1;
}

char* get_iff_attribute(AIFF_Handle* handle, uint32_t id) {
    uint32_t size = 0;
    if (!find_iff_chunk(id, handle, &size) || size == 0) return nullptr;
    // Grown as the bytes arrive, so a size the stream cannot back never sizes a buffer.
    char* text = nullptr;
    size_t have = 0;
    while (have < size) {
        // Reads in pieces of at most 64 KiB plus one byte for the terminator. A 100000-byte chunk
        // takes a 65536-byte piece, then a 34464-byte one.
        size_t piece = size - have < 65536 ? size - have : 65536;
        char* grown = static_cast<char*>(std::realloc(text, have + piece + 1));
        if (!grown || !readExact(handle->stream, grown + have, piece)) {
            // A failed realloc leaves text owned and grown null. After a successful one, grown
            // holds the possibly moved block.
            std::free(grown ? grown : text);
            return nullptr;
        }
        text = grown;
        have += piece;
    }
    text[have] = '\0';
    // A stream that cannot seek goes on from here: step over the pad byte.
    if ((handle->flags & AIFF_FLAG_NOT_SEEKABLE) && (size & 1)) skipBytes(handle, 1);
    return text;
}

char* AIFF_GetAttribute(AIFF_Handle* handle, uint32_t id) {
    if (!isReading(handle)) return nullptr;
    // The chunk search moves the stream, so a built decoder is dropped first, and the next sample
    // read prepares again from the start of SSND.
    Unprepare(handle);
    if (!isAiffForm(handle)) return nullptr;
    return get_iff_attribute(handle, id);
}

int read_aifx_marker(AIFF_Handle* handle, int* id, uint64_t* position, char** name) {
    // State 2 means the MARK count has been read and the stream sits on the next marker. Otherwise
    // MARK is searched for afresh, and a missing MARK returns 0.
    if (handle->state != 2) {
        uint32_t size = 0;
        if (!find_iff_chunk(AIFF_MARK, handle, &size)) return 0;
        if (size < 2) return -1;
        unsigned char count[2];
        if (!readExact(handle->stream, count, 2)) return -1;
        handle->markerCount = readBE16(count);
        handle->markerIndex = 0;
        handle->state = 2;
    }
    // After the last marker the state drops to 0, so the following call restarts the listing from
    // the first marker.
    if (handle->markerIndex >= uint32_t(handle->markerCount)) {
        handle->state = 0;
        return 0;
    }
    unsigned char fields[6];
    // Each marker is a 2-byte id, a 4-byte frame position, then a Pascal-style name. The outputs
    // are set only after the name has been read or skipped.
    if (!readExact(handle->stream, fields, 6)) return -1;
    if (name) {
        int length = 0;
        *name = PASCALInRead(handle->stream, &length);
    } else {
        int length = PASCALInGetLength(handle->stream);
        if (length < 0 || !skipBytes(handle, uint64_t(length))) return -1;
    }
    if (id) *id = readBE16(fields);
    if (position) *position = readBE32(fields + 2);
    ++handle->markerIndex;
    return 1;
}

int AIFF_ReadMarker(AIFF_Handle* handle, int* id, uint64_t* position, char** name) {
    if (!isReading(handle)) return -1;
    // Unprepare keeps state 2, so repeated calls walk the list. A sample read or seek in between
    // prepares, and the listing is lost.
    Unprepare(handle);
    if (!isAiffForm(handle)) return 0;
    return read_aifx_marker(handle, id, position, name);
}

int AIFF_GetInstrumentData(AIFF_Handle* handle, AIFF_Instrument* instrument) {
    if (!isReading(handle)) return -1;
    Unprepare(handle);
    if (!isAiffForm(handle)) return 0;
    return get_aifx_instrument(handle, instrument);
}

size_t AIFF_ReadSamples(AIFF_Handle* handle, void* buffer, size_t bytes) {
    // Misuse and failure both come back as 0, since size_t cannot carry -1. Prepare builds the
    // decoder on the first call.
    if (!isReading(handle) || Prepare(handle) < 1 || !handle->decoder->readLpcm) return 0;
    return handle->decoder->readLpcm(handle, buffer, bytes);
}

int AIFF_ReadSamplesFloat(AIFF_Handle* handle, float* buffer, int count) {
    if (!isReading(handle)) return -1;
    // Only whole frames are accepted: a stereo request of 5 values returns 0.
    if (count < 1 || count % handle->channels != 0) return 0;
    int result = Prepare(handle);
    if (result < 1) return result;
    if (!handle->decoder->readFloat32) return -1;
    return handle->decoder->readFloat32(handle, buffer, count);
}

int AIFF_ReadSamples32Bit(AIFF_Handle* handle, int32_t* samples, int count) {
    if (!isReading(handle)) return -1;
    if (count % handle->channels != 0) return 0;
    int segment = handle->segmentSize;
    if (count < 1 || segment < 1 || segment > 4) {
        std::free(handle->convBuffer);
        handle->convBuffer = nullptr;
        handle->convBufferSize = 0;
        return -1;
    }
    // The file-order samples land in convBuffer first. A 3-byte segment and count 512 need 1536
    // bytes, and the buffer is only replaced when it is too small.
    uint64_t needed = uint64_t(segment) * uint64_t(count);
    if (handle->convBufferSize < needed) {
        std::free(handle->convBuffer);
        handle->convBuffer = std::malloc(size_t(needed));
        handle->convBufferSize = handle->convBuffer ? needed : 0;
        if (!handle->convBuffer) return -1;
    }
    size_t got = AIFF_ReadSamples(handle, handle->convBuffer, size_t(needed));
    // Less than one segment means the data has ended and returns 0. A byte count that is not whole
    // segments returns -1. Both free the buffer.
    if (got < size_t(segment) || got % size_t(segment) != 0) {
        std::free(handle->convBuffer);
        handle->convBuffer = nullptr;
        handle->convBufferSize = 0;
        return got < size_t(segment) ? 0 : -1;
    }
    int n = int(got / size_t(segment));
    const auto* bytes = static_cast<const unsigned char*>(handle->convBuffer);
    for (int i = 0; i < n; ++i) {
        const unsigned char* s = bytes + size_t(i) * size_t(segment);
        uint32_t v = 0;
        switch (segment) {
        // Each segment's last byte becomes the top byte. The bytes 34 12 of a 16-bit sample give
        // 0x12340000, and 4-byte segments are copied as they are.
        case 1: v = uint32_t(s[0]) << 24; break;
        case 2: v = uint32_t(s[0]) << 16 | uint32_t(s[1]) << 24; break;
        case 3: v = uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24; break;
        default: std::memcpy(&v, s, 4); break;
        }
        samples[i] = int32_t(v);
    }
    return n;
}

int AIFF_Seek(AIFF_Handle* handle, uint64_t frame) {
    // A non-seekable stream is refused. Otherwise the decoder is rebuilt from the start of SSND
    // before its own seek runs.
    if (!isReading(handle) || (handle->flags & AIFF_FLAG_NOT_SEEKABLE)) return -1;
    Unprepare(handle);
    int result = Prepare(handle);
    if (result < 1) return result;
    if (!handle->decoder->seek) return -1;
    return handle->decoder->seek(handle, frame);
}
