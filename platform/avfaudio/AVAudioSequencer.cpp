#include "avfaudio/AVAudioSequencer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>

#include "avfaudio/PublishForRender.h"
#include "music/MusicEvents.h"

namespace {

// The channel messages and notes of a track, in seconds by the sequence's tempo track.
template <class Message>
std::vector<Message> trackMessages(MusicSequence sequence, MusicTrack track) {
    std::vector<Message> messages;
    MusicEventIterator iterator = nullptr;
    if (NewMusicEventIterator(track, &iterator) != noErr) return messages;
    auto at = [sequence](double beats) {
        double seconds = 0.0;
        MusicSequenceGetSecondsForBeats(sequence, beats, &seconds);
        return seconds;
    };
    Boolean has = false;
    while (MusicEventIteratorHasCurrentEvent(iterator, &has) == noErr && has) {
        MusicTimeStamp time = 0.0;
        MusicEventType type = 0;
        const void* data = nullptr;
        UInt32 size = 0;
        if (MusicEventIteratorGetEventInfo(iterator, &time, &type, &data, &size) == noErr) {
            if (type == kMusicEventType_MIDINoteMessage) {
                MIDINoteMessage note;
                std::memcpy(&note, data, sizeof note);
                const uint8_t channel = note.channel & 0x0F;
                // A note event becomes two three-byte messages: note-on (0x90 with the channel) at
                // its start, and note-off (0x80) at start plus duration.
                messages.push_back({at(time), {uint8_t(0x90 | channel), note.note, note.velocity}, 3});
                messages.push_back(
                    {at(time + note.duration), {uint8_t(0x80 | channel), note.note, note.releaseVelocity}, 3});
            } else if (type == kMusicEventType_MIDIChannelMessage) {
                MIDIChannelMessage message;
                std::memcpy(&message, data, sizeof message);
                const uint8_t kind = message.status & 0xF0;
                // Keeps only channel status bytes 0x80-0xEF; program change (0xC0) and channel
                // pressure (0xD0) carry one data byte, so they are two bytes long.
                if (kind >= 0x80 && kind < 0xF0) {
                    const uint8_t length = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
                    messages.push_back({at(time), {message.status, message.data1, message.data2}, length});
                }
            }
        }
        // A failed step ends the walk and keeps the messages read so far.
        if (MusicEventIteratorNextEvent(iterator) != noErr) break;
    }
    DisposeMusicEventIterator(iterator);
    // Sorting by time is what render's lower_bound needs; being stable, it keeps a zero-length
    // note's note-on before its note-off.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const Message& a, const Message& b) { return a.seconds < b.seconds; });
    return messages;
}

// The key signature of a key-signature meta event's payload (sharps or flats, minor),
// or nothing for one that names no key.
std::optional<std::string> keyName(const uint8_t* data, uint32_t length) {
    static const char* const major[] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                        "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
    static const char* const minor[] = {"Ab", "Eb", "Bb", "F",  "C",  "G",  "D", "A",
                                        "E",  "B",  "F#", "C#", "G#", "D#", "A#"};
    // data[0] is a signed count of sharps, negative for flats, and data[1] is 0 for major and 1
    // for minor; anything else names no key.
    if (length < 2 || data[1] > 1) return std::nullopt;
    const int sharps = int(int8_t(data[0]));
    if (sharps < -7 || sharps > 7) return std::nullopt;
    // The tables are indexed from -7: bytes FE 01 give -2, index 5 and "Gm", and FE 00 gives "Bb".
    return data[1] ? std::string(minor[sharps + 7]) + "m" : std::string(major[sharps + 7]);
}

// Fills what a track tells of the file into `info`, keeping what earlier tracks told.
void readInfo(MusicTrack track, std::map<std::string, std::any>& info) {
    MusicEventIterator iterator = nullptr;
    if (NewMusicEventIterator(track, &iterator) != noErr) return;
    // try_emplace keeps the first value for a key, so the tempo track, read first, wins over the
    // other tracks, which follow in order.
    auto take = [&info](const char* key, std::any value) { info.try_emplace(key, std::move(value)); };
    Boolean has = false;
    while (MusicEventIteratorHasCurrentEvent(iterator, &has) == noErr && has) {
        MusicEventType type = 0;
        const void* record = nullptr;
        UInt32 size = 0;
        if (MusicEventIteratorGetEventInfo(iterator, nullptr, &type, &record, &size) == noErr && record) {
            const auto* bytes = static_cast<const uint8_t*>(record);
            if (type == kMusicEventType_ExtendedTempo && size >= sizeof(ExtendedTempoEvent)) {
                ExtendedTempoEvent tempo;
                std::memcpy(&tempo, bytes, sizeof tempo);
                take(kAFInfoDictionary_Tempo, tempo.bpm);
            } else if (type == kMusicEventType_Meta && size >= offsetof(MIDIMetaEvent, data)) {
                uint32_t length = 0;
                std::memcpy(&length, bytes + offsetof(MIDIMetaEvent, dataLength), sizeof length);
                // Clamps the declared length to the bytes the record actually holds after its
                // header.
                length = std::min<uint32_t>(length, size - uint32_t(offsetof(MIDIMetaEvent, data)));
                const uint8_t* data = bytes + offsetof(MIDIMetaEvent, data);
                const std::string text(reinterpret_cast<const char*>(data), length);
                // bytes[0] is the meta event's type byte.
                switch (bytes[0]) {
                case 0x02: take(kAFInfoDictionary_Copyright, text); break;
                case 0x03: take(kAFInfoDictionary_Title, text); break;
                case 0x58:
                    // The denominator is stored as a power of two, so bytes 6, 3 give "6/8";
                    // exponents of 16 or more are dropped, which keeps the shift in range.
                    if (length >= 2 && data[1] < 16)
                        take(kAFInfoDictionary_TimeSignature,
                             std::to_string(data[0]) + "/" + std::to_string(1u << data[1]));
                    break;
                case 0x59:
                    if (auto key = keyName(data, length)) take(kAFInfoDictionary_KeySignature, *key);
                    break;
                default: break;
                }
            }
        }
        if (MusicEventIteratorNextEvent(iterator) != noErr) break;
    }
    DisposeMusicEventIterator(iterator);
}

}  // namespace

AVAudioUnitPtr AVMusicTrack::destinationAudioUnit() const {
    std::lock_guard lock(owner_->mutex_);
    // An index with no destination slot yields null, and setting one for it does nothing.
    return index_ < owner_->destinations_.size() ? owner_->destinations_[index_] : nullptr;
}

void AVMusicTrack::setDestinationAudioUnit(const AVAudioUnitPtr& unit) {
    std::lock_guard lock(owner_->mutex_);
    if (index_ >= owner_->destinations_.size()) return;
    owner_->destinations_[index_] = unit;
    // Caches the unit's scheduleMIDIEventBlock so render never asks the unit for it; a unit
    // without an AU audio unit leaves an empty block, which render skips.
    owner_->blocks_[index_] =
        unit && unit->auAudioUnit() ? unit->auAudioUnit()->scheduleMIDIEventBlock() : AUScheduleMIDIEventBlock{};
    owner_->publishLocked();
}

// Starts with one empty message list and one destination slot for the tempo track at index 0,
// published before the observer is added, so render finds a schedule from its first cycle.
AVAudioSequencer::AVAudioSequencer(const AVAudioEnginePtr& engine)
    : engine_(engine), messages_(std::make_shared<const TrackMessages>(1)) {
    tempoTrack_ = AVMusicTrackPtr(new AVMusicTrack(this, 0));
    destinations_.resize(1);
    blocks_.resize(1);
    {
        std::lock_guard lock(mutex_);
        publishLocked();
    }
    if (engine)
        observer_ = engine->addRenderCycleObserver(
            [this](AUAudioFrameCount frames, double sampleRate) { render(frames, sampleRate); });
}

AVAudioSequencer::~AVAudioSequencer() {
    // Removes the observer only if the engine still exists.
    if (auto engine = engine_.lock()) engine->removeRenderCycleObserver(observer_);
    if (sequence_) DisposeMusicSequence(sequence_);
}

void AVAudioSequencer::publishLocked() {
    auto next = std::make_unique<Schedule>();
    next->messages = messages_;
    next->blocks = blocks_;
    // The Schedule holds a shared pointer to messages_ and a copy of blocks_, so later host edits
    // to those members leave what render reads untouched.
    publishForRender(published_, schedule_, std::unique_ptr<const Schedule>(std::move(next)), renderCycle_);
}

bool AVAudioSequencer::loadFromURL(const URL& url, AVMusicSequenceLoadOptions options, NSErrorPtr* outError) {
    MusicSequence sequence = nullptr;
    OSStatus status = NewMusicSequence(&sequence);
    if (status == noErr) status = MusicSequenceFileLoad(sequence, url, kMusicSequenceFile_MIDIType, options);
    return adopt(sequence, status, outError);
}

bool AVAudioSequencer::loadFromData(const std::vector<uint8_t>& data, AVMusicSequenceLoadOptions options,
                                    NSErrorPtr* outError) {
    MusicSequence sequence = nullptr;
    OSStatus status = NewMusicSequence(&sequence);
    if (status == noErr) status = MusicSequenceFileLoadData(sequence, data, kMusicSequenceFile_MIDIType, options);
    return adopt(sequence, status, outError);
}

bool AVAudioSequencer::adopt(MusicSequence sequence, OSStatus status, NSErrorPtr* outError) {
    if (status != noErr) {
        // On failure, the new sequence is disposed and the current one stays loaded.
        if (sequence) DisposeMusicSequence(sequence);
        if (outError) *outError = NSError::osStatus(status);
        return false;
    }
    UInt32 count = 0;
    MusicSequenceGetTrackCount(sequence, &count);
    std::vector<AVMusicTrackPtr> tracks;
    std::vector<std::vector<Message>> messages;
    // describe gives each track the next free index and appends its messages at that same index,
    // so indices stay contiguous even when a track cannot be fetched.
    auto describe = [&](MusicTrack track, size_t index) {
        auto wrapped = AVMusicTrackPtr(new AVMusicTrack(this, index));
        MusicTimeStamp length = 0.0;
        UInt32 size = sizeof length;
        MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, &length, &size);
        wrapped->lengthInBeats_ = length;
        MusicSequenceGetSecondsForBeats(sequence, length, &wrapped->lengthInSeconds_);
        messages.push_back(trackMessages<Message>(sequence, track));
        return wrapped;
    };
    for (UInt32 i = 0; i < count; ++i) {
        MusicTrack track = nullptr;
        if (MusicSequenceGetIndTrack(sequence, i, &track) == noErr) tracks.push_back(describe(track, tracks.size()));
    }
    MusicTrack tempo = nullptr;
    MusicSequenceGetTempoTrack(sequence, &tempo);
    // The tempo track is described last, so its index equals the number of other tracks, and its
    // messages and destination slot are the last ones.
    auto tempoTrack = describe(tempo, tracks.size());

    std::map<std::string, std::any> info;
    // The duration is the longest track length in seconds, tempo track included.
    double duration = tempoTrack->lengthInSeconds_;
    readInfo(tempo, info);
    for (UInt32 i = 0; i < count; ++i) {
        MusicTrack track = nullptr;
        if (MusicSequenceGetIndTrack(sequence, i, &track) == noErr) readInfo(track, info);
    }
    for (const auto& track : tracks) duration = std::max(duration, track->lengthInSeconds_);
    info[kAFInfoDictionary_ApproximateDurationInSeconds] = duration;
    {
        std::lock_guard lock(mutex_);
        playing_ = false;
        seconds_ = 0.0;
        // Loading stops playback, rewinds, and clears every destination and block, one slot per
        // track including the tempo track.
        destinations_.assign(messages.size(), nullptr);
        blocks_.assign(messages.size(), {});
        messages_ = std::make_shared<const TrackMessages>(std::move(messages));
        publishLocked();
    }
    // The old sequence is disposed only after the new schedule is published; render never uses
    // sequence_ itself.
    if (sequence_) DisposeMusicSequence(sequence_);
    sequence_ = sequence;
    tracks_ = std::move(tracks);
    tempoTrack_ = std::move(tempoTrack);
    userInfo_ = std::move(info);
    return true;
}

void AVAudioSequencer::prepareToPlay() {}

// Starting needs a loaded sequence and a running engine, and it leaves the position where it is.
bool AVAudioSequencer::startAndReturnError(NSErrorPtr* outError) {
    auto engine = engine_.lock();
    OSStatus status = noErr;
    if (!sequence_) {
        status = kAudioToolboxErr_NoSequence;
    } else if (!engine || !engine->isRunning()) {
        status = kAudioToolboxErr_CannotDoInCurrentContext;
    }
    if (status != noErr) {
        if (outError) *outError = NSError::osStatus(status);
        return false;
    }
    playing_ = true;
    return true;
}

void AVAudioSequencer::stop() { playing_ = false; }

bool AVAudioSequencer::isPlaying() const { return playing_; }

double AVAudioSequencer::currentPositionInSeconds() const { return seconds_; }

// Negative positions become 0.
void AVAudioSequencer::setCurrentPositionInSeconds(double seconds) { seconds_ = std::max(seconds, 0.0); }

double AVAudioSequencer::currentPositionInBeats() const {
    const double seconds = currentPositionInSeconds();
    MusicTimeStamp beats = seconds * 2.0;
    // Without a sequence, one second counts as two beats.
    if (sequence_) MusicSequenceGetBeatsForSeconds(sequence_, seconds, &beats);
    return beats;
}

void AVAudioSequencer::setCurrentPositionInBeats(double beats) {
    double seconds = beats / 2.0;
    // Negative beats convert as 0.
    if (sequence_) MusicSequenceGetSecondsForBeats(sequence_, std::max(beats, 0.0), &seconds);
    setCurrentPositionInSeconds(seconds);
}

float AVAudioSequencer::rate() const { return rate_; }

void AVAudioSequencer::setRate(float rate) {
    // Non-finite rates are ignored; zero and negative rates are accepted.
    if (std::isfinite(rate)) rate_ = rate;
}

void AVAudioSequencer::render(AUAudioFrameCount frames, double sampleRate) {
    // A stopped sequencer, an empty cycle or a rate that is not positive returns before
    // renderCycle_ is touched.
    if (sampleRate <= 0.0 || frames == 0 || !playing_.load()) return;
    renderCycle_.fetch_add(1);
    double from = seconds_.load();
    const double rate = double(rate_.load());
    // Played backwards, the position stops at the start.
    const double to = std::max(from + double(frames) / sampleRate * rate, 0.0);
    const Schedule* schedule = published_.load();
    // Messages go out only when the position moves forward.
    if (to > from && schedule) {
        // Frames per second of sequence time at this rate. A message goes with the piece
        // holding its nearest frame: the window runs half a frame before the piece's.
        const double scale = sampleRate / rate;
        // half is half a frame in sequence seconds, about 0.0000104 s at 48000 Hz and rate 1. Each
        // cycle's window from from - half up to to - half starts where the last one ended, so a
        // message is sent once.
        const double half = 0.5 / scale;
        const TrackMessages& messages = *schedule->messages;
        for (size_t i = 0; i < messages.size() && i < schedule->blocks.size(); ++i) {
            const AUScheduleMIDIEventBlock& block = schedule->blocks[i];
            if (!block) continue;
            const auto& list = messages[i];
            auto it = std::lower_bound(list.begin(), list.end(), from - half,
                                       [](const Message& m, double seconds) { return m.seconds < seconds; });
            for (; it != list.end() && it->seconds < to - half; ++it) {
                // Rounds to the message's frame within this cycle, kept within 0 to frames - 1; a
                // message 0.005 s after from at scale 48000 goes at frame 240.
                const double frame = std::clamp(std::round((it->seconds - from) * scale), 0.0, double(frames - 1));
                // Each event is placed at its frame offset from AUEventSampleTimeImmediate within
                // the current cycle, on cable 0.
                block(AUEventSampleTimeImmediate + AUEventSampleTime(frame), 0, it->length, it->bytes);
            }
        }
    }
    // A position a host set meanwhile stands.
    seconds_.compare_exchange_strong(from, to);
    // The second increment makes renderCycle_ even again, which tells a waiting publisher that
    // this cycle is done.
    renderCycle_.fetch_add(1);
}
