#pragma once
// The plug-in's audio unit: what every host gets from the editor's factory.
//
// It owns the kernel adapter (the only handle on the DSP kernel), the parameter tree
// over it, the wrapper of the system peak limiter and the MIDI monitor. Hosts see the
// limiter's busses, configure them, allocate render resources and call the render block,
// which forwards MIDI to the host, posts copies and parameter changes to the main queue,
// renders through the kernel and, with parameter 4 at 1, through the limiter.
//
// Make it with `make(...)` (or `AUAudioUnit::make`): the initialiser runs after the
// object is held by a shared pointer.
//
// Threads: host properties, presets and state on host threads (usually main); the
// editor on the main thread; the render block on the render thread, where it uses only
// what it captured and neither locks nor allocates; what it has for the main thread
// (trace lines, MIDI for the mapping and the monitor, parameter updates, warnings) goes
// through the unit's report ring and is read, in order, by the main queue. While the ring
// has room it carries every control change; one that finds it full waits in a slot of its
// controller number instead (the last such one of each), marked with the place it would
// have had among the records, and the main queue applies it at that place: a full ring
// never loses the value that stays. Most property getters log one line on every read.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audiotoolbox/AUAudioUnit.h"
#include "audiounits/effects/AUPeakLimiter.h"
#include "dispatch/Dispatch.h"
#include "extension/kernel/Quolt_Brin_Phaser_ExtensionDSPKernelAdapter.h"
#include "extension/unit/Quolt_Brin_Phaser_Extension_Parameters.h"
#include "extension/unit/RenderReports.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "midi/realtime/AUMIDIMonitor.h"
#include "presets/QuoltPreset.h"

class Quolt_Brin_Phaser_Extension_AudioUnit : public AUAudioUnit, public QuoltPresetDelegate {
public:
    static std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit> make(const AudioComponentDescription& description,
                                                                       AudioComponentInstantiationOptions options,
                                                                       NSErrorPtr* outError) {
        return AUAudioUnit::make<Quolt_Brin_Phaser_Extension_AudioUnit>(description, options, outError);
    }

    Quolt_Brin_Phaser_Extension_AudioUnit();
    ~Quolt_Brin_Phaser_Extension_AudioUnit() override;

    // `init(componentDescription:options:)`; the platform initialiser gets an empty option set.
    bool initWithComponentDescription(const AudioComponentDescription& description,
                                      AudioComponentInstantiationOptions options, NSErrorPtr* outError) override;

    // --- host properties ---
    std::set<NSUInteger> supportedViewConfigurations(
        const std::vector<AUAudioUnitViewConfigurationPtr>& configurations) override;
    AUAudioUnitBusArrayPtr inputBusses() const override;
    AUAudioUnitBusArrayPtr outputBusses() const override;
    void setMaximumFramesToRender(AUAudioFrameCount frames) override;
    void setShouldBypassEffect(bool bypass) override;
    AUParameterTreePtr parameterTree() const override;
    void setParameterTree(AUParameterTreePtr tree) override;
    std::optional<std::vector<NSInteger>> parametersForOverviewWithCount(NSInteger count) const override;
    bool isMusicDeviceOrEffect() const override;
    NSInteger virtualMIDICableCount() const override;
    std::vector<std::string> MIDIOutputNames() const override;
    AUMIDIOutputEventBlock MIDIOutputEventBlock() const override;
    void setMIDIOutputEventBlock(AUMIDIOutputEventBlock block) override;
    double latency() const override;
    double tailTime() const override;
    bool canPerformInput() const override;
    bool canPerformOutput() const override;
    bool canProcessInPlace() const override;
    std::optional<std::vector<NSInteger>> channelCapabilities() const override;
    void reset() override;

    // --- rendering ---
    bool allocateRenderResources(NSErrorPtr* outError) override;
    void deallocateRenderResources() override;
    // A new block on every read; it captures the MIDI-output block of that moment. All
    // blocks send MIDI the header holds to the monitor inside their reports and take
    // records for longer events from the unit's one small pool, which outlives the
    // records still waiting in the report ring.
    AUInternalRenderBlock internalRenderBlock() override;

    // --- state and presets ---
    std::optional<PlistDictionary> fullState() override;
    // A state whose component description is not the unit's is refused and changes nothing.
    void setFullState(std::optional<PlistDictionary> state) override;
    bool supportsUserPresets() const override;
    // The regular "<name>.aupreset" files directly in Documents/Presets/ whose names a
    // selection accepts, numbered from 0.
    std::optional<std::vector<AUAudioUnitPresetPtr>> factoryPresets() override;
    AUAudioUnitPresetPtr currentPreset() const override;
    void setCurrentPreset(AUAudioUnitPresetPtr preset) override;
    // A query: reads Documents/Presets/<name>.aupreset and changes nothing.
    std::optional<PlistDictionary> presetStateFor(const AUAudioUnitPresetPtr& preset, NSErrorPtr* outError) override;

    // Named user presets in Documents/Presets/User.                               [main]
    // A refused or failed save writes nothing and hands back why (a sentence for people).
    virtual bool savePreset(const std::string& filename, NSErrorPtr* outError = nullptr);
    virtual bool loadPreset(const std::string& filename);
    virtual bool loadPresetFile(const URL& url);

    void onFoundParameter(int64_t group, const std::string& identifier, uint64_t address, float value) override;

    // --- parameters ---
    // Updates the tree parameter when the value differs (its observers hear of it) and
    // writes the kernel; an address without a parameter is logged and ignored.   [any]
    virtual void setParameter(int32_t address, float value);
    // The kernel's value for the address; 0 with an error line when there is none. [any]
    virtual float getParameter(int32_t address);
    // Sends every parameter of the tree to the kernel again.
    virtual void updateParameters();

    virtual double getSamplerate();
    // No peak measurement exists in the kernel: both answer 0.
    virtual float getPeakInput();
    virtual float getPeakOutput();

    void clearMonitoring();
    AUMIDIEventExPtr getMonitorEvents();

    std::shared_ptr<AUMIDIMonitor> monitor;

protected:
    // --- MIDI input ---
    // [render] Posts the decoding of one MIDI event to the main queue.
    virtual void processIncomingEvents(const AURenderEvent* event);
    // [main]
    virtual void _processIncomingEvents(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2);
    // [main] Applies a control change to every parameter whose companion names it.
    virtual void setController(uint8_t controller, uint8_t value);
    // [render] One log line per MIDI or system-exclusive event of the list.
    virtual void traceEvent(const AURenderEvent* event, NSInteger outputBusNumber, NSInteger instance);

    // [render] Hands one record to the main thread; when the ring is full, the record is
    // lost and `whenFull()` runs, before the main queue is woken.
    void report(const RenderReport& record);
    template <class WhenFull>
    void report(const RenderReport& record, WhenFull&& whenFull);
    // [main] Acts on one record.
    void readReport(const RenderReport& record);
    // [main] After the records of a run: the control changes the ring could not take whose
    // place the run has reached, then the count of records lost (see `tellLostReports`).
    void finishReports(uint64_t lost);
    // [main] Prints the records lost and not yet told, at most once a second (as the
    // platform's scheduled-MIDI loss lines): what comes sooner waits for the second's end.
    void tellLostReports();
    // As the unit ends: prints every lost record no line has told.
    void tellLostReportsAtEnd();
    // [render] Hands the monitor its copy of one MIDI event.
    void monitorMIDI(const AURenderEvent& event, AUMIDIEventStack& pool);
    // [main] Decodes one MIDI message the ring carried at `place` among its records.
    void receiveMIDI(const uint8_t (&data)[3], uint64_t place);
    // [main] Takes and applies the change in the slot of `controller` when its place is at
    // or before `place`: the records before it have been read, the ones after have not.
    void applyDroppedControl(uint8_t controller, uint64_t place);

    virtual void dumpParameters(const std::string& name, const AUParameterGroupPtr& tree, NSInteger level);

private:
    friend struct Quolt_Brin_Phaser_Extension_AudioUnitTestAccess;

    AUAudioUnitPtr wrapped() const { return effect->auAudioUnit(); }
    void setSamplerate();
    // Reads, checks and applies a state; false (and a log line) when it is refused.
    bool applyFullState(const std::optional<PlistDictionary>& state);
    // Checks and applies a document already read, with this unit as its delegate.
    bool applyDocument(QuoltPreset& preset);
    // Documents/<folder>, created when missing; absent when it cannot be.
    std::optional<URL> presetFolder(const std::string& folder) const;
    bool isAllowedPresetName(const std::string& name, const std::string& member) const;

    Quolt_Brin_Phaser_ExtensionDSPKernelAdapterPtr kernelAdapter;
    std::unique_ptr<Quolt_Brin_Phaser_Extension_Parameters> parameters;
    std::unique_ptr<AUPeakLimiter> effect;
    AUMIDIOutputEventBlock _midiOutputEventBlock;
    std::optional<PlistDictionary> _fullState;
    RenderReportRing reports;
    // Only a host's own MIDI events longer than three data bytes take a pooled record (the
    // schedule block hands such messages over as system-exclusive events): a few serve them.
    static constexpr int64_t kPooledEventRecords = 16;
    std::unique_ptr<AUMIDIEventStack> eventPool = std::make_unique<AUMIDIEventStack>(kPooledEventRecords);
    // Pooled records handed to the report ring and not yet read by the main thread.
    std::atomic<int64_t> pooledRecordsInUse{0};
    // The records the ring has taken: the place of the next one.                  [render]
    uint64_t postedReports = 0;
    // The records the ring refused. The destructor tells those no line has, so every loss
    // is told: a run may not have read them, or their line may wait for its second.  [render]
    uint64_t lostReports = 0;
    // Lost records runs have handed over and no line has told; all that lines told.    [main]
    uint64_t lostUntold = 0;
    uint64_t lostTold = 0;
    // At most one loss line a second, as the platform's lines of lost scheduled MIDI. [main]
    Throttle lossLine{std::chrono::seconds(1)};
    // The records read: the place of the next one.                                  [main]
    uint64_t readReports = 0;
    // The last control change of each controller number that found the ring full, not yet
    // applied: the place it would have had << 16, kDroppedControl, channel << 8, value; 0
    // for none. Marked on the render thread, taken (set back to 0) on the main thread.
    // The order rests on one fact: the main queue reading the record at place p sees any
    // mark made before p was pushed, because the mark's release store precedes that push
    // (which releases, and the read acquires). So a mark whose place is at or before p is
    // in its slot when p is read, unless a later change replaced it.
    // 256 slots for MIDI's 128 controllers: the render thread indexes by the controller
    // byte as it comes, unchecked, and a malformed message's byte may have its top bit set.
    std::array<std::atomic<uint64_t>, 256> droppedControl{};
    // Set in every mark: a change at place 0, channel 0, value 0 must not read as no mark.
    static constexpr uint64_t kDroppedControl = 1u << 15;
    std::vector<AUAudioUnitPresetPtr> presets;
    AUAudioUnitPresetPtr _currentPreset;
};
