#pragma once
// The name the audio unit's log lines start with. A constant without a destructor: a load
// or a render still under way while the process exits may print it after static objects
// have been destroyed.

#include <string_view>

inline constexpr std::string_view kUnitLogName = "Quolt_Brin_Phaser_Extension_AudioUnit";
