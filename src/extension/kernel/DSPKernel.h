#pragma once
// Base of the render kernels: cuts one render call into pieces at the sample times of its
// render events and applies each event between the pieces.
//
// A piece never runs past the frames of the call and is never longer than the kernel's
// piece length (its rows' size, at most kMaxPieceFrames); events stamped after the end of
// the call are applied after the last piece, in list order. Events earlier than the call
// (or `AUEventSampleTimeImmediate`) apply before the first piece.
//
// Render thread: never allocates; the MIDI-output block travels as a plain pointer to a
// block its owner keeps alive.

#include <atomic>

#include "audio/fx/misc/Globals.h"
#include "audiotoolbox/AudioTypes.h"

class DSPKernel {
public:
    static constexpr unsigned kMaxPieceFrames = ::kMaxPieceFrames;

    // Called once at the start of every render call, before any piece.           [render]
    virtual void beginRenderCall() {}
    virtual void process2(unsigned /*frameCount*/, unsigned /*bufferOffset*/) {}
    virtual void process(unsigned /*frameCount*/, unsigned /*bufferOffset*/) {}
    virtual void setParameterAutomated(unsigned long long /*address*/, float /*value*/, long long /*time*/) {}
    virtual void handleMIDIEvent(const AUMIDIEvent& /*event*/) {}

    // [render]
    void processWithEvents(const AudioTimeStamp* timestamp, unsigned frameCount, const AURenderEvent* events,
                           const AUMIDIOutputEventBlock* midiOutput);
    void handleOneEvent(const AURenderEvent* event);
    // Handles `event` and every following event due by `now`; leaves `event` on the first
    // one still to come (or null).
    void performAllSimultaneousEvents(long long now, const AURenderEvent*& event);

protected:
    DSPKernel() = default;
    ~DSPKernel() = default;

    // The longest piece `process` is given: 1..kMaxPieceFrames.                    [main]
    void setPieceFrames(unsigned frames) {
        pieceFrames.store(frames < 1 ? 1 : (frames > kMaxPieceFrames ? kMaxPieceFrames : frames),
                          std::memory_order_relaxed);
    }

    const AUMIDIOutputEventBlock* midiOut = nullptr;

private:
    std::atomic<unsigned> pieceFrames{kMaxPieceFrames};
    void processPieces(unsigned frameCount, unsigned bufferOffset);
};
