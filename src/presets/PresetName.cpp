#include "presets/PresetName.h"

#include <algorithm>

#include "foundation/UTF8.h"

namespace {

// White space as Unicode names it: the space separators (the space, the no-break spaces,
// the ogham space mark, the typesetter's spaces from en quad to hair space, the
// ideographic space), next line and the line and paragraph separators. Tabs and line
// feeds are control characters, refused as such.
bool isBlank(char32_t c) {
    return c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// What shows as nothing: the C1 controls and the characters Unicode leaves undrawn when a
// font has nothing for them (its default ignorable code points).
bool isInvisible(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kInvisible[] = {
        {0x0080, 0x009F},    // C1 controls
        {0x00AD, 0x00AD},    // soft hyphen
        {0x034F, 0x034F},    // combining grapheme joiner
        {0x061C, 0x061C},    // Arabic letter mark
        {0x115F, 0x1160},    // Hangul fillers
        {0x17B4, 0x17B5},    // Khmer inherent vowels
        {0x180B, 0x180F},    // Mongolian variation selectors and vowel separator
        {0x200B, 0x200F},    // zero-width space, non-joiner and joiner, direction marks
        {0x202A, 0x202E},    // direction embeddings and overrides
        {0x2060, 0x206F},    // word joiner, invisible operators, isolates, deprecated formats
        {0x3164, 0x3164},    // Hangul filler
        {0xFE00, 0xFE0F},    // variation selectors
        {0xFEFF, 0xFEFF},    // zero-width no-break space (byte order mark)
        {0xFFA0, 0xFFA0},    // halfwidth Hangul filler
        {0xFFF0, 0xFFF8},    // reserved ignorable
        {0x1BCA0, 0x1BCA3},  // shorthand format controls
        {0x1D173, 0x1D17A},  // musical symbol formats
        {0xE0000, 0xE0FFF},  // tags and variation selectors supplement
    };
    for (const Range& range : kInvisible)
        if (c >= range.first && c <= range.last) return true;
    return false;
}

// Whether `name`, UTF-8 text, shows nothing: each of its characters a blank or invisible.
bool showsNothing(std::string_view name) {
    for (std::size_t i = 0; i < name.size();) {
        const std::optional<UTF8Character> character = utf8DecodeCharacter(name.substr(i));
        if (!character || !(isBlank(character->codePoint) || isInvisible(character->codePoint))) return false;
        i += character->length;
    }
    return true;
}

}  // namespace

std::optional<std::string> presetNameProblem(std::string_view name) {
    if (!name.empty() && showsNothing(name)) return "is made only of blanks or invisible characters";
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
