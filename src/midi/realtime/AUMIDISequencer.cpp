/*
 * Plays a loaded MIDI sequence as sample-timed events, taking transport, channel and message
 * commands on control threads under the `control` mutex. Event lists pass through atomic pointers:
 * a new list goes to `pending`, a load without force waits in `deferred`, and lists in the
 * `retired` slots are freed by the control side, while ListGuard marks readers and waits out
 * `swapping`. Outgoing messages use the `messages` ring, special events come back through
 * `specials`, and delegate notices and reports reach the main queue through the mailbox's rings.
 */
#include "midi/realtime/AUMIDISequencer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>

#include "common/Logging.h"
#include "common/MIDIConstants.h"
#include "foundation/FileManager.h"

namespace {

// Truncates toward zero, e.g. 0.5 * 1001 = 500.5 gives 500.
int64_t truncated(double value) { return static_cast<int64_t>(value); }

constexpr std::size_t NOTE_POOL = 256;

}  // namespace

std::string AUMIDISequencer::decimal(double value) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, written.ptr);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

AUMIDISequencer::AUMIDISequencer() {
    // The render side tracks the notes it plays (pooled copies); their list must not grow there.
    runningNotes.reserve(NOTE_POOL);
    channelFilter.reserve(16);
    // Initially every one of the 16 channels passes the filter.
    for (uint8_t c = 0; c < 16; ++c) channelFilter.push_back(c);
    specialEvents.reserve(SPECIAL_KEPT);
    // The starting list is empty and has a fresh sequence, so latest() never returns null before a
    // load.
    current.store(new EventList{{}, MIDISequence16::make(), true});

    // The pool is sized once and never resized, so pointers into it stay valid.
    recordPool.resize(RECORD_POOL);
    freeRecords.reserve(RECORD_POOL);
    // Filled from the back, so the last free entry is &recordPool[0] and records are taken in
    // index order 0, 1, 2.
    for (std::size_t i = RECORD_POOL; i-- > 0;) freeRecords.push_back(&recordPool[i]);
    notePool.reserve(NOTE_POOL);
    // Prebuilt 3-byte records spare the render side from allocating a record for each note it
    // tracks.
    for (std::size_t i = 0; i < NOTE_POOL; ++i)
        notePool.push_back(std::make_shared<AUMIDIEventEx>(AURenderEventMIDI, std::vector<uint8_t>(3, 0), 3, 0));

    // Reports are printed on the main queue; a lost count is reported through reportLostReports.
    mailbox->reports.open(
        mailbox, [](Mailbox&, const Report& r) { printReport(r); }, &Mailbox::reportLostReports);
    mailbox->notices.open(mailbox, &Mailbox::deliver, &Mailbox::reportLostNotices);
}

std::shared_ptr<AUMIDISequencerDelegate> AUMIDISequencer::Mailbox::currentDelegate() {
    std::lock_guard lock(delegateLock);
    // The delegate is held weakly, so a released delegate gives null here and its notices are
    // dropped.
    return delegate.lock();
}

void AUMIDISequencer::Mailbox::reportLostReports(uint64_t lost) {
    if (lost) debugprint("AUMIDISequencer::WARNING: " + std::to_string(lost) + " render reports were dropped.");
}

// On the main queue. The delegate is looked up per notice and called without a lock
// held, so it may call back into the sequencer.
void AUMIDISequencer::Mailbox::deliver(const Notice& notice) {
    // The delegate is looked up once per notice, so a delegate set meanwhile receives the next
    // one.
    const auto target = currentDelegate();
    if (!target) return;
    switch (notice.kind) {
    case Notice::Kind::looped: target->onSequencerLooped(notice.loopCount); break;
    case Notice::Kind::finished: target->onSequencerFinished(); break;
    case Notice::Kind::loaded: target->onSequencerLoaded(); break;
    }
}

void AUMIDISequencer::Mailbox::reportLostNotices(uint64_t lost) {
    if (lost) debugprint("AUMIDISequencer::WARNING: " + std::to_string(lost) + " delegate notices were dropped.");
}

AUMIDISequencer::~AUMIDISequencer() {
    // Every list slot is swapped to null before its delete, so each list is freed once.
    deallocateRealtimeEventListHead();
    delete current.exchange(nullptr);
    delete pending.exchange(nullptr);
    delete deferred.exchange(nullptr);
    for (auto& slot : retired) delete slot.exchange(nullptr);
}

// ---- State ----

void AUMIDISequencer::reset() {
    // The monitor part is cleared on its own queue before `control` is taken.
    AUMIDIMonitor::reset();
    std::lock_guard lock(control);
    isMultiChannel = true;
    isLooping = false;
    currentFile.reset();
    currentChannel = 0;
    loopCount = 0;
    tempoFactor = 1.0;
    stopped = true;
    currentEventIndex = 0;
    channelFilter.clear();
    // The empty list keeps the current sequence, so getSequence still returns it after a reset.
    EventList* emptied = new EventList{{}, latest()->sequence, true};
    // A load waiting without force is dropped, so it cannot take effect after the reset.
    clearDeferred();
    publish(emptied);
    // Queued messages are drained without being sent.
    messages.consume([](const AUMIDIEvent&) {});
    localCount = 0;
    sequencerPosition = 0;
    sequencerPositionV = 0;
    sequencerStartTime = 0;
    isLoadPending = false;
    // The filter and mask are rebuilt with all 16 channels.
    for (uint8_t c = 0; c < 16; ++c) channelFilter.push_back(c);
    setMask(channelFilter);
}

void AUMIDISequencer::setSamplerate(double rate) {
    // Only lists built later are converted at this rate; sample times in lists already built stay
    // as they are.
    std::lock_guard lock(control);
    samplerate = rate;
}

double AUMIDISequencer::getSamplerate() const {
    std::lock_guard lock(control);
    return samplerate;
}

void AUMIDISequencer::setDelegate(const std::shared_ptr<AUMIDISequencerDelegate>& newDelegate) {
    std::lock_guard lock(mailbox->delegateLock);
    mailbox->delegate = newDelegate;
}

void AUMIDISequencer::setMultiChannel(bool multi) {
    std::lock_guard lock(control);
    isMultiChannel = multi;
}

std::optional<URL> AUMIDISequencer::getCurrentFile() const {
    std::lock_guard lock(control);
    return currentFile;
}

uint8_t AUMIDISequencer::getCurrentChannel() const {
    std::lock_guard lock(control);
    return currentChannel;
}

std::vector<uint8_t> AUMIDISequencer::getChannelFilter() const {
    std::lock_guard lock(control);
    return channelFilter;
}

std::vector<uint8_t> AUMIDISequencer::getStatusFilter() const {
    std::lock_guard lock(control);
    return statusFilter;
}

void AUMIDISequencer::setStatusFilter(const std::vector<uint8_t>& kinds) {
    std::lock_guard lock(control);
    statusFilter = kinds;
    uint16_t mask = 0;
    for (uint8_t kind : kinds)
        if (kind >= STATUS_NOTEOFF) mask |= uint16_t(1u << (kind >> 4));
    statusMask = mask;
}

std::vector<AUMIDIEventExPtr> AUMIDISequencer::getSpecialEvents() {
    std::lock_guard lock(control);
    // Drains everything the render side has posted; once SPECIAL_KEPT records are kept, the oldest
    // one goes for each new one.
    specials.consume([this](const SpecialRecord& r) {
        if (specialEvents.size() >= SPECIAL_KEPT) specialEvents.erase(specialEvents.begin());
        auto record = std::make_shared<AUMIDIEventEx>(r.header.eventType, r.bytes, r.count, r.header.eventSampleTime);
        // The cable is set afterwards because the record's constructor takes none.
        record->pEvent()->cable = r.header.cable;
        specialEvents.push_back(record);
    });
    return specialEvents;
}

std::shared_ptr<MIDISequence> AUMIDISequencer::getSequence() const {
    std::lock_guard lock(control);
    return latest()->sequence;
}

void AUMIDISequencer::setMask(const std::vector<uint8_t>& channels) {
    uint16_t mask = 0;
    // One bit per channel, e.g. {0, 9} gives 0x0201; callers pass channels 0 to 15.
    for (uint8_t c : channels) mask |= uint16_t(1u << c);
    channelMask = mask;
}

// ---- Event lists ----

AUMIDISequencer::ListGuard::ListGuard(const AUMIDISequencer& owner) : owner(owner) {
    // Counted in `listGuards` first, then spins with yields while `swapping` is set; the count
    // stays raised until the destructor runs.
    owner.listGuards.fetch_add(1);
    while (owner.swapping.load()) std::this_thread::yield();
}

AUMIDISequencer::ListGuard::~ListGuard() { owner.listGuards.fetch_sub(1); }

AUMIDISequencer::EventList* AUMIDISequencer::latest() const {
    // Only the control side frees lists, so what is read here stays alive while the
    // control lock is held, also when the render thread retires it meanwhile.
    ListGuard guard(*this);
    // A published list not yet taken over in `pending` counts as newer than `current`.
    EventList* waiting = pending.load(std::memory_order_acquire);
    return waiting ? waiting : current.load(std::memory_order_acquire);
}

void AUMIDISequencer::publish(EventList* list) {
    ListGuard guard(*this);
    // Retired lists are freed first; the exchange then deletes a pending list that was never taken
    // over, so with two publishes in a row the first list is never played.
    reclaim();
    delete pending.exchange(list, std::memory_order_acq_rel);
}

void AUMIDISequencer::clearDeferred() {
    ListGuard guard(*this);
    isLoadPending = false;
    // Deleting the deferred list also clears the pending-load flag, so none is left pointing at a
    // freed list.
    delete deferred.exchange(nullptr, std::memory_order_acq_rel);
}

void AUMIDISequencer::reclaim() {
    ListGuard guard(*this);
    for (auto& slot : retired) delete slot.exchange(nullptr, std::memory_order_acq_rel);
}

// A null sequence keeps the one of the latest list.
void AUMIDISequencer::setEventList(std::vector<AUMIDIEventExPtr> events, std::shared_ptr<MIDISequence> sequence) {
    std::lock_guard lock(control);
    if (!sequence) sequence = latest()->sequence;
    publish(new EventList{std::move(events), std::move(sequence), true});
}

AUMIDISequencer::EventList* AUMIDISequencer::prepareFromSequence(std::shared_ptr<MIDISequence> sequence) {
    // Sample times come from the current samplerate and cable, so set them before loading.
    auto* list = new EventList{sequence->nodesToAUMIDIEvent(samplerate, cable), sequence, true};
    // In single-channel mode every channel message is moved to currentChannel.
    if (!isMultiChannel) moveToChannel(*list, currentChannel);
    return list;
}

AUMIDISequencer::EventList* AUMIDISequencer::prepareFromFile(const URL& url) {
    auto sequence = MIDISequence16::make();
    sequence->loadFromFile(url);
    // The nodes are built after the file is read; the conversion in prepareFromSequence uses them.
    sequence->musicSequenceToSequenceNode();
    return prepareFromSequence(sequence);
}

void AUMIDISequencer::moveToChannel(EventList& list, uint8_t channel) {
    for (auto& record : list.events) {
        const uint8_t status = record->pEvent()->data[0];
        // Only channel messages are changed; status bytes below note-off and from sysex up stay as
        // they are.
        if (status < STATUS_NOTEOFF || status >= STATUS_SYSEX) continue;
        // Records are shared with the lists that may be playing: change a copy.
        auto moved = std::make_shared<AUMIDIEventEx>(*record);
        moved->beats = record->beats;
        moved->duration = record->duration;
        moved->meta = record->meta;
        moved->id = record->id;
        // The high nibble is kept and the channel replaced: 0x93 moved to channel 5 becomes 0x95.
        moved->pEvent()->data[0] = uint8_t((status & 0xF0) | (channel & 0x0F));
        record = moved;
    }
}

// ---- Loading and queries ----

std::vector<AUMIDIEventExPtr> AUMIDISequencer::getEventList() const {
    std::lock_guard lock(control);
    return latest()->events;
}

AUMIDIEventExPtr AUMIDISequencer::getCurrentEvent() const {
    std::lock_guard lock(control);
    const auto& events = latest()->events;
    const int64_t index = currentEventIndex.load();
    // An index past the end, e.g. after a shorter list is published, gives null.
    if (index >= 0 && index < static_cast<int64_t>(events.size())) return events[std::size_t(index)];
    return nullptr;
}

bool AUMIDISequencer::isEmpty() const {
    std::lock_guard lock(control);
    // Only a file load sets currentFile, so a list from loadSequence or setEventList still counts
    // as empty.
    return !currentFile.has_value();
}

void AUMIDISequencer::loadMIDIFile(const URL& url, bool force) {
    std::lock_guard lock(control);
    // Playback stops and every channel is silenced before the new file is read.
    stopLocked();
    tempoFactor = 1.0;
    currentFile = url;
    const std::string path = url.path();
    // For a missing file, currentFile and any waiting load are cleared, while the list in use
    // stays.
    if (!FileManager::defaultManager()->fileExists(path)) {
        debugprint("AUMIDISequencer::ERROR: The given MIDI file (" + path + " does not exist.");
        currentFile.reset();
        clearDeferred();
        return;
    }
    debugprint("AUMIDISequencer: The following MIDI file will be loaded and parsed: " + path);
    EventList* list = prepareFromFile(url);
    // Any earlier deferred list is freed here, so the store below never overwrites a list still
    // held.
    clearDeferred();
    if (force) {
        rewindLocked();
        publish(list);
        // With force, the delegate is called directly on this thread with `control` held, not
        // through the mailbox.
        if (auto d = mailbox->currentDelegate()) d->onSequencerLoaded();
    } else {
        ListGuard guard(*this);
        reclaim();
        // Without force, the list waits in `deferred` with isLoadPending set.
        deferred.store(list, std::memory_order_release);
        isLoadPending = true;
    }
}

void AUMIDISequencer::loadSequence(MusicSequence musicSequence) {
    std::lock_guard lock(control);
    auto sequence = MIDISequence16::make();
    sequence->setMusicSequence(musicSequence);
    sequence->diagnostics();
    sequence->musicSequenceToSequenceNode();
    EventList* list = prepareFromSequence(sequence);
    // Unlike loadMIDIFile, this load does not stop playback; only the index and positions go back
    // to 0.
    currentEventIndex = 0;
    sequencerPosition = 0;
    sequencerPositionV = 0;
    clearDeferred();
    publish(list);
    if (auto d = mailbox->currentDelegate()) d->onSequencerLoaded();
}

std::vector<AUMIDIEventExPtr> AUMIDISequencer::getTempoEvents() {
    auto sequence = getSequence();
    MusicTrack track = sequence->getTempoTrack();
    // A sequence without a tempo track yields no events.
    if (!track) return {};
    return sequence->getTempoEvents(track, getSamplerate());
}

uint8_t AUMIDISequencer::getPatchForChannel(uint8_t channel) { return getSequence()->getPatchForChannel(channel); }

void AUMIDISequencer::loadArranger() {
    std::lock_guard lock(control);
    arranger->loadTrack(0, URL::fileURLWithPath(""));
    arranger->loadTrack(1, URL::fileURLWithPath(""));
}

void AUMIDISequencer::saveMIDIFile(const URL& url) { getSequence()->saveToFile(url); }

void AUMIDISequencer::saveMIDIFile2(const URL&) {}

void AUMIDISequencer::dumpout() {
    std::lock_guard lock(control);
    debugprint("AUMIDISequencer: The following MIDI data is loaded and scheduled for playing: ");
    // Logs each record's sample time and its three data bytes.
    for (const auto& record : latest()->events) {
        const AUMIDIEvent* e = record->pEvent();
        debugprint(" - " + std::to_string(e->eventSampleTime) + " : (" + std::to_string(e->data[0]) + ", " +
                   std::to_string(e->data[1]) + ", " + std::to_string(e->data[2]) + ")");
    }
}

void AUMIDISequencer::setChannel(uint8_t channel) {
    std::lock_guard lock(control);
    // Channels above 15 are refused with a log, and the list is unchanged.
    if (channel > 15) {
        debugprint("AUMIDISequencer::ERROR: The channel is invalid.");
        return;
    }
    currentChannel = channel;
    const EventList* from = latest();
    // The list is copied, and moveToChannel replaces only the records it changes, so the list in
    // use is untouched.
    auto* moved = new EventList{from->events, from->sequence, false};
    moveToChannel(*moved, channel);
    publish(moved);
}

// ---- Real-time messages ----

AUMIDIEvent AUMIDISequencer::message(uint8_t channel, uint8_t status, uint8_t data1, uint8_t data2) const {
    AUMIDIEvent e{};
    e.eventType = AURenderEventMIDI;
    e.length = 3;
    e.cable = cable;
    // The channel is cut to 4 bits: status 0xB0 with channel 17 gives 0xB1.
    e.data[0] = uint8_t((status & 0xF0) | (channel & 0x0F));
    e.data[1] = data1;
    e.data[2] = data2;
    return e;
}

void AUMIDISequencer::queueMessage(const AUMIDIEvent& event) {
    seeking = true;
    // Sets `seeking` before the message goes on the ring.
    messages.push(event);
}

void AUMIDISequencer::sendEvent(uint8_t channel, uint8_t status, uint8_t data1, uint8_t data2) {
    std::lock_guard lock(control);
    queueMessage(message(channel, status, data1, data2));
}

void AUMIDISequencer::sendEvent(const std::vector<uint8_t>& data) {
    AUMIDIEvent e{};
    e.eventType = AURenderEventMIDISysEx;
    // A record carries three bytes; its length says no more than it carries.
    const std::size_t carried = std::min<std::size_t>(data.size(), 3);
    e.length = uint16_t(carried);
    for (std::size_t i = 0; i < carried; ++i) e.data[i] = data[i];
    std::lock_guard lock(control);
    queueMessage(e);
}

void AUMIDISequencer::allNotesOff(uint8_t channel) { sendEvent(channel, STATUS_CONTROLLER, CONTROLLER_NOTES_OFF, 0); }
void AUMIDISequencer::allSoundsOff(uint8_t channel) { sendEvent(channel, STATUS_CONTROLLER, CONTROLLER_SOUNDS_OFF, 0); }
void AUMIDISequencer::resetProgram(uint8_t channel) { sendEvent(channel, STATUS_PROGRAM, 0, 0); }
void AUMIDISequencer::resetControllers(uint8_t channel) {
    sendEvent(channel, STATUS_CONTROLLER, CONTROLLER_RESET_CONTROLLERS, 0);
    // After the reset message, a sustain value of 0 releases the pedal.
    sendEvent(channel, STATUS_CONTROLLER, CONTROLLER_SUSTAIN, 0);
}
void AUMIDISequencer::allNotesOff() {
    // One message per channel, so these all-channel forms post 16 messages each.
    for (uint8_t c = 0; c < 16; ++c) allNotesOff(c);
}
void AUMIDISequencer::allSoundsOff() {
    for (uint8_t c = 0; c < 16; ++c) allSoundsOff(c);
}
void AUMIDISequencer::resetPrograms() {
    for (uint8_t c = 0; c < 16; ++c) resetProgram(c);
}
void AUMIDISequencer::resetControllers() {
    for (uint8_t c = 0; c < 16; ++c) resetControllers(c);
}

// Returns the count the messages ring reports as dropped.
uint64_t AUMIDISequencer::takeDroppedMessages() { return messages.takeDropped(); }

// ---- Positions and speed ----

int64_t AUMIDISequencer::getCurrentPositionInSamples() const { return sequencerPositionV.load(); }

int64_t AUMIDISequencer::getDurationInSamples() const {
    std::lock_guard lock(control);
    const auto& events = latest()->events;
    // The last record's sample time is taken as the duration, 0 for an empty list.
    return events.empty() ? 0 : events.back()->pEvent()->eventSampleTime;
}

// E.g. progress 0.5 of a 64-beat list gives 32 beats.
double AUMIDISequencer::getCurrentPositionInBeats() const { return getProgress() * getDurationInBeats(); }

double AUMIDISequencer::getDurationInBeats() const {
    std::lock_guard lock(control);
    const auto& events = latest()->events;
    return events.empty() ? 0.0 : events.back()->beats;
}

double AUMIDISequencer::getPositionInSeconds() const { return double(getCurrentPositionInSamples()) / getSamplerate(); }

double AUMIDISequencer::getDurationInSeconds() const { return double(getDurationInSamples()) / getSamplerate(); }

double AUMIDISequencer::getCurrentTimeInSeconds() const {
    // Elapsed since start: 96000 - 48000 at 48000 Hz gives 1.0 second.
    return double(currentSampleTime.load() - sequencerStartTime.load()) / getSamplerate();
}

double AUMIDISequencer::getProgress() const {
    const int64_t duration = getDurationInSamples();
    // A duration of 0 or less gives progress 0, and the result never exceeds 1.0, e.g. 30000 of
    // 20000 samples gives 1.0.
    if (duration <= 0) return 0.0;
    return std::min(1.0, double(getCurrentPositionInSamples()) / double(duration));
}

// Clamped to 0.1 to 10, so 20 becomes 10 and 0 becomes 0.1.
void AUMIDISequencer::setTempoFactor(double value) { tempoFactor = std::clamp(value, 0.1, 10.0); }

void AUMIDISequencer::setRate(double value) { tempoRate = std::clamp(value, 0.1, 10.0); }

// ---- Transport ----

void AUMIDISequencer::start(int64_t time) {
    std::lock_guard lock(control);
    // Stopping first silences all channels and rewinds before the new start time is set.
    stopLocked();
    currentSampleTime = time;
    sequencerStartTime = time;
    debugprint("AUMIDISequencer::start() at " + std::to_string(time));
    // With no events, the times are set but playback stays stopped.
    if (latest()->events.empty()) {
        debugprint("AUMIDISequencer::ERROR: There is no MIDI data available for playing.");
        return;
    }
    stopped = false;
}

void AUMIDISequencer::stop() {
    std::lock_guard lock(control);
    stopLocked();
}

// Needs `control` held; sends notes off, sounds off, controller reset and program reset on all
// channels, then rewinds.
void AUMIDISequencer::stopLocked() {
    debugprint("AUMIDISequencer::stop()");
    allNotesOff();
    allSoundsOff();
    resetControllers();
    resetPrograms();
    rewindLocked();
    stopped = true;
}

void AUMIDISequencer::pause() {
    std::lock_guard lock(control);
    debugprint("AUMIDISequencer::pause()");
    // Only notes are turned off and nothing is rewound, so _continue resumes from the same place.
    pausedSampletime = currentSampleTime.load();
    allNotesOff();
    stopped = true;
}

void AUMIDISequencer::_continue() {
    std::lock_guard lock(control);
    debugprint("AUMIDISequencer::continue()");
    // The start moves by the paused length: paused at 100000 and continued at 148000 moves the
    // start 48000 later.
    sequencerStartTime += currentSampleTime.load() - pausedSampletime.load();
    stopped = false;
}

void AUMIDISequencer::zeroTransport() {
    // Takes no lock; it runs from rewindLocked with `control` held.
    currentEventIndex = 0;
    sequencerPosition = 0;
    sequencerPositionV = 0;
    currentSampleTime = 0;
    pausedSampletime = 0;
    suspendTime = 0;
    loopCount = 0;
}

void AUMIDISequencer::rewindLocked() {
    zeroTransport();
    seekLocked(0.0);
    // seekLocked leaves the index unchanged for an empty list, so it is set here as well.
    currentEventIndex = 0;
}

void AUMIDISequencer::seekToPosition(double value) {
    std::lock_guard lock(control);
    seekLocked(value);
}

void AUMIDISequencer::seekLocked(double value) {
    debugprint("AUMIDISequencer::seek(" + decimal(value) + ")");
    seeking = true;
    // NaN becomes 0 and values are clamped to 0..1 before scaling.
    if (std::isnan(value)) value = 0.0;
    value = std::clamp(value, 0.0, 1.0);
    const auto& events = latest()->events;
    const int64_t duration = events.empty() ? 0 : events.back()->pEvent()->eventSampleTime;
    const int64_t position = truncated(value * double(duration));
    sequencerPositionV = position;
    // The index goes to the first event at or after the position: 0.25 of 96000 is 24000, and with
    // events at 0, 20000 and 30000 the index becomes 2; with no such event the index stays.
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i]->pEvent()->eventSampleTime >= position) {
            currentEventIndex = int64_t(i);
            break;
        }
}

void AUMIDISequencer::seekToEvent(int64_t index) {
    std::lock_guard lock(control);
    seeking = true;
    // An index outside the latest list is ignored, though `seeking` is still set.
    if (index >= 0 && index < static_cast<int64_t>(latest()->events.size())) currentEventIndex = index;
}

// ---- Channels ----

void AUMIDISequencer::solo(uint8_t channel) {
    std::lock_guard lock(control);
    if (channel > 15) return;
    unmuteAll();
    // Every other channel gets a note-off before the filter narrows to the one soloed.
    for (uint8_t c = 0; c < 16; ++c)
        if (c != channel) allNotesOff(c);
    channelFilter.clear();
    channelFilter.push_back(channel);
    setMask(channelFilter);
}

void AUMIDISequencer::mute(uint8_t channel) {
    std::lock_guard lock(control);
    if (channel > 15) return;
    auto found = std::find(channelFilter.begin(), channelFilter.end(), channel);
    // A channel not in the filter leaves it unchanged, but its notes are still turned off.
    if (found != channelFilter.end()) channelFilter.erase(found);
    setMask(channelFilter);
    allNotesOff(channel);
}

void AUMIDISequencer::unmute(uint8_t channel) {
    std::lock_guard lock(control);
    if (channel > 15) return;
    // Added only when absent, so the filter holds no duplicates.
    if (std::find(channelFilter.begin(), channelFilter.end(), channel) == channelFilter.end())
        channelFilter.push_back(channel);
    setMask(channelFilter);
}

void AUMIDISequencer::unmuteAll() {
    std::lock_guard lock(control);
    channelFilter.clear();
    for (uint8_t c = 0; c < 16; ++c) channelFilter.push_back(c);
    setMask(channelFilter);
}

void AUMIDISequencer::muteAll() {
    std::lock_guard lock(control);
    channelFilter.clear();
    // An empty mask lets no channel through, and every channel gets a note-off.
    setMask(channelFilter);
    allNotesOff();
}

void AUMIDISequencer::transpose(int) {}
