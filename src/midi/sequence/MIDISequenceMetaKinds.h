#pragma once
// The meta event kinds MIDISequence knows, as one table that both the reader (event to
// node) and the tree writer (node to event) look a type byte up in. A row gives a kind's
// type byte, the observer call the reader makes, the track the reader files it on and the
// Message operation the writer writes it with. The row's node class is taken from the
// observer call and must be the writer's too, or the row does not compile.
//
// A new kind needs, besides its row:
//   - its type byte: a `META_…` constant in common/MIDIConstants.h, listed in
//     `kFileMetaTypes` (the check below takes rows for those types only, one each);
//   - its name: a `METATags` case in midi/vocabulary/MIDIEnums.h and its line in
//     `metaRows` (MIDIEnums.cpp), which `METATags::init` also looks in;
//   - its node: an `EventKind` in midi/document/EventNode.h, whose family `familyOf`
//     (EventNode.cpp) must name before it compiles, and a class over `EventOfKind` in
//     midi/document/MetaEvents.h (TimingMetaEvents.h for fixed fields or free bytes);
//   - its observer call `foundMeta…Event` in midi/document/SequenceFoundDelegate.h;
//   - `createMeta…Event` and `createMeta…Message` in MIDISequence.h and
//     MIDISequenceEvents.cpp;
//   - in the tests, a line in each recording observer (tests/midi/SequenceTestSupport.h,
//     the reader tests' `NamingObserver`).

#include <cstdint>
#include <iterator>
#include <memory>
#include <tuple>

#include "common/MIDIConstants.h"
#include "midi/document/MetaEvents.h"
#include "midi/document/SequenceFoundDelegate.h"
#include "midi/document/TimingMetaEvents.h"
#include "midi/sequence/MIDISequence.h"

namespace midisequence {

template <class Node>
struct MetaKind {
    uint8_t type;
    void (SequenceFoundDelegate::*found)(const std::shared_ptr<Node>&);
    MIDISequence::ReadRoute route;
    void (MIDISequence::*write)(const std::shared_ptr<Node>&);
};

template <class Node>
constexpr MetaKind<Node> metaKind(uint8_t type, void (SequenceFoundDelegate::*found)(const std::shared_ptr<Node>&),
                                  void (MIDISequence::*write)(const std::shared_ptr<Node>&),
                                  MIDISequence::ReadRoute route = MIDISequence::ReadRoute::other) {
    return {type, found, route, write};
}

namespace metakinds {
using D = SequenceFoundDelegate;
using S = MIDISequence;
constexpr auto track = MIDISequence::ReadRoute::walkedTrack;

inline constexpr auto table = std::make_tuple(
    metaKind(META_SEQUENCENUMBER, &D::foundMetaSequenceNumberEvent, &S::createMetaSequenceNumberMessage),
    metaKind(META_TEXT, &D::foundMetaTextEvent, &S::createMetaTextMessage),
    metaKind(META_COPYRIGHT, &D::foundMetaCopyrightEvent, &S::createMetaCopyrightMessage),
    metaKind(META_TRACKNAME, &D::foundMetaTrackNameEvent, &S::createMetaTrackNameMessage, track),
    metaKind(META_INSTRUMENTNAME, &D::foundMetaInstrumentNameEvent, &S::createMetaInstrumentNameMessage, track),
    metaKind(META_LYRICS, &D::foundMetaLyricsEvent, &S::createMetaLyricsMessage),
    metaKind(META_MARKER, &D::foundMetaMarkerEvent, &S::createMetaMarkerMessage),
    metaKind(META_CUEPOINT, &D::foundMetaCuePointEvent, &S::createMetaCuePointMessage),
    metaKind(META_PROGRAMNAME, &D::foundMetaProgramNameEvent, &S::createMetaProgramNameMessage, track),
    metaKind(META_DEVICENAME, &D::foundMetaDeviceNameEvent, &S::createMetaDeviceNameMessage, track),
    metaKind(META_CHANNELPREFIX, &D::foundMetaChannelPrefixEvent, &S::createMetaChannelPrefixMessage, track),
    metaKind(META_MIDIPORT, &D::foundMetaMidiPortEvent, &S::createMetaMidiPortMessage),
    metaKind(META_EOT, &D::foundMetaEndOfTrackEvent, &S::createMetaEndOfTrackMessage, track),
    metaKind(META_SETTEMPO, &D::foundMetaSetTempoEvent, &S::createMetaSetTempoMessage),
    metaKind(META_SMTPOFFSET, &D::foundMetaSMTPOffsetEvent, &S::createMetaSMTPOffsetMessage),
    metaKind(META_TIMESIGNATURE, &D::foundMetaTimeSignatureEvent, &S::createMetaTimeSignatureMessage),
    metaKind(META_KEYSIGNATURE, &D::foundMetaKeySignatureEvent, &S::createMetaKeySignatureMessage),
    metaKind(META_SPECIFIC, &D::foundMetaSequencerSpecificEvent, &S::createMetaSequencerSpecificMessage));
}  // namespace metakinds

// One row for each meta type the file format defines, and no other: a type without a row
// (or with two) does not compile.
template <class Table>
constexpr int rowsOfType(const Table& rows, uint8_t type) {
    return std::apply([type](const auto&... row) { return ((row.type == type ? 1 : 0) + ...); }, rows);
}
constexpr bool oneRowForEachFileMetaType() {
    for (uint8_t type : kFileMetaTypes)
        if (rowsOfType(metakinds::table, type) != 1) return false;
    return std::tuple_size_v<decltype(metakinds::table)> == std::size(kFileMetaTypes);
}
static_assert(oneRowForEachFileMetaType(), "every meta type the file format defines needs exactly one row");

// Calls `visit(row)` with the row of `type`; false, with no call, when no row has it.
template <class Visit>
bool withMetaKind(uint8_t type, Visit&& visit) {
    return std::apply([&](const auto&... row) { return ((row.type == type && (visit(row), true)) || ...); },
                      metakinds::table);
}

}  // namespace midisequence
