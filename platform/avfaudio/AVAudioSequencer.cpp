#include "avfaudio/AVAudioSequencer.h"

#include <algorithm>
#include <cstring>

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
                messages.push_back({at(time), {uint8_t(0x90 | channel), note.note, note.velocity}, 3});
                messages.push_back(
                    {at(time + note.duration), {uint8_t(0x80 | channel), note.note, note.releaseVelocity}, 3});
            } else if (type == kMusicEventType_MIDIChannelMessage) {
                MIDIChannelMessage message;
                std::memcpy(&message, data, sizeof message);
                const uint8_t kind = message.status & 0xF0;
                if (kind >= 0x80 && kind < 0xF0) {
                    const uint8_t length = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
                    messages.push_back({at(time), {message.status, message.data1, message.data2}, length});
                }
            }
        }
        if (MusicEventIteratorNextEvent(iterator) != noErr) break;
    }
    DisposeMusicEventIterator(iterator);
    std::stable_sort(messages.begin(), messages.end(),
                     [](const Message& a, const Message& b) { return a.seconds < b.seconds; });
    return messages;
}

}  // namespace


AVAudioUnitPtr AVMusicTrack::destinationAudioUnit() const {
    std::lock_guard lock(owner_->mutex_);
    return index_ < owner_->destinations_.size() ? owner_->destinations_[index_] : nullptr;
}

void AVMusicTrack::setDestinationAudioUnit(const AVAudioUnitPtr& unit) {
    std::lock_guard lock(owner_->mutex_);
    if (index_ >= owner_->destinations_.size()) return;
    owner_->destinations_[index_] = unit;
    owner_->blocks_[index_] = unit && unit->auAudioUnit() ? unit->auAudioUnit()->scheduleMIDIEventBlock()
                                                          : AUScheduleMIDIEventBlock{};
}

AVAudioSequencer::AVAudioSequencer(const AVAudioEnginePtr& engine) : engine_(engine) {
    if (engine)
        observer_ = engine->addRenderCycleObserver(
            [this](AUAudioFrameCount frames, double sampleRate) { render(frames, sampleRate); });
    tempoTrack_ = AVMusicTrackPtr(new AVMusicTrack(this, 0));
    destinations_.resize(1);
    blocks_.resize(1);
    messages_.resize(1);
}

AVAudioSequencer::~AVAudioSequencer() {
    if (auto engine = engine_.lock()) engine->removeRenderCycleObserver(observer_);
    if (sequence_) DisposeMusicSequence(sequence_);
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
        if (sequence) DisposeMusicSequence(sequence);
        if (outError) *outError = NSError::osStatus(status);
        return false;
    }
    UInt32 count = 0;
    MusicSequenceGetTrackCount(sequence, &count);
    std::vector<AVMusicTrackPtr> tracks;
    std::vector<std::vector<Message>> messages;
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
    auto tempoTrack = describe(tempo, tracks.size());
    {
        std::lock_guard lock(mutex_);
        playing_ = false;
        seconds_ = 0.0;
        messages_ = std::move(messages);
        destinations_.assign(messages_.size(), nullptr);
        blocks_.assign(messages_.size(), {});
    }
    if (sequence_) DisposeMusicSequence(sequence_);
    sequence_ = sequence;
    tracks_ = std::move(tracks);
    tempoTrack_ = std::move(tempoTrack);
    return true;
}

void AVAudioSequencer::prepareToPlay() {}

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
    std::lock_guard lock(mutex_);
    playing_ = true;
    return true;
}

void AVAudioSequencer::stop() {
    std::lock_guard lock(mutex_);
    playing_ = false;
}

bool AVAudioSequencer::isPlaying() const {
    std::lock_guard lock(mutex_);
    return playing_;
}

double AVAudioSequencer::currentPositionInSeconds() const {
    std::lock_guard lock(mutex_);
    return seconds_;
}

void AVAudioSequencer::setCurrentPositionInSeconds(double seconds) {
    std::lock_guard lock(mutex_);
    seconds_ = std::max(seconds, 0.0);
}

double AVAudioSequencer::currentPositionInBeats() const {
    const double seconds = currentPositionInSeconds();
    MusicTimeStamp beats = seconds * 2.0;
    if (sequence_) MusicSequenceGetBeatsForSeconds(sequence_, seconds, &beats);
    return beats;
}

void AVAudioSequencer::setCurrentPositionInBeats(double beats) {
    double seconds = beats / 2.0;
    if (sequence_) MusicSequenceGetSecondsForBeats(sequence_, std::max(beats, 0.0), &seconds);
    setCurrentPositionInSeconds(seconds);
}

float AVAudioSequencer::rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

void AVAudioSequencer::setRate(float rate) {
    std::lock_guard lock(mutex_);
    rate_ = rate;
}

void AVAudioSequencer::render(AUAudioFrameCount frames, double sampleRate) {
    if (sampleRate <= 0.0 || !mutex_.try_lock()) return;
    std::lock_guard lock(mutex_, std::adopt_lock);
    if (!playing_) return;
    const double from = seconds_;
    const double to = from + double(frames) / sampleRate * double(rate_);
    for (size_t i = 0; i < messages_.size(); ++i) {
        if (!blocks_[i]) continue;
        const auto& list = messages_[i];
        auto it = std::lower_bound(list.begin(), list.end(), from,
                                   [](const Message& m, double seconds) { return m.seconds < seconds; });
        for (; it != list.end() && it->seconds < to; ++it)
            blocks_[i](AUEventSampleTimeImmediate, 0, it->length, it->bytes);
    }
    seconds_ = to;
}
