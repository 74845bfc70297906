/*
 * Starts a child program with fork and execve, and runs a thread for each output pipe that copies
 * it into a log file. The constructor builds argv and the environment before forking. wait, ended
 * and waitAtMost share pid_, status_ and waited_, so the child is reaped once, and later calls
 * only read status_ and join the log threads. awaitText polls a log while the child runs.
 * failedChildren runs many children a few at a time and collects a line for each one its verdict
 * rejects; failedExits adds the exit guard's bound to that verdict.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>

#include "support/TempFolder.h"

namespace {

// Copies what arrives on `in` into a new file at `log` until the writer closes the pipe.
std::thread logPipe(int in, const std::filesystem::path& log) {
    // The log is opened in this process; if that fails, fd is -1 and the thread still drains the
    // pipe but writes nothing.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    return std::thread([in, fd] {
        char buffer[4096];
        ssize_t got;
        // Read to the end whatever happens to the log, so the child never blocks on a full pipe.
        while ((got = ::read(in, buffer, sizeof buffer)) != 0) {
            // A read interrupted by a signal is retried; any other read error ends the copy.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            if (fd >= 0 && ::write(fd, buffer, size_t(got)) != got) {
            }
        }
        ::close(in);
        ::close(fd);
    });
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> args, const std::filesystem::path& log,
                           const std::vector<std::string>& extraEnvironment, const std::filesystem::path& errorLog,
                           bool ownProcessGroup)
    : args_(std::move(args)) {
    // Everything the child uses is made before the fork: it only calls what is safe
    // between fork and exec.
    const std::vector<std::string> dropped = {"DISPLAY=", "WAYLAND_DISPLAY=", "QBP_AUDIO_OUTPUT=", "ASAN_OPTIONS="};
    // An entry is dropped only when it begins with a dropped name and its '=': "DISPLAY=:0" goes,
    // "DISPLAY_X=1" stays.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (std::none_of(dropped.begin(), dropped.end(), [&](const auto& d) { return text.rfind(d, 0) == 0; }))
            env_.push_back(text);
    }
    // Font caches of the system libraries, and whatever threads still hold at exit, stay.
    env_.push_back("ASAN_OPTIONS=detect_leaks=0");
    // An entry given replaces the inherited one of its name; libraries to preload are
    // preloaded as well as those this process was given, after them.
    for (const std::string& entry : extraEnvironment) {
        // The name keeps its '=', so "PATH=/bin" replaces the inherited PATH entry but leaves a
        // PATHEXT entry alone.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        const auto inherited =
            std::find_if(env_.begin(), env_.end(), [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        // For LD_PRELOAD the given value goes first: a given "LD_PRELOAD=/a.so" over an inherited
        // "LD_PRELOAD=/b.so" gives "LD_PRELOAD=/a.so /b.so".
        if (inherited == env_.end()) env_.push_back(entry);
        else if (name == "LD_PRELOAD=") *inherited = entry + " " + inherited->substr(name.size());
        else *inherited = entry;
    }
    // argv and envp point into args_ and env_, and fork copies them into the child, so the child
    // needs no allocation before execve.
    std::vector<char*> argv, envp;
    for (auto& arg : args_) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto& entry : env_) envp.push_back(entry.data());
    envp.push_back(nullptr);
    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    // When a pipe cannot be made, pid_ stays -1, and the other members then treat the child as
    // never started.
    if (::pipe2(output, O_CLOEXEC) != 0) return;
    if (!errorLog.empty() && ::pipe2(errors, O_CLOEXEC) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        if (ownProcessGroup) ::setpgid(0, 0);
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        // Ignored dispositions and the signal mask survive execve, so each signal is set back to
        // its default and the mask is emptied; the calls for SIGKILL and SIGSTOP fail and are left
        // so.
        for (int number = 1; number < NSIG; ++number) ::sigaction(number, &byDefault, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(errors[1] >= 0 ? errors[1] : output[1], STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // Both sides set the group, so that it is set before either goes on (the child's
    // exec may have come first: then it has set it).
    if (ownProcessGroup && pid_ > 0) ::setpgid(pid_, pid_);
    ::close(output[1]);
    // The parent's write end is closed before the logger starts; otherwise the reader would never
    // see end of file after the child exits.
    logger_ = logPipe(output[0], log);
    if (errors[1] >= 0) {
        ::close(errors[1]);
        errorLogger_ = logPipe(errors[0], errorLog);
    }
}

// Killing and reaping here also joins the log threads, which a std::thread destructor requires:
// destroying a joinable thread terminates the program.
ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !waited_) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

void ChildProcess::signal(int number) {
    if (pid_ > 0 && !waited_) ::kill(pid_, number);
}

bool ChildProcess::stopWith(int number) {
    signal(number);
    // Up to 1200 polls, 10 ms apart, give about twelve seconds.
    for (int i = 0; i < 1200 && !waited_; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The state follows the program's name, which ends at the last parenthesis.
        const size_t name = line.rfind(')');
        if (name == std::string::npos || name + 2 >= line.size()) return false;
        // In "1234 (my prog) T 1 ..." the state is two characters past the last ')', so a name
        // holding spaces or parentheses does not shift it.
        if (line[name + 2] == 'T') return true;
        if (line[name + 2] == 'Z' || line[name + 2] == 'X') return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int ChildProcess::wait() {
    if (!waited_) {
        // waitpid is retried only when it was interrupted; after any other failure the child still
        // counts as waited, so it is not retried.
        while (pid_ > 0 && ::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        waited_ = true;
    }
    // The threads end once every holder of the pipes' write ends has closed them, so joining after
    // the reap makes the logs complete.
    if (logger_.joinable()) logger_.join();
    if (errorLogger_.joinable()) errorLogger_.join();
    // A child ended by a signal, or never started, gives -1.
    return pid_ > 0 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool ChildProcess::ended() {
    if (pid_ > 0 && !waited_) {
        const pid_t ended = ::waitpid(pid_, &status_, WNOHANG);
        // WNOHANG returns 0 while the child runs. An error other than EINTR, such as the child
        // already reaped, counts as ended, so callers do not poll forever.
        waited_ = ended == pid_ || (ended < 0 && errno != EINTR);
    }
    return pid_ <= 0 || waited_;
}

std::optional<int> ChildProcess::waitAtMost(std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!ended()) {
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid_, SIGKILL);
            wait();
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return wait();
}

std::string ChildProcess::ending() const { return pid_ > 0 ? describeWaitStatus(status_) : "never started"; }

bool awaitText(ChildProcess& child, const std::filesystem::path& path, const std::string& text) {
    return awaitText(child, path, text, std::chrono::minutes(2));
}

bool awaitText(ChildProcess& child, const std::filesystem::path& path, const std::string& text,
               std::chrono::milliseconds bound) {
    for (const auto giveUp = std::chrono::steady_clock::now() + bound;;) {
        const bool ended = child.ended();
        // What a child that has ended said is all in its log once `wait` has returned.
        if (ended) child.wait();
        // The log is read after `ended` is known, so text written just before the end is still
        // found on that pass.
        if (readFile(path).find(text) != std::string::npos) return true;
        // A child that has ended gets one last read of its log and no more polling.
        if (ended || std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::string describeWaitStatus(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    const int number = WTERMSIG(status);
    return "signal " + std::to_string(number) + " (" + strsignal(number) + ")";
}

std::string exitedZero(int status, const std::string&) { return status == 0 ? "" : "not exit 0"; }

std::string failedChildren(int count, int atOnce, const std::function<std::vector<std::string>(int)>& argsOf,
                           const std::filesystem::path& folder,
                           const std::function<std::string(int status, const std::string& log)>& verdict) {
    struct Running {
        int run;
        std::unique_ptr<ChildProcess> child;
    };
    const auto logOf = [&](int run) { return folder / ("log" + std::to_string(run)); };
    // There is one slot per run, filled by run number, so failures come out in run order whatever
    // order the children end in; a negative count gives no slots.
    std::vector<std::string> faults(std::size_t(std::max(count, 0)));
    std::vector<Running> running;
    // The loop runs until every run has started and none is still running.
    for (int next = 0; next < count || !running.empty();) {
        // Free places are refilled first, so up to `atOnce` children run while any runs remain.
        for (; int(running.size()) < atOnce && next < count; ++next)
            running.push_back({next, std::make_unique<ChildProcess>(argsOf(next), logOf(next))});
        const auto ended = std::find_if(running.begin(), running.end(), [](Running& r) { return r.child->ended(); });
        if (ended == running.end()) {
            // No child has ended yet, so poll again after a short sleep.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // wait joins the log thread, so the log read next is complete.
        const int status = ended->child->wait();
        const std::string log = readFile(logOf(ended->run));
        // verdict sees the whole log; a rejected run's line keeps only the last 600 bytes, for
        // example bytes 400 to 999 of a 1000-byte log.
        if (const std::string fault = verdict(status, log); !fault.empty()) {
            // The end of its output says what went wrong.
            faults[std::size_t(ended->run)] = "run " + std::to_string(ended->run) + " ended with " +
                                              ended->child->ending() + " (" + fault + "): ..." +
                                              log.substr(log.size() - std::min<std::size_t>(log.size(), 600)) + "\n";
        }
        // The child was already waited for, so destroying it here sends no signal.
        running.erase(ended);
    }
    std::string failures;
    for (const auto& fault : faults) failures += fault;
    return failures;
}

std::string failedExits(int count, const std::function<std::vector<std::string>(int)>& argsOf,
                        const std::filesystem::path& folder,
                        const std::function<std::string(int status, const std::string& log)>& verdict) {
    // The bound is checked before `verdict`, so a child that met it fails even when it exited 0.
    return failedChildren(count, 8, argsOf, folder, [&](int status, const std::string& log) {
        if (log.find("ExitGuard: ERROR: exit stopped waiting after") != std::string::npos)
            return kExitMetTheGuardsBound;
        return verdict(status, log);
    });
}
