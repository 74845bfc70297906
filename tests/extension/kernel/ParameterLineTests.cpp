// The "unit received parameter" line of a render event is printed by the main queue, never
// by the render thread: the render thread goes on when standard output is a pipe nobody
// reads, and the lines come out, in order, once the main queue runs and the pipe is read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "dispatch/Dispatch.h"
#include "extension/kernel/KernelTestSupport.h"
#include "extension/kernel/ParameterTable.h"
#include "extension/kernel/Quolt_Brin_Phaser_Extension_DSPKernel.h"
#include "foundation/Print.h"
#include "support/ChildProcess.h"
#include "support/TextLines.h"

extern char** environ;

namespace {

using Kernel = Quolt_Brin_Phaser_Extension_DSPKernel;

void render(Kernel& kernel, unsigned frames, const AURenderEvent* events, double sampleTime = 0) {
    StereoBuffers in(frames), out(frames);
    kernel.setBuffers(in.list(), out.list(), 0);
    AudioTimeStamp time;
    time.mSampleTime = sampleTime;
    kernel.processWithEvents(&time, frames, events, nullptr);
}

std::string lineOf(unsigned address, float value) {
    char line[96];
    std::snprintf(line, sizeof line, "unit received parameter : address:%u, value:%f\n", address, double(value));
    return line;
}

TEST(ParameterLines, ARenderEventsLineWaitsForTheMainQueueWhileAWriteFromAnotherThreadPrintsAtOnce) {
    auto kernel = makeDefaultKernel();
    EventList events;
    events.parameter(10, 7, 0.5f);
    events.parameter(20, 16, 0.25f);
    events.parameter(20, 40, 1.0f);  // no parameter: no line
    StdoutCapture capture;
    render(*kernel, 32, events.head());
    EXPECT_EQ(capture.text(), "");
    kernel->setParameter(9, 0.75f);
    EXPECT_EQ(capture.take(), lineOf(9, 0.75f));
    DispatchQueue::main().drain();
    EXPECT_EQ(capture.take(), lineOf(7, 0.5f) + lineOf(16, 0.25f));
    DispatchQueue::main().drain();
    EXPECT_EQ(capture.text(), "");
}

TEST(ParameterLines, AFullRingCountsTheLinesItLosesAndTheMainQueueReportsThemOnce) {
    auto kernel = makeDefaultKernel();
    constexpr int kEvents = 1100;
    EventList events;
    for (int i = 0; i < kEvents; ++i) events.parameter(i % 64, 9, float(i) / kEvents);
    StdoutCapture capture;
    render(*kernel, 64, events.head());
    DispatchQueue::main().drain();
    const auto lines = splitLines(capture.take());
    ASSERT_EQ(lines.size(), 513u);
    // The first lines keep their order; the count of the rest comes once, after them.
    EXPECT_EQ(lines.front() + "\n", lineOf(9, 0.0f));
    EXPECT_EQ(lines[511] + "\n", lineOf(9, 511.0f / kEvents));
    EXPECT_EQ(lines.back(),
              "WARNING: 588 parameter lines of the render thread did not fit the queue to the main "
              "thread and were lost.");
    render(*kernel, 64, nullptr);
    DispatchQueue::main().drain();
    EXPECT_EQ(capture.text(), "");
}

// While a host thread holds the write log, 256 event writes wait for it to keep their order;
// the rest take effect at once, ahead of the host's write, and the main queue says how many.
TEST(ParameterLines, EventWritesBeyondTheHeldListAreCountedAndReportedOnce) {
    auto kernel = makeDefaultKernel();
    StdoutCapture capture;
    kernel->setParameter(7, 0.1f);
    capture.take();
    {
        const auto writer = WriteLogAccess::holdAsAWriter(WriteLogAccess::log(*kernel));
        EventList events;
        for (int i = 0; i < 300; ++i) events.parameter(i % 64, 9, 0.5f);
        render(*kernel, 64, events.head());
    }
    DispatchQueue::main().drain();
    const auto lines = splitLines(capture.take());
    ASSERT_EQ(lines.size(), 301u);
    EXPECT_EQ(lines.back(),
              "WARNING: 44 parameter writes of the render thread took effect ahead of host writes "
              "made before them: the list that keeps them in order was full.");
    render(*kernel, 64, nullptr);
    DispatchQueue::main().drain();
    EXPECT_EQ(capture.text(), "");
}

// A minute of audio with one parameter event in every buffer of 512 frames.
constexpr int kChildBuffers = 48000 * 60 / 512;
constexpr const char* kRenderedMark = "rendered\n";

// Run by the test below as a process of its own, with standard output into a pipe that is
// not read until the mark arrives on standard error.
TEST(ParameterLinesChild, DISABLED_RendersAMinuteWithAParameterEventInEachBuffer) {
    auto kernel = makeDefaultKernel();
    for (int buffer = 0; buffer < kChildBuffers; ++buffer) {
        EventList events;
        events.parameter(buffer * 512 + 100, 7, float(buffer % 128) / 127.0f);
        render(*kernel, 512, events.head(), buffer * 512.0);
    }
    ASSERT_EQ(::write(2, kRenderedMark, std::strlen(kRenderedMark)), ssize_t(std::strlen(kRenderedMark)));
    DispatchQueue::main().drain();
}

// Reads what `fd` has until `mark` has come or `deadline` passes; true when it came.
bool readUntil(int fd, const std::string& mark, std::chrono::steady_clock::time_point deadline, std::string& text) {
    while (text.find(mark) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return text.find(mark) != std::string::npos;
        text.append(buffer, std::size_t(got));
    }
    return true;
}

TEST(ParameterLines, RenderingGoesOnWhileNobodyReadsTheStandardOutputPipe) {
    int out[2], err[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=ParameterLinesChild.DISABLED_RendersAMinuteWithAParameterEventInEachBuffer";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {program.data(), filter.data(), disabled.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);

    // Nobody reads standard output until the child has rendered the minute. A render
    // blocked on the pipe never finishes, so the deadline only has to outlast a slow,
    // loaded machine.
    std::string errors;
    const bool rendered =
        readUntil(err[0], kRenderedMark, std::chrono::steady_clock::now() + std::chrono::seconds(180), errors);
    if (!rendered) ::kill(pid, SIGKILL);
    std::string output;
    readUntil(out[0], "\x01", std::chrono::steady_clock::now() + std::chrono::seconds(60), output);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(out[0]);
    ::close(err[0]);
    // The mark is missing when the deadline passed (the child is then killed) or when the
    // child ended without it.
    ASSERT_TRUE(rendered) << "no render mark; the child ended with " << describeWaitStatus(status) << "\n" << errors;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child ended with " << describeWaitStatus(status) << "\n"
        << output;

    // The ring's lines come out in order once the main queue runs; the rest are counted.
    int lines = 0;
    std::size_t at = 0;
    for (std::size_t found; (found = output.find("unit received parameter", at)) != std::string::npos; at = found + 1) {
        const std::string wanted = lineOf(7, float(lines % 128) / 127.0f);
        if (lines < 2) {
            EXPECT_EQ(output.compare(found, wanted.size(), wanted), 0) << "line " << lines;
        }
        ++lines;
    }
    EXPECT_EQ(lines, 512);
    EXPECT_NE(output.find("WARNING: " + std::to_string(kChildBuffers - 512) + " parameter lines of the render thread"),
              std::string::npos);
}

}  // namespace
