#include "presets/PresetName.h"

#include <algorithm>

#include "foundation/UTF8.h"

std::optional<std::string> presetNameProblem(std::string_view name) {
    if (name.empty()) return "is empty";
    if (name.find_first_not_of(' ') == std::string_view::npos) return "is made only of blanks";
    if (!isValidUTF8(name)) return "is not UTF-8 text";
    const bool control =
        std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    if (control) return "contains a control character";
    if (name.find('/') != std::string_view::npos) return "contains \"/\"";
    if (name.front() == '.') return "starts with \".\"";
    if (name.size() > kMaxPresetNameBytes) return "is longer than " + std::to_string(kMaxPresetNameBytes) + " bytes";
    return std::nullopt;
}
