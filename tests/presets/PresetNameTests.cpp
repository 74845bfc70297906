// The names a person may save a preset under.

#include <gtest/gtest.h>

#include "presets/PresetName.h"

// A name made only of blanks and invisible characters of any kind would show as nothing in
// a list; a name with one visible character among them shows. The characters are read as
// UTF-8, so a byte that only occurs inside a no-break space's encoding is none of its own.
TEST(PresetName, NamesWithNothingVisibleAreRefused) {
    struct Case {
        const char* what;
        std::string name;
        std::optional<std::string> problem;
    };
    const std::optional<std::string> blanks = "is made only of blanks or invisible characters";
    const Case cases[] = {
        {"spaces", "   ", blanks},
        {"no-break spaces", "\u00A0\u00A0", blanks},
        {"ideographic space", "\u3000", blanks},
        {"narrow no-break and medium mathematical space", "\u202F\u205F", blanks},
        {"ogham space mark", "\u1680", blanks},
        {"en quad to hair space", "\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A", blanks},
        {"a mixture", " \u00A0\u3000 ", blanks},
        {"more blanks than a file name holds", std::string(300, ' '), blanks},
        {"a tab among spaces", " \t ", "contains a control character"},
        {"a letter among blanks", "\u00A0a\u3000", std::nullopt},
        {"next line, line and paragraph separators", "\u0085\u2028\u2029", blanks},
        {"zero-width space", "\u200B", blanks},
        {"zero-width non-joiner", "\u200C", blanks},
        {"zero-width joiner", "\u200D", blanks},
        {"word joiner", "\u2060", blanks},
        {"byte order mark", "\uFEFF", blanks},
        {"Mongolian vowel separator", "\u180E", blanks},
        {"soft hyphen", "\u00AD", blanks},
        {"first C1 control", "\u0080", blanks},
        {"last C1 control", "\u009F", blanks},
        {"left-to-right mark", "\u200E", blanks},
        {"variation selector", "\uFE0F", blanks},
        {"Hangul filler", "\u3164", blanks},
        {"tag space", "\U000E0020", blanks},
        {"invisible characters among blanks", " \u200B\u00A0\uFEFF\u0090 \u2060", blanks},
        {"a letter among invisible characters", "\u200Ba\u200D", std::nullopt},
        {"joined emoji", "\U0001F469\u200D\U0001F52C", std::nullopt},
        {"the characters around the C1 controls", "\u007E\u00A1", std::nullopt},
        {"a hyphen after the zero-width ones", "\u200B\u2010", std::nullopt},
        {"a no-break space cut short", "\xC2", "is not UTF-8 text"},
        {"its second byte alone", "\xA0", "is not UTF-8 text"},
        {"a no-break space written overlong", "\xE0\x82\xA0", "is not UTF-8 text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(presetNameProblem(c.name), c.problem);
    }
}

// Files saved under such names before they were refused still name their files: the rule
// every path keeps lets them be listed, loaded and deleted.
TEST(PresetName, NamesWithNothingVisibleStillNameTheirFiles) {
    for (const char* name :
         {"   ", "\u00A0\u3000", "\u200B", "\uFEFF\u200D", "\u0080\u009F", " \u200B\u00AD\u2060 ", "\u180E\u200C"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(presetPathProblem(name), std::nullopt);
    }
}
