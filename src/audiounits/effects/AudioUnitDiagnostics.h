#pragma once
// Read-only dumps of an engine node, an audio unit and its busses, one labelled value
// per line. The peak-limiter wrapper and the hosted-unit base carry them as members with
// the same output; each owner supplies its name, its node and its log road.
//
// [any] The dumps read the objects on the calling thread; the log road decides when
// the lines appear. They change nothing.

#include <functional>
#include <string>

#include "audiotoolbox/AUAudioUnit.h"
#include "avfaudio/AVAudioNode.h"

using DiagnosticsLogLine = std::function<void(const std::string&)>;

// Header, node lines, the unit's lines, the rest of the node's lines, header again;
// nothing at all for an absent node.
void nodeDiagnostics(const std::string& ownerName, const AVAudioNodePtr& node, const DiagnosticsLogLine& log);
void unitDiagnostics(const AUAudioUnitPtr& unit, const DiagnosticsLogLine& log);
void busDiagnostics(const AUAudioUnitBusPtr& bus, NSInteger index, const DiagnosticsLogLine& log);
