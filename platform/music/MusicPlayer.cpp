#include "music/MusicPlayer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "audiotoolbox/AUAudioUnit.h"
#include "audiotoolbox/AudioMediaLibrary.h"
#include "foundation/PlatformLibrary.h"
#include "music/MusicModel.h"

namespace {

struct PlayerObject {
    MusicSequence sequence = nullptr;
    bool playing = false;
    bool sounding = false;    // playing, and the output took the events
    MusicTimeStamp time = 0;  // while stopped: the time; while playing: where it started
    double startSeconds = 0;  // clock reading at the start, for a silent player
    std::unique_ptr<MusicPlayerOutput> output;
};

std::atomic<MusicPlayerOutputMaker> outputMaker{nullptr};

struct Players {
    std::mutex lock;
    uint64_t nextId = uint64_t(1) << 40;  // apart from the sequence ids
    std::unordered_map<uint64_t, PlayerObject> players;
    MusicPlayerClock clock;

    PlayerObject* find(MusicPlayer handle) {
        auto found = players.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)));
        return found == players.end() ? nullptr : &found->second;
    }
    double now() const {
        if (clock) return clock();
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

Players& players() {
    static Players* shared = new Players;
    return *shared;
}

using Lock = std::lock_guard<std::mutex>;

// The channel events of every track from `from` (beats) on, in seconds from there.
// Notes that began earlier are left out; other messages before `from` are sent at once,
// so programs and controllers are as they were at that time.
std::vector<MusicPlayerEvent> eventsFrom(MusicSequence sequence, MusicTimeStamp from) {
    std::vector<MusicPlayerEvent> events;
    std::vector<bool> offs;  // parallel: note-offs go before note-ons at the same time
    double startSeconds = 0;
    if (MusicSequenceGetSecondsForBeats(sequence, from, &startSeconds) != noErr) return events;
    auto secondsFor = [&](MusicTimeStamp beats) {
        double seconds = startSeconds;
        MusicSequenceGetSecondsForBeats(sequence, beats, &seconds);
        return std::max(0.0, seconds - startSeconds);
    };
    auto add = [&](double seconds, uint8_t status, uint8_t data1, uint8_t data2) {
        events.push_back(MusicPlayerEvent{seconds, status, data1, data2});
        offs.push_back((status & 0xF0) == 0x80);
    };
    UInt32 tracks = 0;
    MusicSequenceGetTrackCount(sequence, &tracks);
    for (UInt32 t = 0; t < tracks; ++t) {
        MusicTrack track = nullptr;
        MusicEventIterator iterator = nullptr;
        if (MusicSequenceGetIndTrack(sequence, t, &track) != noErr || NewMusicEventIterator(track, &iterator) != noErr)
            continue;
        Boolean has = false;
        while (MusicEventIteratorHasCurrentEvent(iterator, &has) == noErr && has) {
            MusicTimeStamp time = 0;
            MusicEventType type = kMusicEventType_NULL;
            const void* data = nullptr;
            UInt32 size = 0;
            MusicEventIteratorGetEventInfo(iterator, &time, &type, &data, &size);
            if (type == kMusicEventType_MIDINoteMessage && size >= sizeof(MIDINoteMessage) && time >= from) {
                MIDINoteMessage note;
                std::memcpy(&note, data, sizeof note);
                const uint8_t channel = note.channel & 0x0F;
                add(secondsFor(time), uint8_t(0x90 | channel), note.note & 0x7F, note.velocity & 0x7F);
                add(secondsFor(time + std::max(0.0f, note.duration)), uint8_t(0x80 | channel), note.note & 0x7F,
                    note.releaseVelocity & 0x7F);
            } else if (type == kMusicEventType_MIDIChannelMessage && size >= sizeof(MIDIChannelMessage)) {
                MIDIChannelMessage message;
                std::memcpy(&message, data, sizeof message);
                if (message.status >= 0x80 && message.status < 0xF0) {
                    const bool note = (message.status & 0xF0) <= 0x90;
                    if (time >= from || !note)
                        add(secondsFor(time), message.status, message.data1 & 0x7F, message.data2 & 0x7F);
                }
            }
            MusicEventIteratorNextEvent(iterator);
        }
        DisposeMusicEventIterator(iterator);
    }
    std::vector<std::size_t> order(events.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (events[a].seconds != events[b].seconds) return events[a].seconds < events[b].seconds;
        return offs[a] && !offs[b];
    });
    std::vector<MusicPlayerEvent> sorted;
    sorted.reserve(events.size());
    for (std::size_t i : order) sorted.push_back(events[i]);
    return sorted;
}

// Sounds the player's sequence from its time through its output, if it has one.
void startOutput(Players& p, PlayerObject& player) {
    player.startSeconds = p.now();
    player.sounding = player.output && player.output->start(eventsFrom(player.sequence, player.time));
}

// The playing time: the start time plus the seconds since, on the sequence's tempo map.
// A sounding player counts what its output rendered, so its time begins with the first
// sample however long the output takes to get going.
OSStatus currentTime(Players& p, const PlayerObject& player, MusicTimeStamp* outTime) {
    if (!player.playing) {
        *outTime = player.time;
        return noErr;
    }
    double startSeconds;
    if (OSStatus status = MusicSequenceGetSecondsForBeats(player.sequence, player.time, &startSeconds)) return status;
    const double played = player.sounding ? player.output->secondsPlayed() : p.now() - player.startSeconds;
    return MusicSequenceGetBeatsForSeconds(player.sequence, startSeconds + played, outTime);
}

// Runs `body` under the players' lock on the player a handle names.
template <class Body>
OSStatus withPlayer(MusicPlayer handle, Body body) {
    auto& p = players();
    Lock lock(p.lock);
    PlayerObject* object = p.find(handle);
    return object ? body(p, *object) : kAudio_ParamError;
}

// Gives a player with a sequence its output, opened. Making one loads a SoundFont, which
// takes seconds, so it happens outside the players' lock; an output made twice at once
// for one player is dropped again. Without a maker the player stays silent.
OSStatus prepareOutput(MusicPlayer handle) {
    bool needed = false;
    OSStatus status = withPlayer(handle, [&](Players& /*p*/, PlayerObject& object) -> OSStatus {
        if (!music::sequenceExists(object.sequence)) return kAudioToolboxErr_NoSequence;
        if (object.output && !object.playing) object.output->prepare();
        needed = !object.output;
        return noErr;
    });
    if (status != noErr || !needed) return status;
    // Loading registers the synthesizer's maker.
    auto maker = PlatformLibraryFind(outputMaker, AudioMediaLibraryLoad);
    std::unique_ptr<MusicPlayerOutput> output = maker ? maker() : nullptr;
    if (!output) return noErr;
    output->prepare();
    return withPlayer(handle, [&](Players& /*p*/, PlayerObject& object) -> OSStatus {
        if (!object.output) object.output = std::move(output);
        return noErr;
    });
}

}  // namespace

OSStatus NewMusicPlayer(MusicPlayer* outPlayer) {
    MUSIC_CHECK_INJECTED(NewMusicPlayer);
    if (!outPlayer) return kAudio_ParamError;
    auto& p = players();
    Lock lock(p.lock);
    uint64_t id = p.nextId++;
    p.players[id] = PlayerObject{};
    *outPlayer = reinterpret_cast<MusicPlayer>(static_cast<uintptr_t>(id));
    return noErr;
}

OSStatus DisposeMusicPlayer(MusicPlayer player) {
    MUSIC_CHECK_INJECTED(DisposeMusicPlayer);
    std::unique_ptr<MusicPlayerOutput> output;  // stopped and freed outside the lock
    auto& p = players();
    Lock lock(p.lock);
    auto found = p.players.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(player)));
    if (found == p.players.end()) return kAudio_ParamError;
    output = std::move(found->second.output);
    p.players.erase(found);
    return noErr;
}

OSStatus MusicPlayerSetSequence(MusicPlayer player, MusicSequence sequence) {
    MUSIC_CHECK_INJECTED(MusicPlayerSetSequence);
    if (sequence && !music::sequenceExists(sequence)) return kAudioToolboxErr_NoSequence;
    return withPlayer(player, [&](Players& /*p*/, PlayerObject& object) -> OSStatus {
        if (object.playing) return kAudioToolboxErr_InvalidPlayerState;
        object.sequence = sequence;
        object.time = 0;
        return noErr;
    });
}

OSStatus MusicPlayerGetSequence(MusicPlayer player, MusicSequence* outSequence) {
    MUSIC_CHECK_INJECTED(MusicPlayerGetSequence);
    if (!outSequence) return kAudio_ParamError;
    return withPlayer(player, [&](Players& /*p*/, PlayerObject& object) -> OSStatus {
        if (!object.sequence) return kAudioToolboxErr_NoSequence;
        *outSequence = object.sequence;
        return noErr;
    });
}

OSStatus MusicPlayerPreroll(MusicPlayer player) {
    MUSIC_CHECK_INJECTED(MusicPlayerPreroll);
    return prepareOutput(player);
}

OSStatus MusicPlayerStart(MusicPlayer player) {
    MUSIC_CHECK_INJECTED(MusicPlayerStart);
    if (OSStatus status = prepareOutput(player)) return status;
    return withPlayer(player, [&](Players& p, PlayerObject& object) -> OSStatus {
        if (!music::sequenceExists(object.sequence)) return kAudioToolboxErr_NoSequence;
        if (object.playing) return noErr;
        object.playing = true;
        startOutput(p, object);
        return noErr;
    });
}

OSStatus MusicPlayerStop(MusicPlayer player) {
    MUSIC_CHECK_INJECTED(MusicPlayerStop);
    return withPlayer(player, [&](Players& p, PlayerObject& object) -> OSStatus {
        if (!object.playing) return noErr;
        // The output first: the time then counts every sample that was rendered.
        if (object.output) object.output->stop();
        MusicTimeStamp now;
        OSStatus status = currentTime(p, object, &now);
        object.time = status == noErr ? now : object.time;
        object.playing = false;
        object.sounding = false;
        return noErr;
    });
}

OSStatus MusicPlayerIsPlaying(MusicPlayer player, Boolean* outIsPlaying) {
    MUSIC_CHECK_INJECTED(MusicPlayerIsPlaying);
    if (!outIsPlaying) return kAudio_ParamError;
    return withPlayer(player, [&](Players& /*p*/, PlayerObject& object) -> OSStatus {
        *outIsPlaying = object.playing;
        return noErr;
    });
}

OSStatus MusicPlayerSetTime(MusicPlayer player, MusicTimeStamp time) {
    MUSIC_CHECK_INJECTED(MusicPlayerSetTime);
    if (!std::isfinite(time) || time < 0) return kAudio_ParamError;
    return withPlayer(player, [&](Players& p, PlayerObject& object) -> OSStatus {
        object.time = time;
        if (object.playing) startOutput(p, object);
        return noErr;
    });
}

OSStatus MusicPlayerGetTime(MusicPlayer player, MusicTimeStamp* outTime) {
    MUSIC_CHECK_INJECTED(MusicPlayerGetTime);
    if (!outTime) return kAudio_ParamError;
    return withPlayer(player,
                      [&](Players& p, PlayerObject& object) -> OSStatus { return currentTime(p, object, outTime); });
}

void MusicPlayerSetClock(MusicPlayerClock clock) {
    auto& p = players();
    Lock lock(p.lock);
    p.clock = std::move(clock);
}

void MusicPlayerSetOutputMaker(MusicPlayerOutputMaker maker) { outputMaker.store(maker); }
