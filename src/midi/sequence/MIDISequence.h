#pragma once
// The sequence class of the MIDI library: one platform music sequence together with the
// event-node tree (`SequenceNode`) that mirrors it.
//
// A `MIDISequence` creates the platform sequence and its tracks, reads and writes track
// properties, writes every kind of channel, system and meta event into the track of the
// event's channel (the tempo track not counted) and tells its observer, keeps the tempo
// map in the platform's tempo track, writes a node tree back into the platform sequence,
// saves and loads Standard MIDI Files, and turns the tree into time-sorted render lists.
//
// Create it with `MIDISequence::make<T>()`: construction ends with the most derived
// `create(numberOfTracks: 1)`, and when the last reference goes, `clear()` runs (again
// the most derived one) on a platform sequence the object made itself, before the object
// is destroyed. Overridable operations call one another virtually, so a subclass's
// override takes part in every base operation that uses it.
//
// Threads: every operation runs on its caller's thread and takes no lock; a sequence and
// its tree are used by one thread at a time. Log lines are queued through `safeprint`.
// The event writer tells the observer in a block queued on the main queue, which holds
// the sequence and the node and reads `delegate` only when it runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audiotoolbox/AudioTypes.h"
#include "foundation/URL.h"
#include "foundation/WeakDelegate.h"
#include "midi/document/SequenceFoundDelegate.h"
#include "midi/document/SequenceNode.h"
#include "midi/records/AUMIDIEventEx.h"
#include "midi/records/MIDIRawDataRecords.h"
#include "music/MusicSequence.h"

class MIDISequence : public std::enable_shared_from_this<MIDISequence> {
public:
    // One track of a file the reader took: its index (0 to 15) and the channel found on it.
    class ChannelAssignment {
    public:
        int64_t index = 0;
        uint8_t channel = 0;
    };
    using ChannelAssignmentPtr = std::shared_ptr<ChannelAssignment>;

    // Where the base reader files a node it read.
    enum class ReadRoute {
        tempo,         // the tempo track node
        note,          // the track node of the node's channel
        channelVoice,  // the track node of the node's channel
        walkedTrack,   // the track node of the walked track (names, prefix, end of track)
        user,          // track node 0
        other,         // track node 0
    };
    // One node read from an event, with the observer call of its kind.
    struct ReadNode {
        EventNodePtr node;
        ReadRoute route = ReadRoute::other;
        std::function<void(SequenceFoundDelegate&)> tell;
        bool unknownMeta = false;
    };

    // Constructs a `T`, runs its `create(numberOfTracks: 1)` and arranges the teardown.
    template <class T = MIDISequence, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        struct Made : T {
            explicit Made(Args&&... a) : T(std::forward<Args>(a)...) {}
        };
        std::shared_ptr<T> sequence(new Made(std::forward<Args>(args)...), [](T* object) {
            object->teardown();
            delete object;
        });
        sequence->init();
        return sequence;
    }

    virtual ~MIDISequence() = default;
    MIDISequence(const MIDISequence&) = delete;
    MIDISequence& operator=(const MIDISequence&) = delete;

    // --- Fields ---
    const int16_t midiResolution = 480;  // ticks per quarter note
    uint16_t maxTracks = 16;             // most tracks the reader takes from a file
    MusicSequenceLoadFlags loadFlag = kMusicSequenceLoadSMF_ChannelsToTracks;
    WeakDelegate<SequenceFoundDelegate> delegate;  // not owned
    MusicSequence musicSequence = nullptr;
    SequenceNodePtr sequenceNode;
    double sequenceLength = 0.0;  // beats
    double currentTempo = 120.0;  // beats per minute

    // --- Tracks and track properties ---
    // A new platform sequence with `numberOfTracks` tracks besides its tempo track, and a
    // new node tree with as many track nodes.
    virtual void create(uint16_t numberOfTracks = 1);
    virtual MusicTrack createTrack();
    virtual void deleteTrack(MusicTrack track);
    // Empties every numbered track (not the tempo track) and sets the length to 0.
    virtual void clear();
    // Removes every event of the track.
    virtual void clear(MusicTrack track);
    virtual uint32_t getTrackIndex(MusicTrack track);
    virtual double getTrackLength(MusicTrack track);
    virtual MusicTrackLoopInfo getTrackLoopInfo(MusicTrack track);
    virtual double getTrackOffsetTime(MusicTrack track);
    virtual bool getTrackMuteStaus(MusicTrack track);
    virtual bool getTrackSoloStatus(MusicTrack track);
    virtual bool getTrackAutomatedParameters(MusicTrack track);
    virtual int16_t getTrackTimeResolution(MusicTrack track);
    // A negative length is written as 0.
    virtual void setTrackLength(MusicTrack track, double value = 4.0);
    // Loop duration `to` − `from` (a negative one is written as 4.0), `times` loops.
    virtual void setLoopInfo(MusicTrack track, double from, double to, int32_t times = 0);
    virtual void setOfssetTime(MusicTrack track, double offset);
    virtual void setMuteStatus(MusicTrack track, bool value);
    virtual void setSoloStatus(MusicTrack track, bool value);
    // These two do nothing, whatever they are given.
    virtual void setAutomatedParameters(const std::vector<MusicTrack>& tracks = {});
    virtual void setTimeResolution(const std::vector<MusicTrack>& tracks = {});
    // Uses a sequence made elsewhere; the object never clears or releases it.
    virtual void setMusicSequence(MusicSequence sequence);
    virtual MusicSequence getMusicSequence();
    virtual SequenceNodePtr getSequenceNode();
    virtual double getLength();
    // The number of tracks, the tempo track not counted; -1 without a platform sequence.
    virtual int64_t getNumberOfTracks();
    // The platform track at `trackIndex`, or none (after a logged reason).
    virtual MusicTrack getTrack(int64_t trackIndex);

    // --- Event writer: channel-voice kinds and system exclusive ---
    virtual void createNoteEvent(double position, uint8_t channel, uint8_t note, uint8_t velocity,
                                 uint8_t releaseVelocity, float duration);
    virtual void createNoteMessage(const std::shared_ptr<MidiNoteEvent>& event);
    virtual void createPolyphonicPressureEvent(double position, uint8_t channel, uint8_t number, uint8_t value);
    virtual void createPolyphonicPressureMessage(const std::shared_ptr<MidiPolyPressureEvent>& event);
    virtual void createControllerEvent(double position, uint8_t channel, uint8_t number, uint8_t value);
    virtual void createControllerMessage(const std::shared_ptr<MidiControllerEvent>& event);
    virtual void createProgramChangeEvent(double position, uint8_t channel, uint8_t value);
    virtual void createProgramChangeMessage(const std::shared_ptr<MidiProgramChangeEvent>& event);
    virtual void createAfterTouchEvent(double position, uint8_t channel, uint8_t value);
    virtual void createAfterTouchMessage(const std::shared_ptr<MidiChannelPressureEvent>& event);
    virtual void createPitchWheelEvent(double position, uint8_t channel, uint8_t msb, uint8_t lsb);
    virtual void createPitchWheelMessage(const std::shared_ptr<MidiPitchBendEvent>& event);
    virtual void createSysExEvent(double position, uint16_t length, const std::vector<uint8_t>& data);
    virtual void createSysExMessage(const std::shared_ptr<SystemExclusiveEvent>& event);

    // --- Event writer: system common and real-time kinds (always track 0) ---
    virtual void createSystemTimeCodeEvent(double position, uint8_t value);
    virtual void createSystemTimeCodeMessage(const std::shared_ptr<SystemTimeCodeEvent>& event);
    virtual void createSystemSongPositionPointerEvent(double position, uint8_t msb, uint8_t lsb);
    virtual void createSystemSongPositionPointerMessage(const std::shared_ptr<SystemSongPositionPointerEvent>& event);
    virtual void createSystemSongSelectEvent(double position, uint8_t value);
    virtual void createSystemSongSelectMessage(const std::shared_ptr<SystemSongSelectEvent>& event);
    virtual void createSystemTuneRequestEvent(double position);
    virtual void createSystemTuneRequestMessage(const std::shared_ptr<SystemTuneRequestEvent>& event);
    virtual void createSystemTimingClockEvent(double position);
    virtual void createSystemTimingClockMessage(const std::shared_ptr<SystemClockEvent>& event);
    virtual void createSystemStartEvent(double position);
    virtual void createSystemStartMessage(const std::shared_ptr<SystemStartEvent>& event);
    virtual void createSystemContinueEvent(double position);
    virtual void createSystemContinueMessage(const std::shared_ptr<SystemContinueEvent>& event);
    virtual void createSystemStopEvent(double position);
    virtual void createSystemStopMessage(const std::shared_ptr<SystemStopEvent>& event);
    virtual void createSystemActiveSensingEvent(double position);
    virtual void createSystemActiveSensingMessage(const std::shared_ptr<SystemActiveSensingEvent>& event);
    virtual void createSystemResetEvent(double position);
    virtual void createSystemResetMessage(const std::shared_ptr<SystemResetEvent>& event);

    // --- Event writer: meta kinds (typed meta writes never grow the song length) ---
    // One meta event given as raw bytes: a three-byte head (status, type, 0), then the
    // payload; `length` counts both. Lengths of 3 or less are ignored.
    virtual void createMetaEvent(double position, int64_t length, const std::vector<uint8_t>& data, uint8_t type);
    virtual void createMetaSequenceNumberEvent(double position, uint16_t value);
    virtual void createMetaSequenceNumberMessage(const std::shared_ptr<MetaSequenceNumberEvent>& event);
    virtual void createMetaTextEvent(double position, const std::string& text);
    virtual void createMetaTextMessage(const std::shared_ptr<MetaTextEvent>& event);
    virtual void createMetaCopyrightEvent(double position, const std::string& text);
    virtual void createMetaCopyrightMessage(const std::shared_ptr<MetaCopyrightEvent>& event);
    virtual void createMetaTrackNameEvent(double position, const std::string& text);
    virtual void createMetaTrackNameMessage(const std::shared_ptr<MetaTrackNameEvent>& event);
    virtual void createMetaInstrumentNameEvent(double position, const std::string& text);
    virtual void createMetaInstrumentNameMessage(const std::shared_ptr<MetaInstrumentNameEvent>& event);
    virtual void createMetaLyricsEvent(double position, const std::string& text);
    virtual void createMetaLyricsMessage(const std::shared_ptr<MetaLyricsEvent>& event);
    virtual void createMetaMarkerEvent(double position, const std::string& text);
    virtual void createMetaMarkerMessage(const std::shared_ptr<MetaMarkerEvent>& event);
    virtual void createMetaCuePointEvent(double position, const std::string& text);
    virtual void createMetaCuePointMessage(const std::shared_ptr<MetaCuePointEvent>& event);
    virtual void createMetaProgramNameEvent(double position, const std::string& text);
    virtual void createMetaProgramNameMessage(const std::shared_ptr<MetaProgramNameEvent>& event);
    virtual void createMetaDeviceNameEvent(double position, const std::string& text);
    virtual void createMetaDeviceNameMessage(const std::shared_ptr<MetaDeviceNameEvent>& event);
    virtual void createMetaChannelPrefixEvent(double position, uint8_t prefix);
    virtual void createMetaChannelPrefixMessage(const std::shared_ptr<MetaChannelPrefixEvent>& event);
    virtual void createMetaMidiPortEvent(double position, uint8_t port);
    virtual void createMetaMidiPortMessage(const std::shared_ptr<MetaMidiPortEvent>& event);
    virtual void createMetaEndOfTrackEvent(double position);
    virtual void createMetaEndOfTrackMessage(const std::shared_ptr<MetaEndOfTrackEvent>& event);
    virtual void createMetaSetTempoEvent(double position, uint8_t value1, uint8_t value2, uint8_t value3);
    virtual void createMetaSetTempoMessage(const std::shared_ptr<MetaSetTempoEvent>& event);
    virtual void createMetaSMTPOffsetEvent(double position, uint8_t hours, uint8_t minutes, uint8_t seconds,
                                           uint8_t frames, uint8_t fract);
    virtual void createMetaSMTPOffsetMessage(const std::shared_ptr<MetaSMTPOffsetEvent>& event);
    virtual void createMetaTimeSignatureEvent(double position, uint8_t numerator, uint8_t denumerator, uint8_t _8th,
                                              uint8_t _32nd);
    virtual void createMetaTimeSignatureMessage(const std::shared_ptr<MetaTimeSignatureEvent>& event);
    virtual void createMetaKeySignatureEvent(double position, uint8_t sf, uint8_t mi);
    virtual void createMetaKeySignatureMessage(const std::shared_ptr<MetaKeySignatureEvent>& event);
    virtual void createMetaSequencerSpecificEvent(double position, uint32_t length, const std::vector<uint8_t>& data);
    virtual void createMetaSequencerSpecificMessage(const std::shared_ptr<MetaSequencerSpecificEvent>& event);
    // These two write nothing: they only grow the song length to `position`.
    virtual void createUserEvent(double position);
    virtual void createExtraEvent(double position);

    // --- Tempo map (the platform's tempo track) ---
    virtual void ensureSongLength(double length);
    // Replaces every tempo event by one of `tempo` at beat 0.
    virtual void setTempo(double tempo);
    virtual double getTempo();
    virtual void removeTempoEvents(MusicTrack track);
    // One render record per tempo event of `track`, in track order.
    virtual std::vector<AUMIDIEventExPtr> getTempoEvents(MusicTrack track, double samplerate);
    // Adds a tempo event at `at`, keeping those already there.
    virtual void setTempo(double tempo, double at);
    virtual MusicTrack getTempoTrack();

    // --- Node-tree writer ---
    virtual void sequenceNodeToMusicSequence();
    virtual void trackNodeToMusicTrack(const TrackNodePtr& trackNode, MusicTrack musicTrack);
    // Shifts the node by `offset` (in the tree too) and writes it through the Message
    // operation of its class, into the track of its own channel.
    virtual void eventsToMusicTrack(const EventNodePtr& event, MusicTrack track, double offset = 0.0);
    virtual void trackNodeToMusicSequence(const TrackNodePtr& trackNode);
    virtual void patternNodeToMusicTrack(const PatternNodePtr& patternNode, MusicTrack musicTrack);
    virtual void patternNodeToMusicSequence(const PatternNodePtr& patternNode);

    // --- Channels and patches the reader found ---
    // The channel of the reader's entry at `channel` (a position), or 0.
    virtual uint8_t getChannelAssignment(uint8_t channel);
    // The program last read for a MIDI channel, or 0 outside 0 to 15.
    virtual uint8_t getPatchForChannel(uint8_t channel);

    // True when the track holds no event (or is absent).
    virtual bool isEmpty(MusicTrack track);

    // --- Reader (MIDISequenceReader.cpp) ---
    // Rebuilds the node tree from the platform sequence: empties the tree, the channel
    // assignments and the patches, then walks the tempo track and every track.
    virtual void musicSequenceToSequenceNode();
    // Turns every event of one track (index -1: the tempo track) into a node, files it and
    // tells the observer at once, on this thread.
    virtual void iterateEvents(MusicTrack track, int64_t index);
    // Append the record's first min(length, MIDIRawDataExtension::capacity) payload bytes
    // to the node's data; a longer length queues the truncation line. Absent arguments
    // change nothing.
    virtual void fillMetaData(const MIDIMetaEventEx* source, const std::shared_ptr<MetaEvent>& dest);
    virtual void fillSysExData(const MIDIRawDataEx* source, const std::shared_ptr<SystemExclusiveEvent>& dest);
    virtual void fillUserData(const MusicEventUserDataEx* source, const std::shared_ptr<UserEvent>& dest);

    // --- Files, status texts and diagnostics ---
    // Prints the platform's dump of the sequence.
    virtual void diagnostics();
    // Three lines: the status, the platform's description, the German explanation.
    virtual void checkStatus(OSStatus status);
    // Moves an event iterator on: looks ahead into `hasEvent`, then steps. The status of a
    // failing call goes to `lookAheadFailed` or `stepFailed` and to `checkStatus`, and
    // the other call is made all the same.
    void advanceIterator(MusicEventIterator iterator, Boolean& hasEvent,
                         const std::function<void(OSStatus)>& lookAheadFailed,
                         const std::function<void(OSStatus)>& stepFailed);
    virtual void saveToFile(const URL& url);
    // Replaces the platform sequence by the file's content; the tree stays until the
    // reader runs. A failed load leaves a fresh sequence of 16 empty tracks.
    virtual void loadFromFile(const URL& url);
    // The sink of the "Diagnose: " lines: discards them.
    void diagnose(const std::string& text);

    // --- Render lists (not overridable) ---
    // Tempo records first, then the records of every track's own events, sorted stably
    // by sample time at a fixed 2 beats per second; ids are list positions.
    std::vector<AUMIDIEventExPtr> nodesToAUMIDIEvent(double samplerate, uint8_t cable = 0);
    // The same walk as plain three-byte render events, without tempo records or payloads.
    std::vector<AUMIDIEvent> nodesToAUMIDIEventPlain(double samplerate);
    void nodesToPhraseEvents();

protected:
    MIDISequence() = default;

    // Filled by the reader: one entry per track 0 to 15 it took, and the program last
    // read per MIDI channel.
    std::vector<ChannelAssignmentPtr> channelAssignments;
    std::vector<uint8_t> patches = std::vector<uint8_t>(16, 0);

    // --- Reader parts a derived reader reuses ---
    // How a walk differs between readers.
    struct WalkMode {
        bool keepChannelTables = true;  // channel assignments and patches
        bool skipUnreadable = false;    // an event whose info cannot be read is passed over
    };
    // Files a node; false when it found no place (then nobody is told).
    virtual bool fileReadNode(const EventNodePtr& node, ReadRoute route, int64_t index);
    // Reports one reader line: the base queues it, a derived reader may print at once.
    virtual void reportReaderLine(const std::string& text);
    // The head of a reader line: "MIDISequence::" here; `code` numbers the line.
    virtual std::string readerPrefix(int code);
    // The walk shared by the readers.
    void walkTrack(MusicTrack track, int64_t index, WalkMode mode);
    // The node of one event, or none (after its reported reason) when it makes none.
    ReadNode readEvent(MusicEventType type, double time, const void* data, UInt32 size);
    // Walks the tempo track, then the tracks; `gridRules` stops at `maxTracks` and reads
    // fewer tempo-track properties.
    void readTracks(bool gridRules);

private:
    void init();
    void teardown();

    // A new platform sequence in `musicSequence`; false after the logged failure.
    bool newPlatformSequence();
    // Adopts a platform sequence this object made, releasing the previous one it made.
    void adoptCreatedSequence(MusicSequence sequence);
    void releaseCreatedSequence();
    // Files a new node under the tree's track of its channel.
    void fileNode(const EventNodePtr& node);
    // Queues the observer's `requirement` with `node` when an observer is set now.
    template <class Node>
    void tellObserver(const std::shared_ptr<Node>& node,
                      void (SequenceFoundDelegate::*requirement)(const std::shared_ptr<Node>&));
    template <class Node>
    void writeChannelMessage(const std::shared_ptr<Node>& node, uint8_t data1, uint8_t data2,
                             void (SequenceFoundDelegate::*requirement)(const std::shared_ptr<Node>&),
                             const char* failureHead, const std::string& failureEnding,
                             const char* noTrackLine = "MIDISequence::Fehler: Die Spur ist undefiniert.");
    template <class Node>
    void writeMetaMessage(const std::shared_ptr<Node>& node,
                          void (SequenceFoundDelegate::*requirement)(const std::shared_ptr<Node>&),
                          const std::string& failureEnding);
    // Files a node made by an Event operation, then hands it to its Message operation.
    template <class Node>
    void fileAndWrite(const std::shared_ptr<Node>& node, void (MIDISequence::*message)(const std::shared_ptr<Node>&));
    template <class Node>
    void createTextKind(double position, const std::string& text,
                        void (MIDISequence::*message)(const std::shared_ptr<Node>&));
    // The walk over a tempo track shared by removing and exporting tempo events; `onTempo`
    // gets each tempo event and returns true when it deleted it.
    template <class OnTempo>
    void walkTempoTrack(MusicTrack track, OnTempo onTempo);

    MusicSequence createdSequence_ = nullptr;  // the platform sequence this object made
};

using MIDISequencePtr = std::shared_ptr<MIDISequence>;
