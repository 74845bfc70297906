/*
 * Plays MIDI files on an AVAudioSequencer created on the connected engine. Each load first resets
 * the patch lists, stops playback and clears the measured lengths. It then either loads the file
 * directly, or parses it with a MIDISequence16 that has this object as delegate and reloads the
 * sequencer from that sequence written out as MIDI file data. With a unit connected, a load routes
 * every track to it and measures the song, while setTrackPorts(units) routes tracks by channel
 * instead. Transport calls move between beat positions, and getPosition stops and rewinds once
 * playback runs past the measured end.
 */
#include "midi/sequence/MIDISequencer.h"

#include <algorithm>

#include "common/Logging.h"
#include "foundation/Bundle.h"
#include "foundation/NumberText.h"
#include "foundation/Print.h"

namespace {

// An absent error gives an empty text, so the log line ends after its colon.
std::string errorText(const NSErrorPtr& error) { return error ? error->localizedDescription() : ""; }

}  // namespace

MIDISequencer::MIDISequencer() : defaultMIDIFile(Bundle::main()->urlForResource("test1", "mid")) {}

void MIDISequencer::connect(const AVAudioEnginePtr& newEngine) {
    engine = newEngine;
    // The sequencer is created only for the first engine; a later engine replaces `engine` but the
    // sequencer stays on the first.
    if (engine && !sequencer) sequencer = std::make_shared<AVAudioSequencer>(engine);
}

// Only stored: tracks are routed to it on the next load.
void MIDISequencer::connect(const AVAudioUnitPtr& newUnit) { unit = newUnit; }

// Shared start of both loads: patches back to their empty state, playback stopped and rewound,
// measured lengths cleared so the next routing pass measures afresh.
void MIDISequencer::startLoad() {
    resetPatches();
    if (sequencer && sequencer->isPlaying()) stop();
    lengthInSeconds = 0.0;
    lengthInBeats = 0.0;
}

void MIDISequencer::loadMIDIFile(const URL& url) {
    startLoad();
    if (!sequencer) return;
    NSErrorPtr error;
    if (!sequencer->loadFromURL(url, AVAudioSequencer::AVMusicSequenceLoadSMF_ChannelsToTracks, &error)) {
        debugprint("MIDISequencer::loadMIDIFile() : ERROR: The MIDI file could not be loaded: " + errorText(error));
        return;
    }
    debugprint("MIDISequencer::loadMIDIFile() : The following file was loaded into the sequencer: " +
               url.absoluteString());
    currentMIDIFile = url;
    // Without a unit the tracks stay unrouted and unmeasured, so getLength and getBeats report
    // 1.0.
    if (unit) {
        setTrackPorts();
        sequencer->prepareToPlay();
    }
}

void MIDISequencer::loadMIDIFileAndParse(const URL& url) {
    startLoad();
    if (!sequencer) {
        debugprint("MIDISequencer::loadMIDIFileAndParse() : ERROR: sequencer is nil");
        return;
    }
    sequences = MIDISequence16::make();
    // A fresh reader per parse, holding this object as its delegate through a weak reference.
    sequences->delegate = weak_from_this();
    sequences->loadFromFile(url);
    sequences->musicSequenceToSequenceNode();
    musicSequence = sequences->getMusicSequence();
    // The parsed sequence is written out as MIDI file data and the sequencer reloaded from that,
    // so playback follows the parsed sequence rather than the file itself.
    const auto data = sequenceData(musicSequence);
    if (!data) {
        debugprint("MIDISequencer::loadMIDIFileAndParse() : ERROR: Could not receive data from music sequence.");
        return;
    }
    NSErrorPtr error;
    if (!sequencer->loadFromData(*data, AVAudioSequencer::AVMusicSequenceLoadSMF_ChannelsToTracks, &error)) {
        debugprint(
            "MIDISequencer::loadMIDIFileAndParse() : ERROR: The external sequencer could not load Data. "
            "Status: " +
            errorText(error));
        return;
    }
    debugprint("MIDISequencer::loadMIDIFileAndParse() : The external sequencer was loaded with data.");
    currentMIDIFile = url;
    if (unit) {
        setTrackPorts();
        sequencer->prepareToPlay();
    }
}

// Serialises the sequence as a standard MIDI file at 480 ticks per quarter note; nullopt, with the
// status logged, on failure.
std::optional<std::vector<uint8_t>> MIDISequencer::sequenceData(MusicSequence sequence) {
    std::vector<uint8_t> data;
    OSStatus status = MusicSequenceFileCreateData(sequence, kMusicSequenceFile_MIDIType,
                                                  kMusicSequenceFileFlags_EraseFile, 480, &data);
    if (status != noErr) {
        debugprint("MIDISequencer::sequenceData() : Error: Could not convert music sequence to data. Status: " +
                   std::to_string(status));
        return std::nullopt;
    }
    return data;
}

// Maxima over tracks, so the longest track sets the song's length; startLoad zeroes both first.
void MIDISequencer::measure(const AVMusicTrackPtr& track) {
    lengthInSeconds = std::max(lengthInSeconds, track->lengthInSeconds());
    lengthInBeats = std::max(lengthInBeats, track->lengthInBeats());
    debugprint("lengthInSeconds: " + numberText(lengthInSeconds) + ", lengthInBeats: " + numberText(lengthInBeats));
}

void MIDISequencer::setTrackPorts() {
    if (!unit) {
        debugprint("MIDISequencer::setTrackPorts() : ERROR: The synthesizer is nil.");
        return;
    }
    sequencer->tempoTrack()->setDestinationAudioUnit(unit);
    for (const auto& track : sequencer->tracks()) {
        measure(track);
        track->setDestinationAudioUnit(unit);
    }
}

// Needs a parsed load, since channels come from `sequences`; the tempo track goes to the first
// unit. Routing stops at the first track whose channel has no unit: with 4 units, a track on
// channel 9 ends the pass, leaving it and all later tracks as they were and unmeasured.
void MIDISequencer::setTrackPorts(const std::vector<AVAudioUnitPtr>& units) {
    if (units.empty()) {
        debugprint("MIDISequencer::setTrackPorts() : ERROR: The unit list is empty.");
        return;
    }
    if (!sequencer || !sequences) {
        debugprint("MIDISequencer::setTrackPorts() : ERROR: No parsed sequence is loaded.");
        return;
    }
    sequencer->tempoTrack()->setDestinationAudioUnit(units.front());
    const auto& tracks = sequencer->tracks();
    for (size_t i = 0; i < tracks.size(); ++i) {
        measure(tracks[i]);
        // Tracks past 255 have no channel assignment: the first unit's.
        const uint8_t channel = i <= 255 ? sequences->getChannelAssignment(uint8_t(i)) : 0;
        if (channel >= units.size()) {
            debugprint("MIDISequencer::setTrackPorts() : ERROR: The unit count is smaller than the channel number.");
            return;
        }
        tracks[i]->setDestinationAudioUnit(units[channel]);
    }
}

bool MIDISequencer::isPlaying() { return sequencer && sequencer->isPlaying(); }

// Always plays from beat 0; the position saved by pause is left for play.
bool MIDISequencer::start() {
    if (!sequencer) return false;
    if (sequencer->isPlaying()) stop();
    sequencer->setCurrentPositionInBeats(0.0);
    NSErrorPtr error;
    if (!sequencer->startAndReturnError(&error)) {
        print("Error: The sequencer could not be started: " + errorText(error));
        return false;
    }
    print("The sequencer is playing.");
    return true;
}

// Records the beat even when nothing was playing, and reports true whenever a sequencer exists.
bool MIDISequencer::pause() {
    if (!sequencer) return false;
    if (sequencer->isPlaying()) sequencer->stop();
    currentPosition = sequencer->currentPositionInBeats();
    print("The sequencer was paused.");
    return true;
}

// Resumes from the beat saved by the last pause, which start and stop do not reset, so play after
// stop also resumes there. A failed start leaves the sequencer at beat 0.
bool MIDISequencer::play() {
    if (!sequencer) return false;
    if (sequencer->isPlaying()) stop();
    sequencer->setCurrentPositionInBeats(currentPosition);
    NSErrorPtr error;
    if (!sequencer->startAndReturnError(&error)) {
        sequencer->setCurrentPositionInBeats(0.0);
        print("Error: The sequencer could not be started. Status: " + errorText(error));
        return false;
    }
    print("The sequencer is playing / continuing.");
    return true;
}

bool MIDISequencer::stop() {
    // False, with no rewind, when nothing is playing.
    if (!sequencer || !sequencer->isPlaying()) return false;
    sequencer->stop();
    sequencer->setCurrentPositionInBeats(0.0);
    print("The sequencer was stopped.");
    return true;
}

double MIDISequencer::getPosition() {
    if (!sequencer) return 0.0;
    // The end is known only once a track-port pass measured the song.
    if (lengthInSeconds > 0.0 && getLength() + 4.0 < sequencer->currentPositionInSeconds()) {
        if (sequencer->isPlaying()) stop();
        sequencer->setCurrentPositionInBeats(0.0);
        print("The sequencer has been finished.");
    }
    return sequencer->currentPositionInBeats();
}

double MIDISequencer::getLength() { return lengthInSeconds > 0.0 ? lengthInSeconds : 1.0; }

double MIDISequencer::getBeats() { return lengthInBeats > 0.0 ? lengthInBeats : 1.0; }

double MIDISequencer::getTime() { return sequencer ? sequencer->currentPositionInSeconds() : 0.0; }

std::map<std::string, std::any> MIDISequencer::getInfo() {
    return sequencer ? sequencer->userInfo() : std::map<std::string, std::any>{};
}

// A rate factor, not beats per minute: 2.0 plays twice as fast.
void MIDISequencer::setTempo(float factor) {
    if (sequencer) sequencer->setRate(factor);
}

void MIDISequencer::setPosition(float value) {
    if (sequencer) sequencer->setCurrentPositionInBeats(value);
}

// Prints the status number and its description, then the symbolic name from the table, or "unknown
// error" for a status outside it.
void MIDISequencer::checkStatus(OSStatus status) {
    print("Error: " + std::to_string(status));
    print(NSError::osStatus(status)->localizedDescription());
    static const std::pair<OSStatus, const char*> names[] = {
        {kAudioToolboxErr_InvalidSequenceType, "kAudioToolboxErr_InvalidSequenceType"},
        {kAudioToolboxErr_TrackIndexError, "kAudioToolboxErr_TrackIndexError"},
        {kAudioToolboxErr_TrackNotFound, "kAudioToolboxErr_TrackNotFound"},
        {kAudioToolboxErr_EndOfTrack, "kAudioToolboxErr_EndOfTrack"},
        {kAudioToolboxErr_StartOfTrack, "kAudioToolboxErr_StartOfTrack"},
        {kAudioToolboxErr_IllegalTrackDestination, "kAudioToolboxErr_IllegalTrackDestination"},
        {kAudioToolboxErr_NoSequence, "kAudioToolboxErr_NoSequence"},
        {kAudioToolboxErr_InvalidEventType, "kAudioToolboxErr_InvalidEventType"},
        {kAudioToolboxErr_InvalidPlayerState, "kAudioToolboxErr_InvalidPlayerState"},
        {kAudioToolboxErr_CannotDoInCurrentContext, "kAudioToolboxErr_CannotDoInCurrentContext"},
    };
    for (const auto& [code, name] : names) {
        if (code == status) {
            print(name);
            return;
        }
    }
    print("unknown error");
}

// Channels outside 0 to 15 report 0.
uint8_t MIDISequencer::getPatch(int64_t channel) const {
    return channel >= 0 && channel < 16 ? patches[size_t(channel)] : 0;
}

void MIDISequencer::resetPatches() {
    melodicPatches.clear();
    rhythmicPatches.clear();
    melodicPatches.push_back(0);
    rhythmicPatches.push_back(0);
    patches.assign(16, 0);
}

void MIDISequencer::foundProgramChangeEvent(const std::shared_ptr<MidiProgramChangeEvent>& event) {
    // Channels above 15 are ignored. Each report overwrites the channel's program, and the program
    // joins melodicPatches once; rhythmicPatches is not touched here.
    if (!event || event->channel > 15) return;
    patches[event->channel] = event->value;
    if (std::find(melodicPatches.begin(), melodicPatches.end(), event->value) == melodicPatches.end())
        melodicPatches.push_back(event->value);
}
