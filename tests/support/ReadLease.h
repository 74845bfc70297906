#pragma once
// A read lease on a file, held by a child process as a file server holds one: while it is
// held, an open of the file for writing that does not wait (O_NONBLOCK) is refused with
// EWOULDBLOCK, and the holder is told to let go. The child takes no notice (it ignores the
// signal) and keeps the lease until this object goes; the kernel would take it back after
// fs.lease-break-time seconds.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

class ReadLease {
public:
    // Returns once the child holds the lease, or has found that it cannot (`held()`). The
    // file must be this process's user's, and open for writing nowhere.
    explicit ReadLease(const std::filesystem::path& file) {
        int ready[2] = {-1, -1};
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        if (::pipe2(release_, O_CLOEXEC) == 0) child_ = ::fork();
        if (child_ == 0) {
            ::close(release_[1]);
            ::signal(SIGIO, SIG_IGN);
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            const char held = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
            if (::write(ready[1], &held, 1) != 1) ::_exit(1);
            // Until this object closes its end.
            char byte;
            while (::read(release_[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char held = 0;
        ssize_t got = -1;
        while (child_ > 0 && (got = ::read(ready[0], &held, 1)) < 0 && errno == EINTR) {
        }
        held_ = got == 1 && held;
        ::close(ready[0]);
    }
    ~ReadLease() {
        if (release_[1] >= 0) ::close(release_[1]);
        if (child_ > 0) {
            int status = 0;
            while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;

    bool held() const { return held_; }

private:
    int release_[2] = {-1, -1};
    pid_t child_ = -1;
    bool held_ = false;
};
