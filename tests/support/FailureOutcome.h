#pragma once
// What a sound file's failure report says became of the file. The report waits a quarter of
// a second for the writer to remove or empty the file; a busy machine may keep the writer
// from its turn that long, and the report then says what will become of it.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

// Whether a report's `outcome` tells what became of a file that failed on a disk that
// answers: `done` ("the file is removed", "the file is emptied") once the writer has done
// it, or that it will be, when the report's wait for the writer ended first. Either is true.
inline bool tellsWhatBecameOf(const std::string& outcome, const std::string& done) {
    return outcome == done || outcome == done + " once the disk answers, or left unfinished if the app ends first";
}

// The outcome a report line states after `lead` ("...: File too large; "), up to its final
// full stop; empty when `line` does not begin with `lead`.
inline std::string outcomeAfter(const std::string& line, const std::string& lead) {
    if (line.rfind(lead, 0) != 0 || line.size() <= lead.size() || line.back() != '.') return {};
    return line.substr(lead.size(), line.size() - lead.size() - 1);
}

// Whether the file at `path`, of which a report said `outcome` ("the file is removed", or
// that it will be), is gone as the report said: at once when it said so, else once the
// writer has had its turn, at a generous bound that only keeps a broken writer from
// hanging the test.
inline bool goneAsSaid(const std::string& outcome, const std::filesystem::path& path) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::error_code error;
    while (outcome != "the file is removed" && std::filesystem::exists(path, error) &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !std::filesystem::exists(path, error);
}
