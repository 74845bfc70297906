#pragma once
// Text forms shared by the parameter walks of the editor controller and the hosted-unit
// base: the names of parameter flags and units, and the value forms their lines use.
// Each caller passes its own log road (printed at once, or queued on the main queue).

#include <functional>
#include <string>
#include <vector>

#include "audiotoolbox/AudioTypes.h"

using ParameterLogLine = std::function<void(const std::string&)>;

// `level` tab characters.
std::string parameterIndent(int level);
// "AudioUnitParameterOptions(rawValue: 3221225472)"
std::string parameterOptionsText(UInt32 flags);
// ["a", "b"]; [] for none.
std::string parameterStringListText(const std::vector<std::string>& strings);
// The unit's name ("generic", "indexed", ...), "unknown parameter kind" past the table.
std::string verboseParameterKind(UInt32 kind);
// The flags block: a header line, then one line per flag mask fully contained in `flags`.
void verboseFlags(UInt32 flags, int level, const ParameterLogLine& log);
