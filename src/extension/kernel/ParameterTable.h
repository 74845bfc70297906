#pragma once
// The phaser's parameter table: 29 parameters at addresses 0 to 28 in three groups.
//
// One row per parameter, in address order; the parameter tree, the control-change mapping
// and the full state are built from it. A parameter that MIDI can learn names its
// companion, the address holding the number of the controller that drives it. Defaults
// are single-precision values.
//
// A group is a range of addresses, first to last; the ranges follow one another from
// address 0 to the last row, and the tree closes a group at its last address. A knob
// added after address 28 is in none of them: it needs a group of its own, a row in
// `kQuoltParameterGroups` whose range holds it (and its companion, when MIDI can learn
// it). The checks at the end say which rule a row broke.

#include <array>
#include <cstddef>
#include <string_view>

#include "audiotoolbox/AUParameters.h"

struct QuoltParameterRow {
    AUParameterAddress address;
    const char* identifier;
    const char* displayName;
    AUValue minValue;
    AUValue maxValue;
    AudioUnitParameterUnit unit;
    AUValue defaultValue;
    std::size_t group;  // index into kQuoltParameterGroups
    // The address whose value names the MIDI controller that drives this parameter; -1
    // when MIDI cannot learn it.
    int companion = -1;
};

struct QuoltParameterGroupRow {
    const char* identifier;
    const char* displayName;
    AUParameterAddress firstAddress;
    AUParameterAddress lastAddress;
};

inline constexpr auto kQuoltParameterGroups = std::to_array<QuoltParameterGroupRow>({
    {"kGlobal", "Quolt Brin Phaser Global", 0, 6},
    {"kParameters", "Quolt Brin Phaser Parameters", 7, 16},
    {"kControllers", "Quolt Brin Phaser Controllers", 17, 28},
});

inline constexpr auto kQuoltParameters = std::to_array<QuoltParameterRow>({
    {0, "kDisplayContrast", "Display Contrast", 0, 1, kAudioUnitParameterUnit_Generic, 0.15f, 0},
    {1, "kBypass", "Effect Bypass", 0, 1, kAudioUnitParameterUnit_Boolean, 0, 0},
    {2, "kVolumeIn", "Input Gain", 0, 2, kAudioUnitParameterUnit_Generic, 1, 0},
    {3, "kVolumeOut", "Output Gain", 0, 2, kAudioUnitParameterUnit_Generic, 1, 0},
    // The limiter switch shows the same name as the output gain.
    {4, "kFinalLimiter", "Output Gain", 0, 1, kAudioUnitParameterUnit_Boolean, 1, 0},
    {5, "kFrequencySplitLP", "Frequency Split LP", 0, 1, kAudioUnitParameterUnit_Generic, 0.33f, 0, 17},
    {6, "kFrequencySplitHP", "Frequency Split HP", 0, 1, kAudioUnitParameterUnit_Generic, 0.66f, 0, 18},
    {7, "kPhaserDepth", "Phaser Depth", 0, 1, kAudioUnitParameterUnit_Generic, 0.33f, 1, 19},
    {8, "kPhaserStages", "Phaser Stages", 0, 1, kAudioUnitParameterUnit_Generic, 0.25f, 1, 20},
    {9, "kPhaserFeedback", "Phaser Feedback", 0, 1, kAudioUnitParameterUnit_Generic, 0.33f, 1, 21},
    {10, "kPhaserCross", "Phaser Xmod", 0, 1, kAudioUnitParameterUnit_Generic, 0.5f, 1, 22},
    {11, "kPhaserPanning", "Phaser Panning", 0, 1, kAudioUnitParameterUnit_Generic, 0.5f, 1, 23},
    {12, "kPhaserLFOFrequency", "LFO Frequency", 0, 1, kAudioUnitParameterUnit_Generic, 0.25f, 1, 24},
    {13, "kPhaserLFORandom", "LFO Randomness", 0, 1, kAudioUnitParameterUnit_Generic, 0.33f, 1, 25},
    {14, "kPhaserLFOType", "LFO Shape", 0, 1, kAudioUnitParameterUnit_Generic, 0, 1, 26},
    {15, "kPhaserLFOStereo", "LFO Stereo", 0, 1, kAudioUnitParameterUnit_Generic, 0.5f, 1, 27},
    {16, "kPhaserDryWet", "Phaser Mix", 0, 1, kAudioUnitParameterUnit_Generic, 0.5f, 1, 28},
    {17, "kFrequencySplitLPController", "Frequency Split LP CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 13, 2},
    {18, "kFrequencySplitHPController", "Frequency Split HP CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 14, 2},
    {19, "kPhaserDepthController", "Phaser Depth CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 15, 2},
    {20, "kPhaserStagesController", "Phaser Stages CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 16, 2},
    {21, "kPhaserFeedbackController", "Phaser Feedback CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 17, 2},
    {22, "kPhaserCrossController", "Phaser Cross CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 18, 2},
    {23, "kPhaserPanningController", "Phaser Panning CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 19, 2},
    {24, "kPhaserLFOFrequencyController", "LFO Frequency CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 20, 2},
    {25, "kPhaserLFORandomController", "LFO Randomness CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 21, 2},
    {26, "kPhaserLFOTypeController", "Phaser Shape CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 22, 2},
    {27, "kPhaserLFOStereoController", "Phaser Stereo CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 23, 2},
    {28, "kPhaserDryWetController", "Phaser Mix CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 24, 2},
});

// The parameters MIDI can learn, in address order: those whose row names a companion.
inline constexpr int kQuoltMappedCount = [] {
    int count = 0;
    for (const auto& row : kQuoltParameters) count += row.companion >= 0;
    return count;
}();

// The parameter whose companion is `address`; -1 when `address` is no companion.
constexpr int quoltParameterOfCompanion(AUParameterAddress address) {
    for (const auto& row : kQuoltParameters)
        if (row.companion >= 0 && AUParameterAddress(row.companion) == address) return int(row.address);
    return -1;
}

// The address of the row named `identifier`; a name not in the table does not compile
// where a constant is required.
consteval AUParameterAddress quoltParameterAddress(std::string_view identifier) {
    for (const auto& row : kQuoltParameters)
        if (identifier == row.identifier) return row.address;
    throw "no such parameter";
}

// Addresses with a special role outside the kernel.
inline constexpr AUParameterAddress kQuoltFinalLimiterAddress = quoltParameterAddress("kFinalLimiter");
inline constexpr AUParameterAddress kQuoltOverviewAddress = quoltParameterAddress("kPhaserDryWet");

// The default of the row at `address` (0 for an address outside the table).
constexpr AUValue quoltParameterDefault(AUParameterAddress address) {
    return address < kQuoltParameters.size() ? kQuoltParameters[address].defaultValue : 0.0f;
}

static_assert(
    [] {
        for (std::size_t i = 0; i < kQuoltParameters.size(); ++i)
            if (kQuoltParameters[i].address != i) return false;
        return true;
    }(),
    "a row's address is its place in the table: rows in address order, none left out");

static_assert(
    [] {
        AUParameterAddress next = 0;
        for (const auto& group : kQuoltParameterGroups) {
            if (group.firstAddress != next || group.lastAddress < group.firstAddress) return false;
            next = group.lastAddress + 1;
        }
        return next == kQuoltParameters.size();
    }(),
    "the groups' address ranges follow one another from address 0 to the last row");

static_assert(
    [] {
        for (const auto& row : kQuoltParameters) {
            if (row.group >= kQuoltParameterGroups.size()) return false;
            const auto& group = kQuoltParameterGroups[row.group];
            if (row.address < group.firstAddress || row.address > group.lastAddress) return false;
        }
        return true;
    }(),
    "a row's address lies in its group's range: a knob after the last group needs a group of its own");

// A companion is a controller number (an indexed row of the controller group) and names
// one parameter only.
static_assert(
    [] {
        for (const auto& row : kQuoltParameters)
            if (row.companion >= 0 && std::size_t(row.companion) >= kQuoltParameters.size()) return false;
        return true;
    }(),
    "a companion is an address of the table");

static_assert(
    [] {
        for (const auto& row : kQuoltParameters) {
            if (row.companion < 0) continue;
            const auto& companion = kQuoltParameters[std::size_t(row.companion)];
            if (companion.unit != kAudioUnitParameterUnit_Indexed || companion.companion >= 0) return false;
        }
        return true;
    }(),
    "a companion is an indexed controller-number row that has no companion itself");

static_assert(
    [] {
        for (const auto& row : kQuoltParameters)
            if (row.companion >= 0 && quoltParameterOfCompanion(AUParameterAddress(row.companion)) != int(row.address))
                return false;
        return true;
    }(),
    "a companion serves one parameter only");
