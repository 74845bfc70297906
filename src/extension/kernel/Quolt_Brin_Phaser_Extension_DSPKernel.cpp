#include "extension/kernel/Quolt_Brin_Phaser_Extension_DSPKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <span>

#include "audio/ClampedCast.h"
#include "audio/fx/effects/EffectManager.h"
#include "audio/fx/effects/Phaser.h"
#include "audio/fx/misc/Globals.h"
#include "common/MainQueueRing.h"
#include "extension/kernel/ParameterTable.h"
#include "extension/kernel/dsp/FlushDenormals.h"
#include "foundation/Print.h"

namespace {

// Parameter addresses the kernel acts on.
enum : unsigned {
    kBypass = quoltParameterAddress("kBypass"),
    kFrequencySplitLP = quoltParameterAddress("kFrequencySplitLP"),
    kFrequencySplitHP = quoltParameterAddress("kFrequencySplitHP"),
    kPhaserDepth = quoltParameterAddress("kPhaserDepth"),
    kPhaserStages = quoltParameterAddress("kPhaserStages"),
    kPhaserFeedback = quoltParameterAddress("kPhaserFeedback"),
    kPhaserCross = quoltParameterAddress("kPhaserCross"),
    kPhaserPanning = quoltParameterAddress("kPhaserPanning"),
    kPhaserLFOFrequency = quoltParameterAddress("kPhaserLFOFrequency"),
    kPhaserLFORandom = quoltParameterAddress("kPhaserLFORandom"),
    kPhaserLFOType = quoltParameterAddress("kPhaserLFOType"),
    kPhaserLFOStereo = quoltParameterAddress("kPhaserLFOStereo"),
    kPhaserDryWet = quoltParameterAddress("kPhaserDryWet"),
};

// The phaser's byte parameters.
enum : int {
    kEffectVolume = 0,
    kEffectPanning = 1,
    kEffectLFOFrequency = 2,
    kEffectLFORandom = 3,
    kEffectLFOType = 4,
    kEffectLFOStereo = 5,
    kEffectDepth = 6,
    kEffectFeedback = 7,
    kEffectStages = 8,
    kEffectCross = 9,
    kEffectSubtract = 10,
};

constexpr int kPhaserEffectNumber = 4;

// The blend weight of the effect: held to 0..1, and a value that is not finite counts as 0
// (a NaN or infinite weight would turn every output sample into NaN).
float mixWeight(float value) {
    if (!std::isfinite(value) || value < 0) return 0;
    return value > 1 ? 1 : value;
}

// (unsigned)(v × scale) as a byte, the product in double precision. The value is held to
// 0..1 first: the low byte of a larger product would wrap (2.1 × 127 gives 10), and bytes
// above 127 push the phaser's feedback and cross-mix past 1, where it grows without bound.
unsigned char byteOf(double value, double scale) {
    const double v = value < 0 ? 0 : (value > 1 ? 1 : value);  // NaN stays NaN and becomes 0
    return static_cast<unsigned char>(clampedCast<uint32_t>(v * scale) & 0xFF);
}

constexpr const char* kParameterLine = "unit received parameter : address:%llu, value:%f\n";

}  // namespace

// The lines of the render thread's parameter writes, printed on the main queue in the
// order written.
struct Quolt_Brin_Phaser_Extension_DSPKernel::ParameterLines {
    // Eight bytes: every address is below kParameterCount.
    struct Line {
        uint32_t address;
        float value;
    };
    MainQueueRing<Line, 512> ring;
    // Event writes applied ahead of host writes still in the log, the list that keeps
    // them after those being full.
    std::atomic<uint64_t> writesAhead{0};

    void print(const Line& line) {
        stdoutPrintf(kParameterLine, static_cast<unsigned long long>(line.address), double(line.value));
    }
    void printLosses(uint64_t lost) {
        if (lost)
            stdoutPrintf(
                "WARNING: %llu parameter lines of the render thread did not fit the queue to the main "
                "thread and were lost.\n",
                static_cast<unsigned long long>(lost));
        if (const uint64_t ahead = writesAhead.exchange(0, std::memory_order_relaxed))
            stdoutPrintf(
                "WARNING: %llu parameter writes of the render thread took effect ahead of host writes "
                "made before them: the list that keeps them in order was full.\n",
                static_cast<unsigned long long>(ahead));
    }
};

Quolt_Brin_Phaser_Extension_DSPKernel::Quolt_Brin_Phaser_Extension_DSPKernel()
    : lines(std::make_shared<ParameterLines>()) {
    lines->ring.open(lines, &ParameterLines::print, &ParameterLines::printLosses);
    // One denormal buffer for every kernel of the process, freed with the last one.
    acquireDenormalKillBuffer();
    EngineScope engine(engineRate, static_cast<int>(kMaxPieceFrames));
    efx = new EffectManager(0, 1);
    efx->changeEffect(kPhaserEffectNumber);
    for (auto& p : fParameters) p.store(0, std::memory_order_relaxed);
    // The first fold starts from here.
    takeWrites(nullptr);
}

Quolt_Brin_Phaser_Extension_DSPKernel::~Quolt_Brin_Phaser_Extension_DSPKernel() {
    delete efx;
    efx = nullptr;
    delete analyzer.load();
    releaseDenormalKillBuffer();
}

void Quolt_Brin_Phaser_Extension_DSPKernel::allocateRenderResources() {
    const int limit = getMaximumFramesToRender();
    const unsigned frames = limit < 1 ? 1u : std::min(static_cast<unsigned>(limit), kMaxPieceFrames);
    bands.setMaximumFrames(static_cast<int>(frames));
    efx->setMaximumFrames(static_cast<int>(frames));
    tempRows = std::make_unique<float[]>(2 * std::size_t{frames});
    temp[0] = tempRows.get();
    temp[1] = tempRows.get() + frames;
    rowFrames = frames;
    setPieceFrames(frames);
}

SPECTRO::Analyzer& Quolt_Brin_Phaser_Extension_DSPKernel::analyser() {
    if (SPECTRO::Analyzer* made = analyzer.load(std::memory_order_acquire)) return *made;
    auto* made = new SPECTRO::Analyzer(4096, 2, fSamplerate);
    analyzer.store(made, std::memory_order_release);
    return *made;
}

void Quolt_Brin_Phaser_Extension_DSPKernel::init(int channelCount, double samplerate) {
    setSamplerate(static_cast<float>(samplerate));
    numChannels = channelCount;
    resetPending.store(false, std::memory_order_relaxed);
    resetNow();
}

void Quolt_Brin_Phaser_Extension_DSPKernel::setSamplerate(float samplerate) {
    if (SPECTRO::Analyzer* made = analyzer.load(std::memory_order_acquire)) made->setSamplerate(samplerate);
    fSamplerate = samplerate;
    engineRate = clampedCast<int32_t>(samplerate);
    bands.setSamplerate(samplerate);
}

void Quolt_Brin_Phaser_Extension_DSPKernel::reset() { resetPending.store(true, std::memory_order_release); }

void Quolt_Brin_Phaser_Extension_DSPKernel::beginRenderCall() {
    if (resetPending.exchange(false, std::memory_order_acquire)) resetNow();
}

void Quolt_Brin_Phaser_Extension_DSPKernel::resetNow() {
    EngineScope engine(engineRate, static_cast<int>(kMaxPieceFrames));
    // Writes not yet applied take effect first.
    applyParameterChanges();
    if (SPECTRO::Analyzer* made = analyzer.load(std::memory_order_acquire)) made->reset();
    bands.reset();
    // The crossover's reset returns its filters to their default point but keeps the
    // points; give the filters back the points the unit's writes set, so a host's reset
    // does not move the bands.
    if (splitReceived[0]) bands.setCutoff1(bands.cutoff1());
    if (splitReceived[1]) bands.setCutoff2(bands.cutoff2());
    efx->setParameterChar(kEffectVolume, 127);
    efx->setParameterChar(kEffectSubtract, 0);
    efx->cleanup();
}

void Quolt_Brin_Phaser_Extension_DSPKernel::setBuffers(AudioBufferList* inputList, AudioBufferList* outputList,
                                                       int outputNumber) {
    inBufferListPtr = inputList;
    outBufferListPtr = outputList;
    currentOutputNumber = outputNumber;
}

float Quolt_Brin_Phaser_Extension_DSPKernel::getParameter(unsigned long long address) const {
    return address < kParameterCount ? parameter(static_cast<int>(address)) : 0.0f;
}

void Quolt_Brin_Phaser_Extension_DSPKernel::setParameter(unsigned long long address, float value) {
    if (address >= kParameterCount) return;
    fParameters[address].store(value, std::memory_order_relaxed);
    stdoutPrintf(kParameterLine, address, static_cast<double>(value));
    writes.add({static_cast<uint32_t>(address), value});
}

void Quolt_Brin_Phaser_Extension_DSPKernel::setParameterAutomated(unsigned long long address, float value, long long) {
    if (address >= kParameterCount) return;
    fParameters[address].store(value, std::memory_order_relaxed);
    lines->ring.post({static_cast<uint32_t>(address), value});
    const ParameterWrite write{static_cast<uint32_t>(address), value};
    EngineScope engine(engineRate, static_cast<int>(kMaxPieceFrames));
    // The writes logged before this one come first.
    if (takeWrites(&write)) return;
    if (heldCount < heldWrites.size()) heldWrites[heldCount++] = write;
    else {
        lines->writesAhead.fetch_add(1, std::memory_order_relaxed);
        applyWrite(write);
    }
}

bool Quolt_Brin_Phaser_Extension_DSPKernel::applyParameterChanges() {
    if (!writes.waiting() && heldCount == 0) return true;
    return takeWrites(nullptr);
}

bool Quolt_Brin_Phaser_Extension_DSPKernel::takeWrites(const ParameterWrite* event) {
    return writes.take([&](const Fold* fold, std::span<const ParameterWrite> logged, Written& published) {
        if (fold) applyFold(*fold);
        for (const ParameterWrite& write : logged) applyWrite(write);
        for (unsigned i = 0; i < heldCount; ++i) applyWrite(heldWrites[i]);
        heldCount = 0;
        if (event) applyWrite(*event);
        std::copy(std::begin(applied), std::end(applied), published.values);
        published.points = bands.points();
    });
}

template <class Target>
void Quolt_Brin_Phaser_Extension_DSPKernel::writeRule(float* values, ParameterWrite write, Target& to) {
    const unsigned address = write.address;
    const float value = write.value;
    values[address] = value;
    const double v = value;
    switch (address) {
    case kFrequencySplitLP: {
        // Clamped against the other point's value as written, then the root; a
        // cutoff outside 0..1 (a NaN too) leaves the crossover's point as it was.
        float c = value;
        if (c < 0) c = 0;
        if (c > values[kFrequencySplitHP]) c = values[kFrequencySplitHP];
        to.setPoint(0, std::sqrt(c));
        break;
    }
    case kFrequencySplitHP: {
        float c = value;
        if (c < values[kFrequencySplitLP]) c = values[kFrequencySplitLP];
        if (c > 1) c = 1;
        to.setPoint(1, std::sqrt(c));
        break;
    }
    case kPhaserDepth: to.setByte(kEffectDepth, byteOf(v, 127)); break;
    case kPhaserStages: to.setByte(kEffectStages, byteOf(v, kStageSteps)); break;
    case kPhaserFeedback: to.setByte(kEffectFeedback, byteOf(v, 127)); break;
    case kPhaserCross: to.setByte(kEffectCross, byteOf(v, 127)); break;
    case kPhaserPanning: to.setByte(kEffectPanning, byteOf(v, 127)); break;
    case kPhaserLFOFrequency: to.setByte(kEffectLFOFrequency, byteOf(v, 127)); break;
    case kPhaserLFORandom: to.setByte(kEffectLFORandom, byteOf(v, 127)); break;
    case kPhaserLFOType: to.setByte(kEffectLFOType, byteOf(value, 1)); break;
    case kPhaserLFOStereo: to.setByte(kEffectLFOStereo, byteOf(v, 127)); break;
    default: break;  // stored only, or read by process
    }
}

void Quolt_Brin_Phaser_Extension_DSPKernel::applyWrite(ParameterWrite write) { writeRule(applied, write, *this); }

void Quolt_Brin_Phaser_Extension_DSPKernel::setPoint(int point, float value) {
    if (point == 0) bands.setCutoff1(value);
    else bands.setCutoff2(value);
    splitReceived[point] = true;
}

void Quolt_Brin_Phaser_Extension_DSPKernel::setByte(int index, unsigned char value) {
    efx->setParameterChar(index, value);
}

void Quolt_Brin_Phaser_Extension_DSPKernel::applyFold(const Fold& fold) {
    for (unsigned a = 0; a < kParameterCount; ++a)
        if (fold.valuesWritten[a]) applied[a] = fold.state.values[a];
    for (int i = 0; i < kEffectBytes; ++i)
        if (fold.bytesWritten[std::size_t(i)]) efx->setParameterChar(i, fold.bytes[i]);
    for (unsigned i = 0; i < fold.stageCount; ++i) efx->setParameterChar(kEffectStages, fold.stageOrder[i]);
    // The fold's points, the first never above the second: the one that moves away from
    // the other goes first, so neither is held back by the other's old place.
    const SplitPoints& points = fold.state.points;
    const bool firstBelowSecond = points.first <= bands.cutoff2();
    if (fold.pointTaken[0] && firstBelowSecond) bands.setCutoff1(points.first);
    if (fold.pointTaken[1]) bands.setCutoff2(points.second);
    if (fold.pointTaken[0] && !firstBelowSecond) bands.setCutoff1(points.first);
    for (int p = 0; p < 2; ++p) splitReceived[p] = splitReceived[p] || fold.splitWritten[p];
}

void Quolt_Brin_Phaser_Extension_DSPKernel::Fold::start(const Written& from) {
    *this = Fold{};
    state = from;
}

void Quolt_Brin_Phaser_Extension_DSPKernel::Fold::add(ParameterWrite write) {
    valuesWritten.set(write.address);
    writeRule(state.values, write, *this);
}

void Quolt_Brin_Phaser_Extension_DSPKernel::Fold::setPoint(int point, float value) {
    splitWritten[point] = true;
    if (state.points.set(point, value)) pointTaken[point] = true;
}

void Quolt_Brin_Phaser_Extension_DSPKernel::Fold::setByte(int index, unsigned char value) {
    if (index != kEffectStages) {
        bytes[index] = value;
        bytesWritten.set(std::size_t(index));
        return;
    }
    unsigned char* const others = std::remove(stageOrder, stageOrder + stageCount, value);
    *others = value;
    stageCount = static_cast<unsigned>(others - stageOrder) + 1;
}

// Copies the input to the output; channels beyond either list, or without memory, are left
// alone. Returns the number of channels both lists have.
int Quolt_Brin_Phaser_Extension_DSPKernel::copyInput(const AudioBufferList& in, AudioBufferList& out,
                                                     unsigned frameCount, unsigned bufferOffset) const {
    const int channels = std::min<int>(numChannels, static_cast<int>(std::min(in.mNumberBuffers, out.mNumberBuffers)));
    for (int c = 0; c < channels; ++c) {
        const auto* source = static_cast<const float*>(in.mBuffers[c].mData);
        auto* destination = static_cast<float*>(out.mBuffers[c].mData);
        if (!source || !destination) continue;
        source += bufferOffset;
        destination += bufferOffset;
        if (source != destination) std::memmove(destination, source, sizeof(float) * frameCount);
    }
    return channels;
}

Phaser* Quolt_Brin_Phaser_Extension_DSPKernel::frameByFramePhaser(unsigned frameCount) {
    if (frameCount > rowFrames || getBypassed() || numChannels != 2 || applied[kBypass] != 0) return nullptr;
    if (!denormalkillbuf || !bands.splitsFrameByFrame()) return nullptr;
    return efx->blendingPhaser();
}

// The first two rows of each list from `offset`, when all four have memory and each output
// row is its input row or lies clear of it.
bool Quolt_Brin_Phaser_Extension_DSPKernel::stereoRows(const AudioBufferList& in, AudioBufferList& out, unsigned offset,
                                                       unsigned frames, const float* source[2], float* target[2]) {
    if (in.mNumberBuffers < 2 || out.mNumberBuffers < 2) return false;
    for (int c = 0; c < 2; ++c) {
        const auto* from = static_cast<const float*>(in.mBuffers[c].mData);
        auto* to = static_cast<float*>(out.mBuffers[c].mData);
        if (!from || !to) return false;
        source[c] = from + offset;
        target[c] = to + offset;
        const auto a = reinterpret_cast<std::uintptr_t>(source[c]);
        const auto b = reinterpret_cast<std::uintptr_t>(target[c]);
        const std::uintptr_t bytes = sizeof(float) * frames;
        if (a != b && a < b + bytes && b < a + bytes) return false;
    }
    return true;
}

void Quolt_Brin_Phaser_Extension_DSPKernel::process(unsigned frameCount, unsigned bufferOffset) {
    // The piece runs between the input pull and the next host callback.
    FlushDenormalsScope flush;
    AudioBufferList* in = inBufferListPtr;
    AudioBufferList* out = outBufferListPtr;
    const unsigned n = frameCount > rowFrames ? rowFrames : frameCount;
    EngineScope engine(engineRate, static_cast<int>(n));
    applyParameterChanges();
    if (!in || !out || frameCount == 0) return;
    if (Phaser* phaser = frameByFramePhaser(frameCount)) {
        const float* source[2] = {};
        float* target[2] = {};
        if (stereoRows(*in, *out, bufferOffset, n, source, target)) {
            processFrameByFrame(*phaser, source, target, static_cast<int>(n), mixWeight(applied[kPhaserDryWet]));
            return;
        }
    }
    const int channels = copyInput(*in, *out, frameCount, bufferOffset);

    if (getBypassed() || numChannels != 2 || channels < 2 || n == 0) return;
    float* left = static_cast<float*>(out->mBuffers[0].mData);
    float* right = static_cast<float*>(out->mBuffers[1].mData);
    if (!left || !right) return;
    left += bufferOffset;
    right += bufferOffset;
    if (applied[kBypass] != 0) return;

    const float m = mixWeight(applied[kPhaserDryWet]);
    bands.split(left, right, static_cast<int>(n));
    efx->process(bands.getBPLeft(), bands.getBPRight());
    bands.mix(temp[0], temp[1], static_cast<int>(n));
    for (unsigned i = 0; i < n; ++i) left[i] = temp[0][i] * m + left[i] * (1 - m);
    for (unsigned i = 0; i < n; ++i) right[i] = temp[1][i] * m + right[i] * (1 - m);
}

// The crossover, the slot with its phaser, the band sum and the blend of the passes above
// in one frame loop, the same arithmetic in the same order for each sample: the
// crossover's and the blends' work runs in the shadow of the phaser's feedback chain. The
// loop reads the input and writes the output itself, so it needs no copy first.
void Quolt_Brin_Phaser_Extension_DSPKernel::processFrameByFrame(Phaser& phaser, const float* const in[2],
                                                                float* const out[2], int n, float m) {
    float dry = 0;
    float wet = 0;
    efx->insertionWeights(dry, wet);
    float* const wetRows[2] = {efx->wetLeft(), efx->wetRight()};
    const float* denormals = denormalkillbuf;
    const float gainLP = bands.gainLP();
    const float gainBP = bands.gainBP();
    const float gainHP = bands.gainHP();
    const float keep = 1 - m;
    Phaser::Sweep sweep = phaser.beginSweep(n);
    BandSplitFilter3::Running running = bands.beginFrames();
    // The phaser's gain ramp runs ahead of the frame loop, a stretch at a time, which
    // leaves registers free for the feedback path.
    constexpr int kStretch = 256;
    float gains[kStretch][2];
    for (int start = 0; start < n; start += kStretch) {
        const int end = n - start < kStretch ? n : start + kStretch;
        for (int i = start; i < end; ++i) sweep.gainsAt(i, gains[i - start]);
        for (int i = start; i < end; ++i) {
            const float x[2] = {in[0][i], in[1][i]};
            BandSplitFilter3::Frame f = bands.splitFrame(running, x[0], x[1]);
            float slotIn[2];
            float slotOut[2];
            for (int c = 0; c < 2; ++c) slotIn[c] = f.middle[c] + denormals[i];
            phaser.frame(sweep, gains[i - start], slotIn[0], slotIn[1], slotOut[0], slotOut[1]);
            for (int c = 0; c < 2; ++c) {
                wetRows[c][i] = slotOut[c];
                f.middle[c] = slotIn[c] * dry + slotOut[c] * wet;
                const float sum = (f.low[c] * gainLP + f.middle[c] * gainBP) + f.high[c] * gainHP;
                out[c][i] = sum * m + x[c] * keep;
            }
            bands.storeFrame(i, f);
        }
    }
    bands.endFrames(running);
    phaser.endSweep(sweep);
}

void Quolt_Brin_Phaser_Extension_DSPKernel::handleMIDIEvent(const AUMIDIEvent& event) {
    if (event.length > 0) {
        switch (event.data[0]) {
        case 0xF8:
        case 0xFA:
        case 0xFB:
        case 0xFC:
        case 0xFF: return;  // clock and transport
        default: break;
        }
    }
    if (midiOut && *midiOut && midiThru) {
        const NSInteger length = event.length > sizeof event.data ? sizeof event.data : event.length;
        (*midiOut)(event.eventSampleTime, 0, length, event.data);
    }
}
