#pragma once
// A MIDI file player on the engine's sequencer.
//
// It creates an `AVAudioSequencer` on the engine given to `connect(engine:)` and loads
// a file into it, either directly or through the library's own reader (a
// `MIDISequence16` whose observer it is, learning each channel's program on the way,
// then serialised to MIDI file data). Its tracks go to one unit (`connect(unit:)`) or to
// one unit per MIDI channel (`setTrackPorts(units:)`). Attaching and connecting the units
// on the engine is the caller's business. Transport lines are printed directly, load
// lines queued through `debugprint`. One thread drives a player at a time.

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "avfaudio/AVAudioSequencer.h"
#include "midi/document/SequenceFoundDelegate.h"
#include "midi/sequence/MIDISequence16.h"

class MIDISequencer : public SequenceFoundDelegate, public std::enable_shared_from_this<MIDISequencer> {
public:
    MIDISequencer();

    const std::optional<URL> defaultMIDIFile;  // the bundle's "test1.mid", when present
    MIDISequence16Ptr sequences;               // the sequence of the last parsing load

    void connect(const AVAudioEnginePtr& engine);
    void connect(const AVAudioUnitPtr& unit);
    void loadMIDIFile(const URL& url);
    void loadMIDIFileAndParse(const URL& url);
    // Each track to the unit of the channel the reader found on it (units by channel).
    void setTrackPorts(const std::vector<AVAudioUnitPtr>& units);
    bool isPlaying();
    bool start();
    bool pause();
    bool play();
    bool stop();
    // The position in beats; rewinds and stops once the song has ended.
    double getPosition();
    double getLength();  // seconds, 1.0 while unknown
    double getBeats();   // beats, 1.0 while unknown
    double getTime();
    std::map<std::string, std::any> getInfo();
    void setTempo(float factor);
    void setPosition(float value);
    void checkStatus(OSStatus status);

    std::vector<uint8_t> getMelodicPatches() const { return melodicPatches; }
    std::vector<uint8_t> getRhythmicPatches() const { return rhythmicPatches; }
    uint8_t getPatch(int64_t channel) const;

    void foundProgramChangeEvent(const std::shared_ptr<MidiProgramChangeEvent>& event) override;

    std::optional<URL> getCurrentMIDIFile() const { return currentMIDIFile; }
    AVAudioSequencerPtr getSequencer() const { return sequencer; }

private:
    std::optional<std::vector<uint8_t>> sequenceData(MusicSequence sequence);
    void setTrackPorts();
    void resetPatches();
    // Takes a track's lengths into the maxima and logs them.
    void measure(const AVMusicTrackPtr& track);
    void startLoad();

    AVAudioEnginePtr engine;
    AVAudioUnitPtr unit;
    AVAudioSequencerPtr sequencer;
    MusicSequence musicSequence = nullptr;
    double lengthInSeconds = 0.0;
    double lengthInBeats = 0.0;
    std::optional<URL> currentMIDIFile;
    double currentPosition = 0.0;
    std::vector<uint8_t> melodicPatches;
    std::vector<uint8_t> rhythmicPatches;
    std::vector<uint8_t> patches = std::vector<uint8_t>(16, 0);
};

using MIDISequencerPtr = std::shared_ptr<MIDISequencer>;
