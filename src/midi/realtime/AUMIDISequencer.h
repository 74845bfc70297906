#pragma once
// A real-time sequencer that plays a MIDI song sample-accurately inside an audio unit's
// render calls. A load turns the song into a time-sorted list of event records on the
// list's own time axis (two beats per second at `samplerate`); `process(time:frameCount:)`
// returns, once per render call, a list of the events due in that buffer, after releases
// of sounding notes and the real-time messages queued since the last call. At the end of
// the list it wraps (looping) or stops, and tells its delegate.
//
// Threads. One render thread calls `process`, `processInternal` and
// `deallocateRealtimeEventListHead`; any number of control threads call the rest, which
// serialise among themselves on a control lock the render thread never takes.
// - Queued messages travel in a single-producer ring of 1024 entries; a message that
//   finds it full is dropped and counted (`takeDroppedMessages()`).
// - Event lists are prepared on the control thread (loads, deferred loads, channel
//   moves) and swapped in by the render thread at its next call (a deferred one at the
//   next wrap); retired lists are freed on the control thread.
// - Returned records come from a preallocated pool; meta events met while playing and
//   the late/early warnings go to the control side as fixed-size records (the warnings
//   are printed on the main queue).
// - The delegate is held weakly and never called on the render thread: loops, ends and
//   loads swapped in at a wrap travel as notices in a ring of 256 entries to the main
//   queue, which calls the delegate (a notice that finds the ring full is dropped and
//   reported there). So the render thread never holds a reference that could be the
//   delegate's last one.
// In steady state the render thread neither allocates, locks nor touches a file.
// `reset()` and the monitor's own operations must not run while rendering.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audiotoolbox/AudioTypes.h"
#include "common/MainQueueRing.h"
#include "common/SingleProducerRing.h"
#include "foundation/URL.h"
#include "foundation/WeakDelegate.h"
#include "midi/realtime/AUMIDIMonitor.h"
#include "midi/records/AUMIDIEventEx.h"
#include "midi/sequence/MIDIPhrases.h"
#include "midi/sequence/MIDISequence.h"
#include "midi/sequence/MIDISequence16.h"

// Told how the song plays. Never called on the render thread: loads made by a control
// thread are told on that thread, everything the render step finds (a wrap, the end,
// a load swapped in at a wrap) on the main queue, after the render call that found it.
class AUMIDISequencerDelegate {
public:
    virtual ~AUMIDISequencerDelegate() = default;
    virtual void onSequencerFinished() {}
    virtual void onSequencerLooped(int64_t count) { (void)count; }
    virtual void onSequencerLoaded() {}
};

class SequencerFile {
public:
    std::string filePath;
    std::vector<AUMIDIEventExPtr> fileEvents;
};

class AUMIDISequencer : public AUMIDIMonitor {
public:
    static constexpr std::size_t REALTIME_CAPACITY = 1024;
    static constexpr std::size_t RECORD_POOL = 4096;
    static constexpr std::size_t SPECIAL_BYTES = 128;
    static constexpr std::size_t SPECIAL_KEPT = 1024;

    AUMIDISequencer();
    ~AUMIDISequencer() override;

    // --- State ---
    void reset() override;
    void setSamplerate(double rate);
    double getSamplerate() const;
    // Held weakly: the caller keeps the delegate alive. Any control thread, at any time.
    void setDelegate(const std::shared_ptr<AUMIDISequencerDelegate>& delegate);
    void setLooping(bool looping) { isLooping.store(looping); }
    bool getLooping() const { return isLooping.load(); }
    void setMultiChannel(bool multi);
    std::optional<URL> getCurrentFile() const;
    uint8_t getCurrentChannel() const;
    int64_t getLoopCount() const { return loopCount.load(); }
    bool isSeeking() const { return seeking.load(); }
    int64_t getSuspendTime() const { return suspendTime.load(); }
    void setSuspendTime(int64_t time) { suspendTime.store(time); }
    uint8_t getCable() const { return cable; }
    std::vector<uint8_t> getChannelFilter() const;
    std::vector<uint8_t> getStatusFilter() const;
    // Message kinds (status bytes with channel bits 0) that are not played.
    void setStatusFilter(const std::vector<uint8_t>& kinds);
    // The meta events met while playing, each at its render time, oldest first; the most
    // recent `SPECIAL_KEPT` are kept.
    std::vector<AUMIDIEventExPtr> getSpecialEvents();
    // The sequence of the list that plays (or waits to be swapped in).
    std::shared_ptr<MIDISequence> getSequence() const;
    std::shared_ptr<MIDIPhraseArranger> getArranger() const { return arranger; }

    // --- Loading and queries ---
    std::vector<AUMIDIEventExPtr> getEventList() const;
    AUMIDIEventExPtr getCurrentEvent() const;
    int64_t getCurrentEventIndex() const { return currentEventIndex.load(); }
    // True when no file is loaded (it reports the file, not the list).
    bool isEmpty() const;
    void loadMIDIFile(const URL& url, bool force);
    void loadSequence(MusicSequence musicSequence);
    // Hands tracks 0 and 1 to the arranger with an empty file path.
    void loadArranger();
    std::vector<AUMIDIEventExPtr> getTempoEvents();
    uint8_t getPatchForChannel(uint8_t channel);
    void saveMIDIFile(const URL& url);
    void saveMIDIFile2(const URL& url);
    void dumpout();
    void setChannel(uint8_t channel);

    // --- Render ---
    std::vector<AUMIDIEvent> processInternal(int64_t time, int64_t frameCount);
    AURenderEvent* process(int64_t time, int64_t frameCount);
    void deallocateRealtimeEventListHead();

    // --- Real-time messages ---
    void sendEvent(uint8_t channel, uint8_t status, uint8_t data1, uint8_t data2);
    void sendEvent(const std::vector<uint8_t>& data);
    void allNotesOff(uint8_t channel);
    void allNotesOff();
    void allSoundsOff(uint8_t channel);
    void allSoundsOff();
    void resetProgram(uint8_t channel);
    void resetPrograms();
    void resetControllers(uint8_t channel);
    void resetControllers();
    // Messages that found the queue full since the last call.
    uint64_t takeDroppedMessages();

    // --- Positions, speed, transport ---
    int64_t getCurrentPositionInSamples() const;
    int64_t getDurationInSamples() const;
    double getCurrentPositionInBeats() const;
    double getDurationInBeats() const;
    double getPositionInSeconds() const;
    double getDurationInSeconds() const;
    double getCurrentTimeInSeconds() const;
    double getProgress() const;
    void setTempoFactor(double value);
    double getTempoFactor() const { return tempoFactor.load(); }
    void setRate(double value);
    double getRate() const { return tempoRate.load(); }
    void start(int64_t time);
    void stop();
    void pause();
    void _continue();
    bool isPlaying() const { return !stopped.load(); }
    void seekToPosition(double value);
    void seekToEvent(int64_t index);

    // --- Channels ---
    void solo(uint8_t channel);
    void mute(uint8_t channel);
    void unmute(uint8_t channel);
    void unmuteAll();
    void muteAll();
    void transpose(int semitones);

protected:
    // Installs `events` as a new list (with `sequence`), rewinding the index and the
    // positions when it plays; for owners that build their own lists.
    void setEventList(std::vector<AUMIDIEventExPtr> events, std::shared_ptr<MIDISequence> sequence = nullptr);

private:
    struct EventList {
        std::vector<AUMIDIEventExPtr> events;
        std::shared_ptr<MIDISequence> sequence;
        bool rewind = true;
    };
    struct SpecialRecord {
        AUMIDIEvent header{};
        uint16_t count = 0;
        uint8_t bytes[SPECIAL_BYTES] = {};
    };
    struct Report {
        enum class Kind : uint8_t { future, past, stop, seek } kind = Kind::stop;
        int64_t position = 0, time = 0, windowStart = 0, windowEnd = 0, renderTime = 0;
        double value = 0.0;
    };
    // What the render step tells the delegate.
    struct Notice {
        enum class Kind : uint8_t { looped, finished, loaded } kind = Kind::finished;
        int64_t loopCount = 0;
    };
    // The render step's roads to the main queue, which reads them: reports to print,
    // notices for the delegate.
    struct Mailbox {
        MainQueueRing<Report, 256> reports;
        MainQueueRing<Notice, 256> notices;
        std::mutex delegateLock;  // control side only
        WeakDelegate<AUMIDISequencerDelegate> delegate;
        std::shared_ptr<AUMIDISequencerDelegate> currentDelegate();
        void deliver(const Notice& notice);
        void reportLostReports(uint64_t lost);
        void reportLostNotices(uint64_t lost);
    };
    using MessageRing = SingleProducerRing<AUMIDIEvent, REALTIME_CAPACITY>;
    using SpecialRing = SingleProducerRing<SpecialRecord, 256>;

    // Keeps the render thread from swapping lists while it lives; the render thread
    // never waits for it, it skips its swap and tries again later.
    class ListGuard {
    public:
        explicit ListGuard(const AUMIDISequencer& owner);
        ~ListGuard();
        ListGuard(const ListGuard&) = delete;
        ListGuard& operator=(const ListGuard&) = delete;

    private:
        const AUMIDISequencer& owner;
    };

    // Control side (control lock held).
    EventList* latest() const;
    void publish(EventList* list);
    void clearDeferred();
    void reclaim();
    EventList* prepareFromFile(const URL& url);
    EventList* prepareFromSequence(std::shared_ptr<MIDISequence> sequence);
    void moveToChannel(EventList& list, uint8_t channel);
    void queueMessage(const AUMIDIEvent& event);
    void stopLocked();
    void rewindLocked();
    // Index, positions, times and loop count back to 0 (no seek, no line); either thread.
    void zeroTransport();
    void seekLocked(double value);
    void setMask(const std::vector<uint8_t>& channels);

    // Render side.
    // What a record of the list becomes in the file-event pass.
    enum class Route : uint8_t { play, special, skip };
    // A render call's buffer in host time, the list position at its start and the
    // list's speed against host time.
    struct RenderWindow {
        int64_t start = 0;
        int64_t end = 0;
        int64_t position = 0;
        double speed = 1.0;
    };
    const EventList& beginRenderCall(int64_t time, int64_t frameCount);
    void releaseSoundingNotes(int64_t time);
    void appendQueuedMessages(int64_t injectedTime);
    void playDueEvents(const EventList& list, int64_t time, int64_t frameCount, double speed);
    void playInWindow(const AUMIDIEventEx& record, int64_t renderTime, const RenderWindow& window);
    static bool passesChannelMask(uint8_t status, uint16_t channels);
    static Route routeOf(uint8_t status, uint16_t channels, uint16_t kinds);
    bool beginSwap();
    void endSwap();
    bool retireSlotFree() const;
    void retire(EventList* list);
    void adoptPending();
    void adoptDeferred();
    void endOfList(const AUMIDIEvent& last);
    void stopFromRender();
    void queueLocal(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2);
    void appendRecord(const AUMIDIEvent& header);
    AURenderEvent* acquireRecord();
    void releaseRecord(AURenderEvent* record);
    void track(const AUMIDIEventEx& event);
    void report(const Report& record);
    void notify(const Notice& notice);
    void keepSpecial(const AUMIDIEventEx& event, int64_t renderTime);
    static void printReport(const Report& record);

    // The shortest decimal form that reads back as `value`, always with a fractional part.
    static std::string decimal(double value);
    AUMIDIEvent message(uint8_t channel, uint8_t status, uint8_t data1, uint8_t data2) const;

    mutable std::recursive_mutex control;
    const std::shared_ptr<MIDIPhraseArranger> arranger = std::make_shared<MIDIPhraseArranger>();

    // Control-side fields.
    bool isMultiChannel = true;
    double samplerate = 48000.0;
    std::optional<URL> currentFile;
    uint8_t currentChannel = 0;
    std::vector<uint8_t> channelFilter;
    std::vector<uint8_t> statusFilter;
    std::vector<AUMIDIEventExPtr> specialEvents;

    // Shared fields.
    std::atomic<bool> isLooping{false};
    std::atomic<int64_t> loopCount{0};
    std::atomic<double> tempoFactor{1.0};
    std::atomic<double> tempoRate{1.0};
    std::atomic<bool> stopped{true};
    std::atomic<bool> seeking{false};
    std::atomic<uint16_t> channelMask{0xFFFF};
    std::atomic<uint16_t> statusMask{0};
    std::atomic<int64_t> currentEventIndex{0};
    std::atomic<int64_t> sequencerStartTime{0};
    std::atomic<int64_t> sequencerPosition{0};
    std::atomic<int64_t> sequencerPositionV{0};
    std::atomic<bool> isLoadPending{false};
    std::atomic<int64_t> currentSampleTime{0};
    std::atomic<int64_t> currentFrames{512};
    std::atomic<int64_t> pausedSampletime{0};
    std::atomic<int64_t> suspendTime{0};
    const uint8_t cable = 1;

    std::atomic<EventList*> current{nullptr};
    std::atomic<EventList*> pending{nullptr};
    std::atomic<EventList*> deferred{nullptr};
    std::array<std::atomic<EventList*>, 4> retired{};
    mutable std::atomic<int> listGuards{0};
    std::atomic<bool> swapping{false};

    MessageRing messages;
    const std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
    SpecialRing specials;

    // Render-side fields.
    AURenderEvent* lastResult = nullptr;
    AURenderEvent* lastAppended = nullptr;
    std::array<AUMIDIEvent, REALTIME_CAPACITY> localQueue{};
    std::size_t localCount = 0;
    std::vector<AURenderEvent> recordPool;
    std::vector<AURenderEvent*> freeRecords;
    std::vector<AUMIDIEventExPtr> notePool;
    std::size_t notePoolIndex = 0;
};
