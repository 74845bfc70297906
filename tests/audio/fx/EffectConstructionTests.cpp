/*
 * Checks that changing an EffectManager slot to each of the eight effects loads preset 0. Byte 0,
 * the volume, differs between insertion and system modes as each effect family does it; every byte
 * from index 1 matches the table, and reads just past the table or at -1 give 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EffectTestSupport.h"
#include "audio/fx/effects/EffectManager.h"

using namespace fxtest;

namespace {

struct ConstructionCase {
    const char* name;
    int number;
    // Entry 0 is not compared; the two volume fields below stand for it in each mode.
    std::vector<unsigned char> bytes;  // preset 0 as the effect holds it, index 0 upwards
    // E.g. Reverb's 80 halved to 40 in insertion mode, while Distorsion's 127 divided by 1.5 in
    // system mode gives 84.67, truncated to 84.
    unsigned char insertionVolume;
    unsigned char systemVolume;
};

}  // namespace

// A new effect holds preset 0, with the volume byte halved (or divided by 1.5) in the mode
// its family rule names.
TEST(EffectConstruction, NewEffectsHoldPresetZeroWithTheirModesVolume) {
    EngineGlobals globals;
    std::vector<unsigned char> equaliser(50, 0);
    // From index 10 on, the bytes form groups of five in which positions 1 to 3 hold 64 and the
    // rest hold 0.
    for (int index = 10; index < 50; ++index)
        equaliser[index] = (index - 10) % 5 == 1 || (index - 10) % 5 == 2 || (index - 10) % 5 == 3 ? 64 : 0;
    const ConstructionCase cases[] = {
        {"Reverb", 1, {80, 64, 63, 24, 0, 0, 0, 85, 5, 83, 1, 64}, 40, 80},
        {"Echo", 2, {67, 64, 35, 64, 30, 59, 0}, 33, 67},
        {"Chorus", 3, {64, 64, 50, 0, 0, 90, 40, 85, 64, 119, 0, 0}, 64, 64},
        {"Phaser", 4, {64, 64, 36, 0, 0, 64, 110, 64, 1, 0, 0, 20}, 64, 64},
        {"Alienwah", 5, {127, 64, 70, 0, 0, 62, 60, 105, 25, 0, 64}, 127, 63},
        {"Distorsion", 6, {127, 64, 35, 56, 70, 0, 0, 96, 0, 0, 0}, 127, 84},
        {"EQ", 7, equaliser, 67, 67},
        {"DynamicFilter", 8, {110, 64, 80, 0, 0, 64, 0, 90, 0, 60}, 110, 55},
    };
    for (const ConstructionCase& c : cases) {
        for (int insertion : {1, 0}) {
            SCOPED_TRACE(std::string(c.name) + (insertion ? " insertion" : " system"));
            EffectManager slot(0, insertion);
            slot.changeEffect(c.number);
            EXPECT_EQ(slot.getPreset(), 0);
            EXPECT_EQ(slot.getParameter_Char(0), insertion ? c.insertionVolume : c.systemVolume);
            for (size_t index = 1; index < c.bytes.size(); ++index)
                EXPECT_EQ(slot.getParameter_Char((int)index), c.bytes[index]) << "index " << index;
            // The first index past the effect's bytes and index -1 both read as 0.
            EXPECT_EQ(slot.getParameter_Char((int)c.bytes.size()), 0);
            EXPECT_EQ(slot.getParameter_Char(-1), 0);
        }
    }
}
