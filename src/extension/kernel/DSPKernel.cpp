/*
 * Splits one render call at its events' sample times: processWithEvents hands each stretch of
 * frames before the next due event to processPieces, which cuts it for process, and applies due
 * events through performAllSimultaneousEvents. Events stamped past the call's end are applied by
 * the final loop.
 */
#include "extension/kernel/DSPKernel.h"

#include "audio/ClampedCast.h"

void DSPKernel::processWithEvents(const AudioTimeStamp* timestamp, unsigned frameCount, const AURenderEvent* events,
                                  const AUMIDIOutputEventBlock* midiOutput) {
    midiOut = midiOutput;
    beginRenderCall();
    long long now = timestamp ? clampedCast<int64_t>(timestamp->mSampleTime) : 0;
    unsigned remaining = frameCount;
    const AURenderEvent* event = events;

    // With a frameCount of 0 this loop never runs, and the final loop applies every event.
    while (remaining > 0) {
        if (!event) {
            processPieces(remaining, frameCount - remaining);
            return;
        }
        const long long eventTime = event->head.eventSampleTime;
        // Unsigned difference: the immediate stamp lies near the bottom of the range.
        unsigned long long ahead =
            eventTime > now ? static_cast<unsigned long long>(eventTime) - static_cast<unsigned long long>(now) : 0;
        // Example: now 1000, an event at 1100, 512 frames: 100 frames at offset 0, then the event,
        // with 412 frames left.
        const unsigned segment = ahead > remaining ? remaining : static_cast<unsigned>(ahead);
        if (segment > 0) {
            processPieces(segment, frameCount - remaining);
            remaining -= segment;
            now += segment;
        }
        // An event beyond the call's end is left to the final loop; one stamped exactly at the end
        // still applies here.
        if (remaining == 0 && eventTime > now) break;
        performAllSimultaneousEvents(now, event);
    }
    for (; event; event = event->head.next) handleOneEvent(event);
}

void DSPKernel::processPieces(unsigned frameCount, unsigned bufferOffset) {
    // Read once per stretch. The setter keeps it at least 1, so the loop always ends.
    const unsigned longest = pieceFrames.load(std::memory_order_relaxed);
    while (frameCount > 0) {
        const unsigned piece = frameCount > longest ? longest : frameCount;
        process(piece, bufferOffset);
        bufferOffset += piece;
        frameCount -= piece;
    }
}

void DSPKernel::handleOneEvent(const AURenderEvent* event) {
    switch (event->head.eventType) {
    case AURenderEventParameter:
    case AURenderEventParameterRamp:
        // A ramp's duration is not used: the value applies at once.
        setParameterAutomated(event->parameter.parameterAddress, event->parameter.value, event->head.eventSampleTime);
        break;
    case AURenderEventMIDI:
    case AURenderEventMIDISysEx: handleMIDIEvent(event->MIDI); break;
    default: break;
    }
}

// Only reached once the first event is due, so the do-while applies it without checking its time.
void DSPKernel::performAllSimultaneousEvents(long long now, const AURenderEvent*& event) {
    do {
        handleOneEvent(event);
        event = event->head.next;
    } while (event && event->head.eventSampleTime <= now);
}
