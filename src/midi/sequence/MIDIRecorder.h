#pragma once
// A recorder that writes MIDI events into a 16-track sequence, track n for channel n.
//
// Every accepted event is written at once through the sequence's create operations; a
// note is written when its note-off arrives, with the length between the two. Two time
// bases feed it: the wall clock (seconds since `start()`, 2 beats per second) for
// `noteOn`/`noteOff`, and sample times (24000 samples per beat, divided by the tempo
// factor) for the `…AtSamplePosition` writers and `addAUMIDIEvent`. Log lines go through
// `safeprint`. Create it with `MIDIRecorder::make()`; one caller at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "midi/records/AUMIDIEventEx.h"
#include "midi/sequence/MIDISequence.h"

class MIDIRecorder : public MIDISequence {
public:
    class Note {
    public:
        uint8_t number = 0;
        uint8_t channel = 0;
        uint8_t velocity = 0;
        uint8_t release = 0;
        double position = 0.0;  // beats
        double duration = 0.0;  // beats; 0.0 while open
        int64_t samplePosition = 0;
        int64_t sampleDuration = 0;
    };
    using NotePtr = std::shared_ptr<Note>;

    static std::shared_ptr<MIDIRecorder> make();

    bool isStarted = false;
    const double samplesPerBeat = 24000.0;
    // Seconds since 1 January 1970; tests may replace it.
    std::function<double()> clock;

    virtual void setBeatPosition(double position);
    virtual void start();
    virtual void pause();
    virtual void stop();
    virtual void reset();
    virtual void noteOn(uint8_t channel, uint8_t note, uint8_t velocity);
    virtual void noteOff(uint8_t channel, uint8_t note, uint8_t velocity);
    virtual void controller(uint8_t channel, uint8_t number, uint8_t value);
    virtual void setStartPosition(double sampletime);
    virtual void setTempofactor(double value);
    using MIDISequence::setTempo;
    void setTempo(double value) override;
    virtual void noteOnAtSamplePosition(uint8_t channel, uint8_t note, uint8_t velocity, int64_t position);
    virtual void noteOffAtSamplePosition(uint8_t channel, uint8_t note, uint8_t velocity, int64_t position);
    virtual void controllerAtSamplePosition(uint8_t channel, uint8_t number, uint8_t value, int64_t position);
    virtual void aftertouchAtSamplePosition(uint8_t channel, uint8_t number, uint8_t value, int64_t position);
    virtual void pitchWheelAtSamplePosition(uint8_t channel, uint8_t number, uint8_t value, int64_t position);
    virtual void polyPressureAtSamplePosition(uint8_t channel, uint8_t number, uint8_t value, int64_t position);
    virtual void programChangeAtSamplePosition(uint8_t channel, uint8_t number, uint8_t value, int64_t position);
    virtual void sysexAtSamplePosition(int64_t length, const std::vector<uint8_t>& data, int64_t position);
    virtual void metaAtSamplePosition(int64_t length, const std::vector<uint8_t>& data, int64_t position, uint8_t type);
    // Hands one render record to the writer its status byte names.
    virtual void addAUMIDIEvent(const AUMIDIEventExPtr& event);
    virtual void addAUMIDIEvents(const std::vector<AUMIDIEventExPtr>& events);

    double getTempoFactor() const { return tempoFactor; }
    double getTempoValue() const { return tempo; }
    size_t openNotes() const { return notes.size(); }

protected:
    MIDIRecorder();

private:
    double getCurrentPositionInBeats();
    double samplesToBeats(int64_t samplePosition) const;
    // Beats of a sample time relative to the start position; false (after the warning)
    // while the recorder is stopped.
    bool accepted() const;
    double beatsAt(int64_t position) const;

    const uint16_t trackCount = 16;
    std::vector<NotePtr> notes;
    double startTime = 0.0;
    double startPosition = 0.0;
    double beatsFactor = 2.0;
    double tempoFactor = 1.0;
    double tempo = 120.0;
};

using MIDIRecorderPtr = std::shared_ptr<MIDIRecorder>;
