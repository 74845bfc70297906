#pragma once
// A program run as a child process, its output going to a log file; killed if it is
// still running when the object goes away. The output passes through a pipe, so a limit
// the child has on the size of files it writes does not cut the log short. The child
// starts as from a shell: every signal has its default action, whatever this process
// ignores (a `FileSizeLimit` ignores SIGXFSZ), and the limits stay.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class ChildProcess {
public:
    // `args` starts with the program's path. The child gets this process's environment
    // without DISPLAY, WAYLAND_DISPLAY, QBP_AUDIO_OUTPUT and ASAN_OPTIONS (so it runs
    // headless, renders offline and reports no leaks), with `extraEnvironment` in place of
    // the entries of the same names (libraries in LD_PRELOAD are preloaded before those this
    // process was given to preload, which the child keeps). Its standard error goes to
    // `errorLog` when one is given, else to `log` with the rest. With `ownProcessGroup`, the
    // child is a job of its own, as a shell starts it: its group has a parent outside it
    // (this process) for as long as this process lives, so a stop signal stops it however
    // this process was started (the system ignores SIGTSTP in a group with no such parent)
    // and no hang-up comes when other processes end while it is stopped.
    ChildProcess(std::vector<std::string> args, const std::filesystem::path& log,
                 const std::vector<std::string>& extraEnvironment = {}, const std::filesystem::path& errorLog = {},
                 bool ownProcessGroup = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Sends `number` to the process until it has been waited for: its id may be another's then.
    void signal(int number);
    // Sends the stop signal `number` (SIGSTOP, SIGTSTP) and returns once the process has
    // stopped, as its main thread shows; false when it has ended instead, or not stopped
    // within a generous bound.
    bool stopWith(int number);
    pid_t pid() const { return pid_; }
    // Whether the process has ended (then waited for, as `wait` does), without waiting.
    bool ended();
    // The exit code, once the log holds all the output; -1 for a process ended by a signal.
    int wait();
    // The same, or nothing when the process has not ended within `bound`: it is then
    // killed (SIGKILL) and waited for.
    std::optional<int> waitAtMost(std::chrono::milliseconds bound);
    // How the waited-for process ended: "exit N" or "signal N (its name)".
    std::string ending() const;

private:
    std::vector<std::string> args_;
    std::vector<std::string> env_;
    pid_t pid_ = -1;
    bool waited_ = false;
    int status_ = 0;
    std::thread logger_;
    std::thread errorLogger_;
};

// Whether the file at `path` (a child's log) came to hold `text` while `child` runs, or once
// it has ended with everything it said there, within a generous bound that only keeps a
// broken child from hanging the test.
bool awaitText(ChildProcess& child, const std::filesystem::path& path, const std::string& text);
// The same within `bound`, for a text that comes later than that generous bound allows.
bool awaitText(ChildProcess& child, const std::filesystem::path& path, const std::string& text,
               std::chrono::milliseconds bound);

// A wait status as words: "exit N" or "signal N (its name)".
std::string describeWaitStatus(int status);

// Judges a child by its exit code alone: "" when it exited 0, else "not exit 0".
std::string exitedZero(int status, const std::string& log);

// Runs `count` children, up to `atOnce` at a time (another starting as soon as one ends),
// child i with the arguments `argsOf(i)` and its log in `folder`, each judged by `verdict`
// from its exit code (-1 for a signal) and its log: empty when it did as it should, else
// what it did not do. Returns a line for each child that did not, with the end of its log
// (empty when all did).
std::string failedChildren(int count, int atOnce, const std::function<std::vector<std::string>(int)>& argsOf,
                           const std::filesystem::path& folder,
                           const std::function<std::string(int status, const std::string& log)>& verdict = exitedZero);

// What `failedExits` says of a child whose exit met the exit guard's bound.
inline const std::string kExitMetTheGuardsBound = "its exit met the exit guard's bound";

// Runs children that exit as the exit tests do: as `failedChildren`, eight at a time. A
// child whose log shows that exit stopped waiting at the exit guard's bound fails, whatever
// its exit code: the hosts set a bound of a minute (support/ExitingHost.h), which no load
// of the machine reaches, so meeting it is a fault of the exit. Any other child is judged
// by `verdict`.
std::string failedExits(int count, const std::function<std::vector<std::string>(int)>& argsOf,
                        const std::filesystem::path& folder,
                        const std::function<std::string(int status, const std::string& log)>& verdict = exitedZero);
