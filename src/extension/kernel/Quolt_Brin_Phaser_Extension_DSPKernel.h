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
// Threads:
// - [any] other than the render thread: `setParameter` stores the value in its atomic slot,
//   prints its line and adds the write to the write log (ParameterWriteLog, bounded).
// - [render]: takes the log at each piece and before each render event's write and applies
//   the writes in order; only it touches the effect and the crossover. The state is what
//   applying each write alone gives (an ignored stage count leaves the one before it, a
//   split point clamps against the other as it stood then).
// - Render events apply at their sample time, after the log; their lines go to the main
//   queue. While a writer holds the log 256 event writes wait; more apply ahead, counted.
// - A reset is a flag the next render call acts on; `init` and `allocateRenderResources`
//   run while no render call is under way (until the rows are made a piece passes through).
// - The render path never allocates, waits for a lock or writes to standard output.

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>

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
    // The stage parameter's steps: its byte is 0 to kStageSteps.
    static constexpr int kStageSteps = 12;
    // The effect's byte parameters.
    static constexpr int kEffectBytes = 12;

    // The state the write rule reads and sets beside the effect's bytes: every value as
    // last written and the crossover's points.
    struct Written {
        float values[kParameterCount] = {};
        SplitPoints points;
    };

    // Writes folded into one: the state they leave from where the fold started, and what
    // they touched, for the render thread to hand to the effect and the crossover.
    struct Fold {
        using State = Written;
        Written state;
        std::bitset<kParameterCount> valuesWritten;  // a bit for each address
        bool splitWritten[2] = {};                   // a write reached the split point
        bool pointTaken[2] = {};                     // the crossover took the point
        std::bitset<kEffectBytes> bytesWritten;      // a bit for each effect byte but the stages
        unsigned char bytes[kEffectBytes] = {};
        // Each stage count written, once, in the order of its last write: the phaser takes
        // some counts and ignores others, so it is given them again in that order.
        unsigned char stageOrder[kStageSteps + 1] = {};
        unsigned stageCount = 0;

        void start(const Written& from);
        void add(ParameterWrite write);
        // The write rule's targets.
        void setPoint(int point, float value);
        void setByte(int index, unsigned char value);
    };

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
    // thread; 29 and above are ignored. Not on the render thread, as it may wait for the
    // log's lock.                                                                    [any]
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
    // Made at the kernel's rate on first use.                                    [main]
    SPECTRO::Analyzer& analyser();

private:
    // Tests and the write-log benchmark reach the log through it, as they reach its hooks.
    friend struct ParameterWriteLogTestAccess;
    struct ParameterLines;

    float parameter(int address) const { return fParameters[address].load(std::memory_order_relaxed); }
    // One write's whole effect, given the writes before it: the value as written into
    // `values`, and through `to` the split point or the effect byte it sets.
    template <class Target>
    static void writeRule(float* values, ParameterWrite write, Target& to);
    // The rule's targets on the render thread.                                   [render]
    void applyWrite(ParameterWrite write);
    void setPoint(int point, float value);
    void setByte(int index, unsigned char value);
    void applyFold(const Fold& fold);
    // Applies the fold and the writes in the log, the held event writes and `event`, under
    // the log's lock, and publishes the state they leave; false, applying nothing, when a
    // writer holds the lock.                                                     [render]
    bool takeWrites(const ParameterWrite* event);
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
    ParameterWriteLog<Fold> writes;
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
