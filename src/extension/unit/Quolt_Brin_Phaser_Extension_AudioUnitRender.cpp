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
#include "foundation/NumberText.h"

namespace {

const std::string kName = "Quolt_Brin_Phaser_Extension_AudioUnit";

// Render-event addresses are 64 bits wide; one that does not fit a signed 32-bit
// address names no parameter.
int32_t signedAddress(AUParameterAddress address) {
    return address > AUParameterAddress(std::numeric_limits<int32_t>::max()) ? -1 : static_cast<int32_t>(address);
}

std::string definedLine(const std::string& property, bool defined) {
    return defined ? kName + ": The property '" + property + "' is defined."
                   : kName + ": WARNING: The property '" + property + "' is NOT defined.";
}

std::string rateText(const AUAudioUnitBusArrayPtr& busses) {
    const auto bus = busses ? (*busses)[0] : nullptr;
    return numberText(bus && bus->format() ? bus->format()->sampleRate() : 0.0);
}

} // namespace

bool Quolt_Brin_Phaser_Extension_AudioUnit::allocateRenderResources(NSErrorPtr* outError) {
    debugprint(kName + "::allocateRenderResources()");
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
    debugprint(kName + ": Native wrapped unit input samplerate (prior): " + rateText(wrappedUnit->inputBusses()) + ".");
    debugprint(kName + ": Native wrapped unit output samplerate (prior): " + rateText(wrappedUnit->outputBusses()) + ".");

    const auto format = (*outputBusses())[0]->format();
    NSErrorPtr formatError;
    if (!wrappedInput->setFormat(format, &formatError) || !wrappedOutput->setFormat(format, &formatError))
        debugprint(kName + ": WARNING: The format could not be set to the wrapped unit: " +
                   (formatError ? formatError->localizedDescription() : std::string()) + ".");
    debugprint(kName + ": New wrapped unit input samplerate: " + rateText(wrappedUnit->inputBusses()) + ".");
    debugprint(kName + ": New wrapped unit output samplerate: " + rateText(wrappedUnit->outputBusses()) + ".");

    if (!wrappedUnit->allocateRenderResources(outError)) return false;
    effect->setAttackTime(0.1);
    effect->setDecayTime(0.1);
    effect->setPreGain(-0.01);
    updateParameters();
    return true;
}

void Quolt_Brin_Phaser_Extension_AudioUnit::deallocateRenderResources() {
    debugprint(kName + "::deallocateRenderResources()");
    kernelAdapter->deallocateRenderResources();
    wrapped()->deallocateRenderResources();
}

AUInternalRenderBlock Quolt_Brin_Phaser_Extension_AudioUnit::internalRenderBlock() {
    auto adapter = kernelAdapter;
    auto limiterBlock = wrapped()->internalRenderBlock();
    auto midiOut = MIDIOutputEventBlock();
    auto pool = std::make_shared<AUMIDIEventStack>();
    auto eventMonitor = monitor;
    auto unit = std::static_pointer_cast<Quolt_Brin_Phaser_Extension_AudioUnit>(shared_from_this());

    return [unit, adapter, limiterBlock, midiOut, pool, eventMonitor](
               AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp, AUAudioFrameCount frameCount,
               NSInteger outputBusNumber, AudioBufferList* outputData, const AURenderEvent* realtimeEventListHead,
               const AURenderPullInputBlock& pullInputBlock) -> AUAudioUnitStatus {
        if (outputBusNumber != 0) {
            safeprint(kName + "::internalRenderBlock : WARNING: We have a got a bus number != 0 : " +
                      std::to_string(outputBusNumber));
            return noErr;
        }
        unit->traceEvent(realtimeEventListHead ? std::optional<AURenderEvent>(*realtimeEventListHead) : std::nullopt, 0,
                         0);

        const AUEventSampleTime bufferStart = clampedCast<AUEventSampleTime>(timestamp ? timestamp->mSampleTime : 0.0);
        for (const AURenderEvent* event = realtimeEventListHead; event; event = event->head.next) {
            if (event->head.eventType != AURenderEventMIDI) continue;
            unit->processIncomingEvents(*event);
            const AUMIDIEvent& midi = event->MIDI;
            if (midi.length > AUMIDIEventEx::MAXBYTES) {
                // A pooled record cannot hold it; sending or monitoring its stale bytes would be wrong.
                debugprint(kName + "::internalRenderBlock : WARNING: A MIDI event of " + std::to_string(midi.length) +
                           " bytes is too long to be forwarded.");
                continue;
            }
            const auto record = pool->next();
            record->InitializeWith(midi);
            if (midiOut) {
                const AUEventSampleTime when = AUEventSampleTimeImmediate + midi.eventSampleTime - bufferStart;
                if (midiOut(when, midi.cable, NSInteger(record->length()), record->data()) != noErr)
                    debugprint("SENDING MIDI OUT failed!");
            }
            auto copy = std::make_shared<AUMIDIEventEx>(record->pEvent()->eventType, record->array(), record->length(),
                                                        record->pEvent()->eventSampleTime);
            DispatchQueue::main().async([eventMonitor, copy] { eventMonitor->addMonitoring(*copy); });
        }
        for (const AURenderEvent* event = realtimeEventListHead; event; event = event->head.next) {
            const auto type = event->head.eventType;
            if (type != AURenderEventParameter && type != AURenderEventParameterRamp) continue;
            const AUParameterAddress address = event->parameter.parameterAddress;
            const AUValue value = event->parameter.value;
            DispatchQueue::main().async([unit, address, value] { unit->setParameter(signedAddress(address), value); });
        }
        if (midiOut) adapter->setAUMIDIOutputEventBlock(midiOut);

        const AUAudioUnitStatus status = adapter->render(actionFlags, timestamp, frameCount, 0, outputData,
                                                         realtimeEventListHead, pullInputBlock);
        if (status != noErr) {
            safeprint(kName + "::internalRenderBlock : ERROR: We have a problem with the kernel! " +
                      std::to_string(status));
            // The limiter must not run over buffers the kernel did not fill.
            return status;
        }
        if (adapter->getParameterEx(int32_t(kQuoltFinalLimiterAddress)) == 1.0f && limiterBlock) {
            const AUAudioUnitStatus limited =
                limiterBlock(actionFlags, timestamp, frameCount, 0, outputData, nullptr, pullInputBlock);
            if (limited != noErr) {
                safeprint(kName + "::internalRenderBlock : ERROR: We have a problem with the wrapped unit! " +
                          std::to_string(limited));
                return limited;
            }
        }
        return noErr;
    };
}

// ---- MIDI input ----------------------------------------------------------------------

void Quolt_Brin_Phaser_Extension_AudioUnit::processIncomingEvents(const std::optional<AURenderEvent>& event) {
    if (!event || event->head.eventType != AURenderEventMIDI) return;
    const AUMIDIEvent midi = event->MIDI;
    auto unit = std::static_pointer_cast<Quolt_Brin_Phaser_Extension_AudioUnit>(shared_from_this());
    DispatchQueue::main().async([unit, midi] {
        unit->_processIncomingEvents(midi.data[0] & 0xF0, midi.data[0] & 0x0F, midi.data[1], midi.data[2]);
    });
}

void Quolt_Brin_Phaser_Extension_AudioUnit::_processIncomingEvents(uint8_t status, uint8_t, uint8_t data1,
                                                                   uint8_t data2) {
    if (status == STATUS_CONTROLLER) setController(data1, data2);
}

void Quolt_Brin_Phaser_Extension_AudioUnit::setController(uint8_t controller, uint8_t value) {
    const float normalised = float(value) / 127.0f;
    for (int i = 0; i < kQuoltMappedCount; ++i) {
        const auto named = controllerNumberFromCompanion(getParameter(int32_t(kQuoltFirstCompanion) + i));
        if (named && *named == controller) setParameter(int32_t(kQuoltFirstMapped) + i, normalised);
    }
}

void Quolt_Brin_Phaser_Extension_AudioUnit::traceEvent(const std::optional<AURenderEvent>& event,
                                                       NSInteger outputBusNumber, NSInteger instance) {
    if (!event) return;
    for (const AURenderEvent* e = &*event; e; e = e->head.next) {
        const auto type = e->head.eventType;
        if (type == AURenderEventMIDI || type == AURenderEventMIDISysEx)
            debugprint(traceEventLine(e->MIDI, outputBusNumber, instance));
    }
}
