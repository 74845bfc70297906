#pragma once
// The observer of a MIDI sequence: told of each event the sequence writes or a reader
// reads, with the very node the sequence's tree holds.
//
// The event writer of `MIDISequence` tells its observer later, on the main queue, in the
// order of the writes; readers tell it at once on the reading thread. Every call has an
// empty default body, so an observer overrides only the kinds it cares about. A sequence
// holds its observer weakly: registering puts no claim on the observer's lifetime.

#include <memory>

#include "midi/document/ChannelEvents.h"
#include "midi/document/MetaEvents.h"
#include "midi/document/SystemExclusiveEvents.h"
#include "midi/document/TimingMetaEvents.h"

class SequenceFoundDelegate {
public:
    virtual ~SequenceFoundDelegate() = default;

    virtual void foundNoteEvent(const std::shared_ptr<MidiNoteEvent>&) {}
    virtual void foundPolyPressureEvent(const std::shared_ptr<MidiPolyPressureEvent>&) {}
    virtual void foundControllerEvent(const std::shared_ptr<MidiControllerEvent>&) {}
    virtual void foundProgramChangeEvent(const std::shared_ptr<MidiProgramChangeEvent>&) {}
    virtual void foundChannelPressureEvent(const std::shared_ptr<MidiChannelPressureEvent>&) {}
    virtual void foundPitchBendEvent(const std::shared_ptr<MidiPitchBendEvent>&) {}
    virtual void foundSysExEvent(const std::shared_ptr<SystemExclusiveEvent>&) {}
    virtual void foundSystemTimeCodeEvent(const std::shared_ptr<SystemTimeCodeEvent>&) {}
    virtual void foundSystemSongPositionPointerEvent(const std::shared_ptr<SystemSongPositionPointerEvent>&) {}
    virtual void foundSystemSongSelectEvent(const std::shared_ptr<SystemSongSelectEvent>&) {}
    virtual void foundSystemTuneRequestEvent(const std::shared_ptr<SystemTuneRequestEvent>&) {}
    virtual void foundSystemClockEvent(const std::shared_ptr<SystemClockEvent>&) {}
    virtual void foundSystemStartEvent(const std::shared_ptr<SystemStartEvent>&) {}
    virtual void foundSystemContinueEvent(const std::shared_ptr<SystemContinueEvent>&) {}
    virtual void foundSystemStopEvent(const std::shared_ptr<SystemStopEvent>&) {}
    virtual void foundSystemActiveSensingEvent(const std::shared_ptr<SystemActiveSensingEvent>&) {}
    virtual void foundSystemResetEvent(const std::shared_ptr<SystemResetEvent>&) {}
    virtual void foundTempoEvent(const std::shared_ptr<TempoEvent>&) {}
    virtual void foundParameterEvent(const std::shared_ptr<AParameterEvent>&) {}
    virtual void foundAUPresetEvent(const std::shared_ptr<AAUPresetEvent>&) {}
    virtual void foundMetaEvent(const std::shared_ptr<MetaEvent>&) {}
    virtual void foundMetaSequenceNumberEvent(const std::shared_ptr<MetaSequenceNumberEvent>&) {}
    virtual void foundMetaTextEvent(const std::shared_ptr<MetaTextEvent>&) {}
    virtual void foundMetaCopyrightEvent(const std::shared_ptr<MetaCopyrightEvent>&) {}
    virtual void foundMetaTrackNameEvent(const std::shared_ptr<MetaTrackNameEvent>&) {}
    virtual void foundMetaInstrumentNameEvent(const std::shared_ptr<MetaInstrumentNameEvent>&) {}
    virtual void foundMetaLyricsEvent(const std::shared_ptr<MetaLyricsEvent>&) {}
    virtual void foundMetaMarkerEvent(const std::shared_ptr<MetaMarkerEvent>&) {}
    virtual void foundMetaCuePointEvent(const std::shared_ptr<MetaCuePointEvent>&) {}
    virtual void foundMetaProgramNameEvent(const std::shared_ptr<MetaProgramNameEvent>&) {}
    virtual void foundMetaDeviceNameEvent(const std::shared_ptr<MetaDeviceNameEvent>&) {}
    virtual void foundMetaChannelPrefixEvent(const std::shared_ptr<MetaChannelPrefixEvent>&) {}
    virtual void foundMetaMidiPortEvent(const std::shared_ptr<MetaMidiPortEvent>&) {}
    virtual void foundMetaEndOfTrackEvent(const std::shared_ptr<MetaEndOfTrackEvent>&) {}
    virtual void foundMetaSetTempoEvent(const std::shared_ptr<MetaSetTempoEvent>&) {}
    virtual void foundMetaSMTPOffsetEvent(const std::shared_ptr<MetaSMTPOffsetEvent>&) {}
    virtual void foundMetaTimeSignatureEvent(const std::shared_ptr<MetaTimeSignatureEvent>&) {}
    virtual void foundMetaKeySignatureEvent(const std::shared_ptr<MetaKeySignatureEvent>&) {}
    virtual void foundMetaSequencerSpecificEvent(const std::shared_ptr<MetaSequencerSpecificEvent>&) {}
    virtual void foundMetaUnknownEvent(const std::shared_ptr<MetaUnknownEvent>&) {}
    virtual void foundUserEvent(const std::shared_ptr<UserEvent>&) {}
    virtual void foundExtendedNoteEvent(const std::shared_ptr<AExtendedNoteOnEvent>&) {}
    virtual void foundUnknownEvent(const std::shared_ptr<UnknownEvent>&) {}
};

// A second observer protocol that no class adopts and nothing calls; kept so that code
// written against the library's interface still finds it.
class SequenceChangedDelegate {
public:
    virtual ~SequenceChangedDelegate() = default;
};
