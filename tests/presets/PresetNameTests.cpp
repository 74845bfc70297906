// The names a person may save a preset under.

#include <gtest/gtest.h>

#include "presets/PresetName.h"

// A name made only of blanks of any kind would show as nothing in a list; a name with one
// visible character among blanks shows. The blanks are read as UTF-8 characters, so a
// byte that only occurs inside a no-break space's encoding is no blank of its own.
TEST(PresetName, NamesMadeOnlyOfBlanksOfAnyKindAreRefused) {
    struct Case {
        const char* what;
        std::string name;
        std::optional<std::string> problem;
    };
    const std::optional<std::string> blanks = "is made only of blanks";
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
        {"a no-break space cut short", "\xC2", "is not UTF-8 text"},
        {"its second byte alone", "\xA0", "is not UTF-8 text"},
        {"a no-break space written overlong", "\xE0\x82\xA0", "is not UTF-8 text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(presetNameProblem(c.name), c.problem);
    }
}
