#pragma once
// The names of preset files. A preset named N is the file N + ".aupreset" inside a preset
// folder, so a name must stay inside that folder, be UTF-8 text (the platform's names are)
// and leave room for the extension in the 255 bytes a file name holds: every name the
// audio unit builds a path from passes `presetPathProblem`. A name a person gives when
// saving must also show in a list, so `presetNameProblem` also refuses one with nothing
// visible in it (blanks and invisible characters only, such as a zero-width space); files
// saved under such a name before stay listed, loadable and deletable.              [any]

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kPresetFileExtension = ".aupreset";
inline constexpr std::size_t kMaxFileNameBytes = 255;
inline constexpr std::size_t kMaxPresetNameBytes = kMaxFileNameBytes - kPresetFileExtension.size();

// Why `name` cannot name a new preset file, as a phrase that completes "The name ..."
// ("is empty", "is made only of blanks or invisible characters", "contains \"/\"");
// nullopt when it can.
std::optional<std::string> presetNameProblem(std::string_view name);
// Why `name` cannot stand for a preset file inside its folder, in the same words; a name
// made only of blanks or invisible characters can.
std::optional<std::string> presetPathProblem(std::string_view name);
