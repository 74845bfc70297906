#include <gtest/gtest.h>

#include "audio/Modulator.h"

namespace {

// No modulator is constructed in this file: the tables must be there all the same.
TEST(ModulatorTablesWithoutInstance, AreBuiltAndLeaveTheCountAlone) {
    const int64_t before = Modulator::count.load();
    EXPECT_EQ(Modulator::getValueFrequencyScaled(0.5f), 0.015625f);
    EXPECT_EQ(Modulator::getValueFrequencyScaled(-1.0f), -1.0f);
    Modulator::ensureTables();
    EXPECT_FLOAT_EQ(Modulator::waveRampLogUp[2048], 0.015625f);
    EXPECT_NEAR(Modulator::freqTable[69], 440.0f, 0.01f);
    EXPECT_EQ(Modulator::maxFrequency, 14080.0f);
    EXPECT_EQ(Modulator::count.load(), before);
}

}  // namespace
