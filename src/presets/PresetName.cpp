#include "presets/PresetName.h"

#include <algorithm>

#include "foundation/UTF8.h"

namespace {

// The code point of `character`, one well-formed UTF-8 character.
char32_t codePoint(std::string_view character) {
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t code = static_cast<unsigned char>(character[0]) & kLeadBits[character.size()];
    for (std::size_t k = 1; k < character.size(); ++k)
        code = (code << 6) | (static_cast<unsigned char>(character[k]) & 0x3F);
    return code;
}

// White space as Unicode names it: the space separators (the space, the no-break spaces,
// the ogham space mark, the typesetter's spaces from en quad to hair space, the
// ideographic space), next line and the line and paragraph separators. Tabs and line
// feeds are control characters, refused as such.
bool isBlank(char32_t c) {
    return c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isMadeOfBlanks(std::string_view name) {
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = utf8CharacterLength(name.substr(i));
        if (length == 0 || !isBlank(codePoint(name.substr(i, length)))) return false;
        i += length;
    }
    return true;
}

}  // namespace

std::optional<std::string> presetNameProblem(std::string_view name) {
    if (!name.empty() && isMadeOfBlanks(name)) return "is made only of blanks";
    return presetPathProblem(name);
}

std::optional<std::string> presetPathProblem(std::string_view name) {
    if (name.empty()) return "is empty";
    if (!isValidUTF8(name)) return "is not UTF-8 text";
    const bool control =
        std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    if (control) return "contains a control character";
    if (name.find('/') != std::string_view::npos) return "contains \"/\"";
    if (name.front() == '.') return "starts with \".\"";
    if (name.size() > kMaxPresetNameBytes) return "is longer than " + std::to_string(kMaxPresetNameBytes) + " bytes";
    return std::nullopt;
}
