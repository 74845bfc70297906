#pragma once
// Runs a shell command line for a test and collects what it prints.

#include <cstdio>
#include <cstdlib>
#include <string>

// Whether `program` is on the PATH.
inline bool haveCommand(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The standard output of `command` (add "2>&1" to collect its errors too).
inline std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    pclose(pipe);
    return out;
}
