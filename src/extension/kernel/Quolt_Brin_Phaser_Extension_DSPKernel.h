#pragma once
// The phaser's render kernel: keeps the value of each parameter in the table, turns the
// effect parameters into the effect engine's byte values, and processes each piece of a
// render call — copy input to output, split the stereo signal into three bands, run the
// effect slot (the phaser) on the middle band, sum the bands and blend the sum with the
// dry signal by parameter 16.
//
// Each piece runs with subnormals flushed to zero (FlushDenormalsScope), between the input
// pull and the next host callback; the copy for bypass stays bit for bit.
//
// Held by value inside the kernel adapter, its only caller. The effect runs with the
// kernel's own rate and piece length as the calling thread's engine values (EngineScope);
// the denormal buffer is shared by every live kernel.
//
// Threads: every parameter write takes effect by itself, in the order written, whatever
// its value: the kernel's state after a piece's writes is what applying them one at a
// time gives (a stage count the phaser ignores leaves the one before it, a split point
// clamps against the other point as it stood then). A write from any thread stores the
// value in its atomic slot, prints its line on that thread and joins the write log
// (ParameterWriteLog: the writers append under a mutex, the render thread only tries it
// and swaps the whole log out, so it neither waits nor allocates; the log has no fixed
// bound and holds every write since the last piece, in the writers' memory); at the
// start of each piece the render thread takes the log and applies its writes in order to
// the effect and the crossover, so those are touched by the render thread alone. A render
// event's write is applied by the render thread at its sample time, after the writes
// still in the log; its line goes through a ring of 1024 lines that the main queue
// prints, so the render thread never writes to standard output (a full ring counts the
// lines it loses and the main queue reports them once). When a writer holds the log's
// lock, an event's write waits in a list of 256 and the writes apply at the next piece;
// an event beyond those 256 applies at once, ahead of the writes in the log, and the
// main queue reports how many did. A reset from any thread is data too: a flag
// the render thread reads and acts on at the start of its next call, so no call ever
// meets a reset half done and every piece is processed. `init` resets at once and
// `allocateRenderResources` makes the work rows (the crossover's bands, the slot's wet
// rows, the mix) for the frame limit of that moment: both run while no render call is
// under way; until the rows are made a piece passes its input through.
// `processWithEvents`, `process` and the event path never allocate, wait for a lock or
// write to standard output. The spectral analyser is made when first asked for: nothing
// on the render path uses it. The bypass flag and the frame limit are atomic words too.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/Analyzer.h"
#include "audio/Modulator.h"
#include "extension/kernel/DSPKernel.h"
#include "extension/kernel/ParameterTable.h"
#include "extension/kernel/ParameterWriteLog.h"
#include "extension/kernel/dsp/BandSplitFilter3.h"

class EffectManager;
class Phaser;

class Quolt_Brin_Phaser_Extension_DSPKernel : public DSPKernel {
public:
    static constexpr int kParameterCount = int(kQuoltParameters.size());

    Quolt_Brin_Phaser_Extension_DSPKernel();
    ~Quolt_Brin_Phaser_Extension_DSPKernel();
    Quolt_Brin_Phaser_Extension_DSPKernel(const Quolt_Brin_Phaser_Extension_DSPKernel&) = delete;
    Quolt_Brin_Phaser_Extension_DSPKernel& operator=(const Quolt_Brin_Phaser_Extension_DSPKernel&) = delete;

    // Sample rate, channel count, then reset at once; never during a render call.  [main]
    void init(int channelCount, double samplerate);
    // Rows for pieces of up to the frame limit (at most kMaxPieceFrames), zeroed. [main]
    void allocateRenderResources();
    // The longest piece the rows hold; 0 before allocateRenderResources.
    unsigned maximumPieceFrames() const { return rowFrames; }

    // The analyser's, the process-wide and the crossover's rate.                 [main]
    void setSamplerate(float samplerate);
    float getSamplerate() const { return fSamplerate; }
    // The rate the effect sees, in whole hertz.
    int getEngineSamplerate() const { return engineRate; }
    // Clears the analyser, the crossover and the effect at the start of the next render
    // call.                                                                      [any]
    void reset();

    // The lists and output bus number of the render call that follows.          [render]
    void setBuffers(AudioBufferList* inputList, AudioBufferList* outputList, int outputNumber);

    // Stores, prints "unit received parameter" and logs the write for the render
    // thread; 29 and above are ignored.                      [any but the render thread]
    void setParameter(unsigned long long address, float value);
    // Applies the logged writes, in order, to the effect and the crossover; false when
    // a writer held the log, which then waits for the next call.                 [render]
    bool applyParameterChanges();
    float getParameter(unsigned long long address) const;

    int getMaximumFramesToRender() const { return maxFrames.load(std::memory_order_relaxed); }
    void setMaximumFramesToRender(int frames) { maxFrames.store(frames, std::memory_order_relaxed); }
    bool getBypassed() const { return bBypass.load(std::memory_order_relaxed); }
    void setBypassed(bool bypassed) { bBypass.store(bypassed, std::memory_order_relaxed); }

    void beginRenderCall() override;
    void process(unsigned frameCount, unsigned bufferOffset) override;
    void process2(unsigned /*frameCount*/, unsigned /*bufferOffset*/) override {}
    void setParameterAutomated(unsigned long long address, float value, long long time) override;
    void handleMIDIEvent(const AUMIDIEvent& event) override;

    int getChannelCount() const { return numChannels; }
    int getOutputNumber() const { return currentOutputNumber; }
    EffectManager* effect() { return efx; }
    BandSplitFilter3& crossover() { return bands; }
    ParameterWriteLog& writeLog() { return writes; }
    // Made at the kernel's rate on first use.                                    [main]
    SPECTRO::Analyzer& analyser();

private:
    struct ParameterLines;

    float parameter(int address) const { return fParameters[address].load(std::memory_order_relaxed); }
    // One write's whole effect, given the writes applied before it.             [render]
    void applyWrite(ParameterWrite write);
    void resetNow();
    // The phaser when a piece of `frameCount` frames can run frame by frame, else null.
    Phaser* frameByFramePhaser(unsigned frameCount);
    static bool stereoRows(const AudioBufferList& in, AudioBufferList& out, unsigned offset, unsigned frames,
                           const float* source[2], float* target[2]);
    void processFrameByFrame(Phaser& phaser, const float* const in[2], float* const out[2], int n, float m);
    int copyInput(const AudioBufferList& in, AudioBufferList& out, unsigned frameCount, unsigned bufferOffset) const;

    unsigned rowFrames = 0;
    std::unique_ptr<float[]> tempRows;
    float* temp[2] = {};
    int numChannels = 2;
    AudioBufferList* inBufferListPtr = nullptr;
    AudioBufferList* outBufferListPtr = nullptr;
    int currentOutputNumber = 0;
    float fSamplerate = 48000;
    int engineRate = 48000;
    std::atomic<float> fParameters[kParameterCount];
    // The values as of the writes the render thread has applied: what a write clamps
    // against and what `process` reads.
    float applied[kParameterCount] = {};
    ParameterWriteLog writes{256};
    // The render thread's list that the log's writes are swapped into.
    std::vector<ParameterWrite> takenWrites;
    // Event writes made while a writer held the log, applied after it.
    std::array<ParameterWrite, 256> heldWrites{};
    unsigned heldCount = 0;
    // The render thread's parameter lines, which the main queue prints.
    std::shared_ptr<ParameterLines> lines;
    Modulator mod;
    // Published once made: a reset on the render thread reads it.
    std::atomic<SPECTRO::Analyzer*> analyzer{nullptr};
    BandSplitFilter3 bands{0};
    EffectManager* efx = nullptr;
    std::atomic<bool> bBypass{false};
    bool midiThru = false;
    std::atomic<int> maxFrames{static_cast<int>(kMaxPieceFrames)};
    // A write reached each split point: a reset gives its filters the point back.
    bool splitReceived[2] = {false, false};
    std::atomic<bool> resetPending{false};
};
