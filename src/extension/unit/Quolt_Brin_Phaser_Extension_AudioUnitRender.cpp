// Render resources, the render block and the MIDI input of the audio unit.

#include <cmath>
#include <cstdint>
#include <limits>

#include "audio/ClampedCast.h"
#include "common/Logging.h"
#include "common/MIDIConstants.h"
#include "dispatch/Dispatch.h"
#include "extension/unit/MIDIInput.h"
#include "extension/unit/ParameterTable.h"
#include "extension/unit/Quolt_Brin_Phaser_Extension_AudioUnit.h"
#include "extension/unit/UnitLogName.h"
#include "foundation/NumberText.h"
#include "foundation/Print.h"
#include "foundation/WeakDelegate.h"

namespace {

// Prefix shared by every log and report line in this file.
constexpr std::string_view kName = kUnitLogName;

// Render-event addresses are 64 bits wide; one that does not fit a signed 32-bit
// address names no parameter.
int32_t signedAddress(AUParameterAddress address) {
    // For example, 0x80000000 becomes -1, while 5 stays 5.
    return address > AUParameterAddress(std::numeric_limits<int32_t>::max()) ? -1 : static_cast<int32_t>(address);
}

// One startup log line per host block, telling whether the host supplied it.
std::string definedLine(const std::string& property, bool defined) {
    return defined ? std::string(kName) + ": The property '" + property + "' is defined."
                   : std::string(kName) + ": WARNING: The property '" + property + "' is NOT defined.";
}

std::string lostReportsLine(uint64_t lost) {
    return std::string(kName) + "::internalRenderBlock : WARNING: " + std::to_string(lost) +
           " render events did not fit the queue to the main thread and were lost.";
}

// Sample rate of bus 0, or 0 when there is no bus array, no bus or no format, so logging never
// dereferences null.
std::string rateText(const AUAudioUnitBusArrayPtr& busses) {
    const auto bus = busses ? (*busses)[0] : nullptr;
    return numberText(bus && bus->format() ? bus->format()->sampleRate() : 0.0);
}

}  // namespace

// Order matters here. The sample rate and output buffers are set first, then the kernel is
// allocated. Host blocks are read at this point because the host supplies them for this
// allocation. The wrapped unit is given our output format before it is allocated. If the wrapped
// allocation fails, false is returned with the kernel left allocated.
bool Quolt_Brin_Phaser_Extension_AudioUnit::allocateRenderResources(NSErrorPtr* outError) {
    debugprint(std::string(kName) + "::allocateRenderResources()");
    setSamplerate();
    if (const auto busses = outputBusses())
        for (const auto& bus : *busses) bus->setShouldAllocateBuffer(true);
    kernelAdapter->allocateRenderResources();

    kernelAdapter->setAUHostMusicalContextBlock(musicalContextBlock());
    debugprint(definedLine("musicalContextBlock", bool(musicalContextBlock())));
    kernelAdapter->setAUHostTransportStateBlock(transportStateBlock());
    debugprint(definedLine("transportStateBlock", bool(transportStateBlock())));
    kernelAdapter->setAUScheduleMIDIEventBlock(scheduleMIDIEventBlock());
    debugprint(definedLine("scheduleMIDIEventBlock", bool(scheduleMIDIEventBlock())));
    kernelAdapter->setAUMIDIOutputEventBlock(MIDIOutputEventBlock());
    debugprint(definedLine("midiOutputEventBlock", bool(MIDIOutputEventBlock())));

    const auto wrappedUnit = wrapped();
    const auto wrappedInput = (*wrappedUnit->inputBusses())[0];
    const auto wrappedOutput = (*wrappedUnit->outputBusses())[0];
    wrappedInput->setEnabled(true);
    wrappedOutput->setEnabled(true);
    debugprint(std::string(kName) +
               ": Native wrapped unit input samplerate (prior): " + rateText(wrappedUnit->inputBusses()) + ".");
    debugprint(std::string(kName) +
               ": Native wrapped unit output samplerate (prior): " + rateText(wrappedUnit->outputBusses()) + ".");

    const auto format = (*outputBusses())[0]->format();
    NSErrorPtr formatError;
    // The || short-circuits, so a failed input format skips the output; either failure is only
    // logged and allocation goes on.
    if (!wrappedInput->setFormat(format, &formatError) || !wrappedOutput->setFormat(format, &formatError))
        debugprint(std::string(kName) + ": WARNING: The format could not be set to the wrapped unit: " +
                   (formatError ? formatError->localizedDescription() : std::string()) + ".");
    debugprint(std::string(kName) + ": New wrapped unit input samplerate: " + rateText(wrappedUnit->inputBusses()) +
               ".");
    debugprint(std::string(kName) + ": New wrapped unit output samplerate: " + rateText(wrappedUnit->outputBusses()) +
               ".");

    if (!wrappedUnit->allocateRenderResources(outError)) return false;
    // Fixed settings applied to `effect` on each allocation, followed by updateParameters so the
    // kernel starts from the tree's values.
    effect->setAttackTime(0.1);
    effect->setDecayTime(0.1);
    effect->setPreGain(-0.01);
    updateParameters();
    return true;
}

// Releases the kernel and then the wrapped unit, the reverse of the order used in allocation.
void Quolt_Brin_Phaser_Extension_AudioUnit::deallocateRenderResources() {
    debugprint(std::string(kName) + "::deallocateRenderResources()");
    kernelAdapter->deallocateRenderResources();
    wrapped()->deallocateRenderResources();
}

// Everything the block needs is captured now, so the render thread calls no accessor. The MIDI
// output block is frozen at this moment, and the shared unit pointer keeps the unit alive as long
// as the block exists.
AUInternalRenderBlock Quolt_Brin_Phaser_Extension_AudioUnit::internalRenderBlock() {
    auto adapter = kernelAdapter;
    auto limiterBlock = wrapped()->internalRenderBlock();
    auto midiOut = std::make_shared<const AUMIDIOutputEventBlock>(MIDIOutputEventBlock());
    AUMIDIEventStack* pool = eventPool.get();
    auto unit = sharedSelf(this);

    return [unit, adapter, limiterBlock, midiOut, pool](
               AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp, AUAudioFrameCount frameCount,
               NSInteger outputBusNumber, AudioBufferList* outputData, const AURenderEvent* realtimeEventListHead,
               const AURenderPullInputBlock& pullInputBlock) -> AUAudioUnitStatus {
        // Only bus 0 is rendered; a request for any other bus is reported and answered with noErr
        // without touching the buffers.
        if (outputBusNumber != 0) {
            unit->report({.kind = RenderReport::Kind::busWarning, .number = outputBusNumber});
            return noErr;
        }
        unit->traceEvent(realtimeEventListHead, 0, 0);

        // A missing timestamp counts as sample time 0.
        const AUEventSampleTime bufferStart = clampedCast<AUEventSampleTime>(timestamp ? timestamp->mSampleTime : 0.0);
        const AUMIDIOutputEventBlock& sendMIDI = *midiOut;
        // First pass, MIDI only. Each event is queued as input for the main thread, forwarded to
        // MIDI out, then copied for the monitor.
        for (const AURenderEvent* event = realtimeEventListHead; event; event = event->head.next) {
            if (event->head.eventType != AURenderEventMIDI) continue;
            unit->processIncomingEvents(event);
            const AUMIDIEvent& midi = event->MIDI;
            if (midi.length > AUMIDIEventEx::MAXBYTES) {
                // A pooled record cannot hold it; sending or monitoring its stale bytes would be wrong.
                unit->report({.kind = RenderReport::Kind::tooLong, .number = midi.length});
                continue;
            }
            if (sendMIDI) {
                // The time is made relative to this buffer. With a buffer starting at 1000 and an
                // event at 1032, the event is sent at AUEventSampleTimeImmediate + 32.
                const AUEventSampleTime when = AUEventSampleTimeImmediate + midi.eventSampleTime - bufferStart;
                if (sendMIDI(when, midi.cable, NSInteger(midi.length), midi.data) != noErr)
                    unit->report({.kind = RenderReport::Kind::midiOutFailed});
            }
            unit->monitorMIDI(*event, *pool);
        }
        // Second pass: parameter and ramp events are reported so the main thread mirrors them with
        // setParameter. A ramp reports only its stored value field.
        for (const AURenderEvent* event = realtimeEventListHead; event; event = event->head.next) {
            const auto type = event->head.eventType;
            if (type != AURenderEventParameter && type != AURenderEventParameterRamp) continue;
            unit->report({.kind = RenderReport::Kind::parameter,
                          .value = event->parameter.value,
                          .number = int64_t(event->parameter.parameterAddress)});
        }

        // The kernel always renders bus 0 with the full event list; the first pass only reported
        // events and did not consume them.
        const AUAudioUnitStatus status =
            adapter->render(actionFlags, timestamp, frameCount, 0, outputData, realtimeEventListHead, pullInputBlock);
        if (status != noErr) {
            unit->report({.kind = RenderReport::Kind::kernelError, .number = status});
            // The limiter must not run over buffers the kernel did not fill.
            return status;
        }
        // The wrapped limiter runs in place over the kernel's output only when the limiter
        // parameter reads exactly 1.0, and it gets no events.
        if (adapter->getParameterEx(int32_t(kQuoltFinalLimiterAddress)) == 1.0f && limiterBlock) {
            const AUAudioUnitStatus limited =
                limiterBlock(actionFlags, timestamp, frameCount, 0, outputData, nullptr, pullInputBlock);
            if (limited != noErr) {
                unit->report({.kind = RenderReport::Kind::limiterError, .number = limited});
                return limited;
            }
        }
        return noErr;
    };
}

// The monitor's copy of one MIDI event, handed to the main thread in a report: inside the
// report when its header holds it, else in a pooled record.                     [render]
void Quolt_Brin_Phaser_Extension_AudioUnit::monitorMIDI(const AURenderEvent& event, AUMIDIEventStack& pool) {
    // Three outcomes are possible: the ring is full, so a bare monitor report is posted and
    // counted lost; the event fits the header; or a pooled record is used.
    const AUMIDIEvent& midi = event.MIDI;
    // A pooled record is taken only when the ring can carry it.
    if (!reports.hasRoom()) {
        report({.kind = RenderReport::Kind::monitor});
        return;
    }
    // A message the header holds travels inside the report.
    if (midi.length <= sizeof midi.data) {
        report({.kind = RenderReport::Kind::monitor, .midi = midiHeaderOf(event)});
        return;
    }
    // The oldest record in rotation is free while fewer than all are in the ring.
    if (pooledRecordsInUse.load(std::memory_order_acquire) >= pool.count()) {
        report({.kind = RenderReport::Kind::unmonitored, .number = midi.length});
        return;
    }
    // The count rises only after the record is filled. readReport lowers it with a release once
    // the monitor has taken its copy, and that pairs with the acquire check above.
    const auto record = pool.next();
    record->InitializeWith(midi);
    pooledRecordsInUse.fetch_add(1, std::memory_order_relaxed);
    report({.kind = RenderReport::Kind::monitor, .ref = {.record = record.get()}});
}

// ---- Reports of the render block -----------------------------------------------------

template <class WhenFull>
void Quolt_Brin_Phaser_Extension_AudioUnit::report(const RenderReport& record, WhenFull&& whenFull) {
    // whenFull runs only when the ring refuses the record. Posted and lost counts together give
    // the number of report attempts.
    if (reports.post(record, whenFull)) ++postedReports;
    else ++lostReports;
}

void Quolt_Brin_Phaser_Extension_AudioUnit::report(const RenderReport& record) {
    // A plain report does nothing extra when the ring is full; it only counts the loss.
    report(record, [] {});
}

void Quolt_Brin_Phaser_Extension_AudioUnit::readReport(const RenderReport& r) {
    using Kind = RenderReport::Kind;
    // The ring is read in posting order, so `place` equals the postedReports value at the time
    // this record was posted. Dropped-control marks are compared against it.
    const uint64_t place = readReports++;
    switch (r.kind) {
    case Kind::trace: print(traceEventLine(r.midi, NSInteger(r.number), NSInteger(r.ref.instance))); break;
    case Kind::busWarning:
        print(std::string(kName) +
              "::internalRenderBlock : WARNING: We have a got a bus number != 0 : " + std::to_string(r.number));
        break;
    case Kind::midiInput: receiveMIDI(r.midi.data, place); break;
    case Kind::tooLong:
        print(std::string(kName) + "::internalRenderBlock : WARNING: A MIDI event of " + std::to_string(r.number) +
              " bytes is too long to be forwarded.");
        break;
    case Kind::midiOutFailed: print("SENDING MIDI OUT failed!"); break;
    case Kind::monitor:
        if (r.ref.record) {
            monitor->addMonitoring(*r.ref.record);
            pooledRecordsInUse.fetch_sub(1, std::memory_order_release);
        } else {
            monitor->addMonitoring(AUMIDIEventEx(r.midi, r.midi.length));
        }
        break;
    case Kind::unmonitored:
        print(std::string(kName) + "::internalRenderBlock : WARNING: A MIDI event of " + std::to_string(r.number) +
              " bytes found no free record and is not monitored.");
        break;
    // Addresses outside the int32 range reach setParameter as -1, exactly as in onFoundParameter.
    case Kind::parameter: setParameter(signedAddress(AUParameterAddress(r.number)), r.value); break;
    case Kind::kernelError:
        print(std::string(kName) + "::internalRenderBlock : ERROR: We have a problem with the kernel! " +
              std::to_string(r.number));
        break;
    case Kind::limiterError:
        print(std::string(kName) + "::internalRenderBlock : ERROR: We have a problem with the wrapped unit! " +
              std::to_string(r.number));
        break;
    }
}

// Called after a run that read reports. `lost` is that run's count of lost reports, added to those
// not yet logged.
void Quolt_Brin_Phaser_Extension_AudioUnit::finishReports(uint64_t lost) {
    // The control changes the ring could not take whose place this run has reached. The
    // records before a later place were posted before its change was marked; the next run,
    // which their signals bring, reads them and then applies it.
    for (std::size_t controller = 0; controller < droppedControl.size(); ++controller)
        applyDroppedControl(uint8_t(controller), readReports);
    lostUntold += lost;
    tellLostReports();
}

// lossLine limits how often the warning is printed. When it refuses, it keeps a retry holding only
// a weak reference, so a waiting retry does not keep the unit alive. lostTold grows by the amount
// printed.
void Quolt_Brin_Phaser_Extension_AudioUnit::tellLostReports() {
    if (!lostUntold || !lossLine.allows([weak = weakSelf(this)] {
            if (const auto unit = weak.lock()) unit->tellLostReports();
        }))
        return;
    lossLine.acted();
    print(lostReportsLine(lostUntold));
    lostTold += lostUntold;
    lostUntold = 0;
}

// Prints what was lost but never printed, including losses that no finishReports call ever
// received.
void Quolt_Brin_Phaser_Extension_AudioUnit::tellLostReportsAtEnd() {
    // No render block is left (each holds the unit) and no run is under way (a run holds
    // it too): both counts are final.
    if (lostReports > lostTold) print(lostReportsLine(lostReports - lostTold));
}

// The high nibble is the status and the low nibble the channel; for example 0xB3 splits into 0xB0
// and channel 3.
void Quolt_Brin_Phaser_Extension_AudioUnit::receiveMIDI(const uint8_t (&data)[3], uint64_t place) {
    // A change of its controller that found the ring full before this one was posted goes first.
    if ((data[0] & 0xF0) == STATUS_CONTROLLER) applyDroppedControl(data[1], place);
    _processIncomingEvents(data[0] & 0xF0, data[0] & 0x0F, data[1], data[2]);
}

// A mark holds the place from bit 16 up, the channel in bits 8–11 and the value in the low byte.
// Clearing the slot with a compare-exchange means each dropped change is applied once, even though
// finishReports and receiveMIDI both call here.
void Quolt_Brin_Phaser_Extension_AudioUnit::applyDroppedControl(uint8_t controller, uint64_t place) {
    std::atomic<uint64_t>& slot = droppedControl[controller];
    uint64_t mark = slot.load(std::memory_order_acquire);
    // The render thread may mark a later change meanwhile: a failed exchange reads it, and
    // one whose place is still ahead keeps the slot.
    do {
        // An empty slot, or a change whose place has not been reached yet, is left where it is.
        if (mark == 0 || mark >> 16 > place) return;
    } while (!slot.compare_exchange_weak(mark, 0, std::memory_order_acquire));
    _processIncomingEvents(STATUS_CONTROLLER, mark >> 8 & 0x0F, controller, uint8_t(mark));
}

// ---- MIDI input ----------------------------------------------------------------------

void Quolt_Brin_Phaser_Extension_AudioUnit::processIncomingEvents(const AURenderEvent* event) {
    // Only control changes get a fallback; other MIDI input lost to a full ring is just counted.
    if (!event || event->head.eventType != AURenderEventMIDI) return;
    const AUMIDIEvent midi = midiHeaderOf(*event);
    const RenderReport record{.kind = RenderReport::Kind::midiInput, .midi = midi};
    if ((midi.data[0] & 0xF0) != STATUS_CONTROLLER) return report(record);
    // A control change the ring cannot take waits in its controller's slot, with the place
    // it would have had: the records posted before it go ahead of it, those after behind.
    const uint64_t dropped = postedReports << 16 | kDroppedControl | uint64_t(midi.data[0] & 0x0F) << 8 | midi.data[2];
    // The lambda runs inside report on the render thread, so capturing by reference is enough. A
    // later dropped change to the same controller overwrites the earlier one.
    report(record, [&] { droppedControl[midi.data[1]].store(dropped, std::memory_order_release); });
}

void Quolt_Brin_Phaser_Extension_AudioUnit::_processIncomingEvents(uint8_t status, uint8_t, uint8_t data1,
                                                                   uint8_t data2) {
    // The channel is ignored, and only control changes have any effect.
    if (status == STATUS_CONTROLLER) setController(data1, data2);
}

void Quolt_Brin_Phaser_Extension_AudioUnit::setController(uint8_t controller, uint8_t value) {
    // This maps 0–127 onto 0–1; for example, 64 gives about 0.504 and 127 gives 1.0.
    const float normalised = float(value) / 127.0f;
    // Every parameter whose companion parameter names this controller receives the value, so one
    // controller can drive several parameters.
    for (const QuoltParameterRow& row : kQuoltParameters) {
        if (row.companion < 0) continue;
        const auto named = controllerNumberFromCompanion(getParameter(row.companion));
        if (named && *named == controller) setParameter(int32_t(row.address), normalised);
    }
}

void Quolt_Brin_Phaser_Extension_AudioUnit::traceEvent(const AURenderEvent* event, NSInteger outputBusNumber,
                                                       NSInteger instance) {
    // SysEx events are traced as well as MIDI. Each traced event becomes its own report and can be
    // lost like any other.
    for (const AURenderEvent* e = event; e; e = e->head.next) {
        const auto type = e->head.eventType;
        if (type == AURenderEventMIDI || type == AURenderEventMIDISysEx)
            report({.kind = RenderReport::Kind::trace,
                    .midi = midiHeaderOf(*e),
                    .ref = {.instance = instance},
                    .number = outputBusNumber});
    }
}
