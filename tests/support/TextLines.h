#pragma once
// Captured output as lines: split at line feeds, the last line feed ending the text.

#include <string>
#include <vector>

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// How many of the lines of `text` are `line`, whole.
inline std::size_t countLines(const std::string& text, const std::string& line) {
    std::size_t count = 0;
    const std::string whole = "\n" + text, sought = "\n" + line + "\n";
    for (std::size_t at = whole.find(sought); at != std::string::npos; at = whole.find(sought, at + 1)) ++count;
    return count;
}
