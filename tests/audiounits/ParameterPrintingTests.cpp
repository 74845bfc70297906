/*
 * Checks the text helpers that describe audio unit parameters: the flag list, unit kind names,
 * option and string-list formatting, and tab indentation.
 */
#include <gtest/gtest.h>

#include "audiounits/ParameterPrinting.h"

namespace {
// Collects the lines verboseFlags emits; level sets how many tabs precede each line.
std::vector<std::string> flagLines(UInt32 flags, int level = 1) {
    std::vector<std::string> lines;
    verboseFlags(flags, level, [&](const std::string& l) { lines.push_back(l); });
    return lines;
}
}  // namespace

TEST(ParameterPrinting, FlagsBlockListsEveryFullyContainedMask) {
    struct Case {
        const char* name;
        UInt32 flags;
        std::vector<std::string> lines;
    };
    const std::string head = "\t- The flag value includes the following flags... ";
    // A mask is listed when all its bits are set, so 0x50000 and 0x30000 also list the smaller
    // display masks whose bits they contain.
    const Case cases[] = {
        {"none", 0, {head}},
        {"readable and writable", 0xC0000000u, {head, "\t - flag_IsReadable", "\t - flag_IsWritable"}},
        {"exponential display",
         0x50000,
         {head, "\t - flag_DisplaySquareRoot", "\t - flag_DisplayCubeRoot", "\t - flag_DisplayExponential"}},
        {"cubed display",
         0x30000,
         {head, "\t - flag_DisplaySquareRoot", "\t - flag_DisplaySquared", "\t - flag_DisplayCubed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(flagLines(c.flags), c.lines);
    }
    // The header plus seven listed masks.
    EXPECT_EQ(flagLines(0x470000).size(), 8u);
    EXPECT_EQ(flagLines(0, 0).front(), "- The flag value includes the following flags... ");
}

TEST(ParameterPrinting, ValueForms) {
    EXPECT_EQ(verboseParameterKind(0), "generic");
    EXPECT_EQ(verboseParameterKind(13), "decibels");
    EXPECT_EQ(verboseParameterKind(26), "customUnit");
    // Kinds past the last known one, 26, get a fallback name.
    EXPECT_EQ(verboseParameterKind(27), "unknown parameter kind");
    // The raw option value is printed in decimal.
    EXPECT_EQ(parameterOptionsText(0xC0000000u), "AudioUnitParameterOptions(rawValue: 3221225472)");
    EXPECT_EQ(parameterStringListText({}), "[]");
    EXPECT_EQ(parameterStringListText({"a", "b c"}), "[\"a\", \"b c\"]");
    EXPECT_EQ(parameterIndent(2), "\t\t");
}
