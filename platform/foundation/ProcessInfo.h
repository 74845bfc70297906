#pragma once
// Facts about the running process: its name, its identifier and unique texts.

#include <memory>
#include <string>

class ProcessInfo {
public:
    // The one object of the process.                                            [any]
    static std::shared_ptr<ProcessInfo> processInfo();

    // The program's name as it was started (the last component of argv[0]).
    std::string processName() const;
    int processIdentifier() const;
    // A text that no other call, in this process or another, gives again: a random
    // UUID, the process identifier and a per-process counter.                    [any]
    std::string globallyUniqueString() const;
};
