/*
 * Tests the four-character code helpers and how AudioComponentDescription matches and prints. The
 * first character of a code goes in the most significant byte, and conversion works both ways. In
 * a search, zero fields act as wildcards, and flags are compared only under the search's mask.
 */
#include <gtest/gtest.h>

#include "audiotoolbox/AudioComponentDescription.h"

TEST(FourCharCode, ConvertsBothWaysMostSignificantByteFirst) {
    // Being a static_assert, this also requires fourCharCode to work in a constant expression.
    static_assert(fourCharCode("aufx") == 0x61756678u);
    EXPECT_EQ(fourCharString(fourCharCode("qBrp")), "qBrp");
    FourCharCode code = 0;
    EXPECT_TRUE(fourCharCodeFromString("VKRN", &code));
    EXPECT_EQ(code, 0x564B524Eu);
    // Only strings of exactly four characters convert; three or five make the call return false.
    EXPECT_FALSE(fourCharCodeFromString("VKR", &code));
    EXPECT_FALSE(fourCharCodeFromString("VKRNN", &code));
}

TEST(AudioComponentDescription, MatchesWithZeroWildcardsAndMaskedFlags) {
    const AudioComponentDescription limiter{kAudioUnitType_Effect, kAudioUnitSubType_PeakLimiter,
                                            kAudioUnitManufacturer_Apple, kAudioComponentFlag_SandboxSafe, 0};
    struct Case {
        const char* name;
        AudioComponentDescription search;
        bool matches;
    };
    // Flags are compared only on the bits set in a case's mask. A mask of 0 ignores flags 8, while
    // a mask of 2 needs bit 2 to agree: the cases expect it set in the limiter's flags.
    const Case cases[] = {
        {"exact", {kAudioUnitType_Effect, kAudioUnitSubType_PeakLimiter, kAudioUnitManufacturer_Apple, 2, 0}, true},
        {"all zero", {}, true},
        {"type only", {kAudioUnitType_Effect, 0, 0, 0, 0}, true},
        {"other type", {kAudioUnitType_MusicEffect, 0, 0, 0, 0}, false},
        {"other subtype", {0, fourCharCode("qBrp"), 0, 0, 0}, false},
        {"other manufacturer", {0, 0, fourCharCode("VKRN"), 0, 0}, false},
        {"flags ignored without mask", {0, 0, 0, 8, 0}, true},
        {"flags equal under mask", {0, 0, 0, 2, 2}, true},
        {"flags differ under mask", {0, 0, 0, 0, 2}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.search.matches(limiter), c.matches);
    }
}

TEST(AudioComponentDescription, DescribesItsFiveFieldsInDecimal) {
    AudioComponentDescription d{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 2, 0};
    // Each field prints as its unsigned decimal value, in declaration order, not as characters.
    EXPECT_EQ(d.description(),
              "AudioComponentDescription(componentType: 1635085670, componentSubType: 1900180080, "
              "componentManufacturer: 1447776846, componentFlags: 2, componentFlagsMask: 0)");
}
