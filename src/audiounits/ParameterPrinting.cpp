/*
 * Text helpers for parameter logging. They build tab indentation from a level, the raw options
 * value, a quoted comma-separated list and a unit-kind name looked up by index. verboseFlags
 * writes one line per set flag through a sink the caller passes in.
 */
#include "audiounits/ParameterPrinting.h"

#include <array>
#include <utility>

// A level of 0 or below gives no indent; level 3 gives three tabs.
std::string parameterIndent(int level) { return std::string(level > 0 ? std::size_t(level) : 0, '\t'); }

std::string parameterOptionsText(UInt32 flags) {
    return "AudioUnitParameterOptions(rawValue: " + std::to_string(flags) + ")";
}

// For {"a", "b"} this returns ["a", "b"], and an empty vector gives []. Quotes inside the strings
// are copied as they are.
std::string parameterStringListText(const std::vector<std::string>& strings) {
    std::string text = "[";
    for (std::size_t i = 0; i < strings.size(); ++i) {
        if (i) text += ", ";
        text += "\"" + strings[i] + "\"";
    }
    return text + "]";
}

// kind is an index into names: 0 gives "generic" and 26 gives "customUnit". Since kind is
// unsigned, every value from 27 up gets the fallback text.
std::string verboseParameterKind(UInt32 kind) {
    // clang-format off
    static constexpr std::array<const char*, 27> names{
        "generic", "indexed", "boolean", "percent", "seconds", "sampleFrames", "phase",
        "rate", "hertz", "cents", "relativeSemiTones", "midiNoteNumber", "midiController", "decibels",
        "linearGain", "degrees", "equalPowerCrossfade", "mixerFaderCurve1", "pan", "meters", "absoluteCents",
        "octaves", "BPM", "beats", "milliseconds", "ratio", "customUnit"};
    // clang-format on
    return kind < names.size() ? names[kind] : "unknown parameter kind";
}

void verboseFlags(UInt32 flags, int level, const ParameterLogLine& log) {
    // Multi-bit masks (display modes) are reported only when all their bits are set.
    static constexpr std::array<std::pair<UInt32, const char*>, 22> rows{{
        {0x10, " - flag_CFNameRelease"},          {0x2000, " - flag_OmitFromPresets"},
        {0x4000, " - flag_PlotHistory"},          {0x8000, " - flag_MeterReadOnly"},
        {0x470000, " - flag_DisplayMask"},        {0x10000, " - flag_DisplaySquareRoot"},
        {0x20000, " - flag_DisplaySquared"},      {0x30000, " - flag_DisplayCubed"},
        {0x40000, " - flag_DisplayCubeRoot"},     {0x50000, " - flag_DisplayExponential"},
        {0x100000, " - flag_HasClump"},           {0x200000, " - flag_ValuesHaveStrings"},
        {0x400000, " - flag_DisplayLogarithmic"}, {0x800000, " - flag_IsHighResolution"},
        {0x1000000, " - flag_NonRealTime"},       {0x2000000, " - flag_CanRamp"},
        {0x4000000, " - flag_ExpertMode"},        {0x8000000, " - flag_HasCFNameString"},
        {0x10000000, " - flag_IsGlobalMeta"},     {0x20000000, " - flag_IsElementMeta"},
        {0x40000000, " - flag_IsReadable"},       {0x80000000, " - flag_IsWritable"},
    }};
    const std::string indent = parameterIndent(level);
    log(indent + "- The flag value includes the following flags... ");
    // Because each row tests (flags & mask) == mask, flags 0x30000 print three lines:
    // DisplaySquareRoot (0x10000), DisplaySquared (0x20000) and DisplayCubed. DisplayMask needs
    // all of 0x470000. Flags 0 print only the heading.
    for (const auto& [mask, text] : rows)
        if ((flags & mask) == mask) log(indent + text);
}
