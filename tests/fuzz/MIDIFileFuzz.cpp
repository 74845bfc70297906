// libFuzzer target for the Standard MIDI File reader of the music-sequence interface. Built
// with libFuzzer by build-fuzzers.sh in this folder; the CMake build replays its committed
// inputs (CMakeLists.txt).
//
// The first byte picks the load flags, the rest is the file. Whatever the reader accepts
// must be written and the written file must load again.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/Print.h"
#include "music/MusicSequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    StdoutCapture quiet;  // refusals log a line each
    MusicSequenceLoadFlags flags = data[0] & 1;
    std::vector<uint8_t> file(data + 1, data + size);

    MusicSequence sequence, again;
    NewMusicSequence(&sequence);
    NewMusicSequence(&again);
    if (MusicSequenceFileLoadData(sequence, file, kMusicSequenceFile_AnyType, flags) == noErr) {
        std::vector<uint8_t> written;
        if (MusicSequenceFileCreateData(sequence, kMusicSequenceFile_MIDIType, 0, 0, &written) != noErr) std::abort();
        if (MusicSequenceFileLoadData(again, written, kMusicSequenceFile_MIDIType, 0) != noErr) std::abort();
    }
    DisposeMusicSequence(sequence);
    DisposeMusicSequence(again);
    return 0;
}
