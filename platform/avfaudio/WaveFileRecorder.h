#pragma once
// The sound file of the offline driver (AVAudioOutputDriver.h): what it renders, taken to
// a 32-bit float WAV file (`WaveFileWriter`) without the rendering ever waiting for the
// disk.
//
// Threads:
// - The rendering side copies each block into a preallocated ring of four seconds
//   (`push`, [render]: no lock, no allocation, no I/O). A block that finds the ring full
//   is not waited for: the file has lost it and takes nothing more, and the reporter is
//   woken. A block rendered by hand (`pushWaitingForRoom`) waits for room instead.
// - The writer thread, from `open` to the recorder's end, does all of the disk's work: it
//   makes the file, takes the sound from the ring into it and brings the header up to
//   date after each write (ten times a second while sound comes), so the file is whole as
//   far as it is written, also for a reader during a take or after the process is
//   killed; it pauses the file when asked (`pause`), finishes it at the end and removes a
//   file that failed. No other thread waits for it unless it asks to, and then only while
//   the writer makes progress (`waitUntilWritten`).
// - The reporter thread touches no disk: it reports a failure as soon as it is found, by
//   the writer (a failed write; a file that cannot be made) or by the rendering side (the
//   ring full), however long the disk keeps the writer.
//
// A failure is reported once: a line on standard output and standard error naming the
// file, the reason and what became of the file, and the handler told the same. A file
// that cannot be written whole is removed by the writer as soon as the disk lets it go, or
// emptied when it stood at its name before and was written in place (the report waits a
// quarter of a second for that, no longer, and then says that it is done once the disk
// answers, or the file left unfinished if the app ends first); a name where no file can be
// written (a folder, a FIFO, a device, a file the user may not write: `WaveFileWriter`
// refuses them) is left as it is. A file that a wait gives up on is left unfinished: the
// writer does not touch it again.
// The sound goes on unwritten. At the format's size limit (4 GiB of sound) the file is
// finished there, once, with a log line.
//
// One file has one recorder at a time: a second one of the process cannot open it while
// the first's writer has it (EBUSY), which is until that writer ends.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "avfaudio/AVAudioOutput.h"
#include "foundation/NSError.h"

class WaveFileRecorder {
public:
    using FailureHandler = AVAudioOutputDriver::WriteFailureHandler;
    // How long the end waits for a writer that makes no progress, and at most in all.
    static constexpr std::chrono::milliseconds kStall{5000};
    static constexpr std::chrono::milliseconds kBound{30000};

    WaveFileRecorder(std::string path, uint32_t sampleRate, uint16_t channels);
    // Finishes the file: the writer writes what the ring holds, brings the header up to
    // date and closes it, waited for while it makes progress (`kStall`, `kBound`); a
    // writer that makes none is left to end by itself, with a line that the file is left
    // unfinished.
    ~WaveFileRecorder();
    WaveFileRecorder(const WaveFileRecorder&) = delete;
    WaveFileRecorder& operator=(const WaveFileRecorder&) = delete;

    // Lowers the most bytes of sound the file takes below the format's limit (for tests of
    // a file that reaches it). Before `open`.
    void setDataLimit(uint64_t bytes);
    // Told once, as the failure is reported; on the reporter thread, or on the thread
    // whose wait gave up.                                                         [any]
    void setFailureHandler(FailureHandler handler);

    // Claims the file, makes a ring of `ringFrames` frames and starts the writer, which
    // makes the file. Once: later calls answer true. False, with EBUSY, while another
    // recorder of the process has the file.                                      [any]
    bool open(uint64_t ringFrames, NSErrorPtr* outError);
    // Waits until the writer has made the file or found that it cannot, at most `bound`.
    void waitUntilOpened(std::chrono::milliseconds bound);  // [any]

    // Copies a block into the ring, interleaved.                              [render]
    void push(const float* const* channels, uint32_t frames);
    // The same for a block rendered by hand: waits for the writer to make room.
    // [not render]
    void pushWaitingForRoom(const float* const* channels, uint32_t frames);

    // Asks the writer to write what the ring holds and bring the header up to date; returns
    // at once.                                                                     [any]
    void pause();
    // `pause`, then waits until the writer has done it (the file whole as it stands), while
    // it makes progress: once `stall` passes without a disk call ending, or `bound` in all,
    // or `watch` (asked at each look at the writer's progress) gives a reason, it gives up,
    // says that the file is left unfinished (as a failure, when it is the first) and
    // answers false. True when nothing was opened.                         [not render]
    bool waitUntilWritten(std::chrono::milliseconds stall, std::chrono::milliseconds bound,
                          const AVAudioOutputDriver::WaitWatch& watch = {});
    // The same without limits, for a caller that keeps step with the disk (rendering by
    // hand): it waits for as long as the writer takes.                     [not render]
    void waitUntilWritten();

    // Why the file could not be written whole, as soon as it is found; empty while all
    // went well.                                                                   [any]
    std::string failure() const;

private:
    struct Shared;
    static void writeLoop(const std::shared_ptr<Shared>& shared);
    static void reportLoop(const std::shared_ptr<Shared>& shared);

    // Shared with the threads, so that a writer the disk keeps can be left to end by itself.
    const std::shared_ptr<Shared> shared_;
    std::thread writer_;
    std::thread reporter_;
};
