#pragma once
// The calling thread, and every thread it starts while this lives, runs on the one core it
// is on at real-time priority: a thread that runs keeps the core until it waits, so a
// thread it wakes, or whose timer comes due, runs only after that, whatever else the
// machine runs. `refused` says why the system would not have it so (a user without the
// right to real-time priority); a test then skips.

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <cstring>
#include <string>

class OneCoreInTurn {
public:
    OneCoreInTurn() {
        ::sched_getaffinity(0, sizeof saved_, &saved_);
        ::pthread_getschedparam(::pthread_self(), &savedPolicy_, &savedParam_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(::sched_getcpu(), &one);
        sched_param inTurn{};
        inTurn.sched_priority = 1;
        if (::sched_setaffinity(0, sizeof one, &one) != 0) refused = std::string("one core: ") + std::strerror(errno);
        else if (const int error = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &inTurn))
            refused = std::string("real-time priority: ") + std::strerror(error);
    }
    ~OneCoreInTurn() {
        ::pthread_setschedparam(::pthread_self(), savedPolicy_, &savedParam_);
        ::sched_setaffinity(0, sizeof saved_, &saved_);
    }
    OneCoreInTurn(const OneCoreInTurn&) = delete;
    OneCoreInTurn& operator=(const OneCoreInTurn&) = delete;

    std::string refused;

private:
    cpu_set_t saved_{};
    int savedPolicy_ = SCHED_OTHER;
    sched_param savedParam_{};
};
