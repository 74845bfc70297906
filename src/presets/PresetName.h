#pragma once
// The names of preset files. A preset named N is the file N + ".aupreset" inside a preset
// folder, so a name must stay inside that folder, be UTF-8 text (the platform's names are),
// show in a list (not blanks only) and leave room for the extension in the 255 bytes a
// file name holds. The editor checks a typed name with `presetNameProblem` before it
// saves, and the audio unit checks every name it builds a path from.               [any]

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kPresetFileExtension = ".aupreset";
inline constexpr std::size_t kMaxFileNameBytes = 255;
inline constexpr std::size_t kMaxPresetNameBytes = kMaxFileNameBytes - kPresetFileExtension.size();

// Why `name` cannot name a preset file, as a phrase that completes "The name ..."
// ("is empty", "contains \"/\""); nullopt when it can.
std::optional<std::string> presetNameProblem(std::string_view name);
