#include "music/MusicPlayer.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "audiotoolbox/AUAudioUnit.h"
#include "music/MusicModel.h"

namespace {

struct PlayerObject {
    MusicSequence sequence = nullptr;
    bool playing = false;
    MusicTimeStamp time = 0;     // while stopped: the time; while playing: where it started
    double startSeconds = 0;     // clock reading at the start
};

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

// The playing time: the start time plus the seconds since, on the sequence's tempo map.
OSStatus currentTime(Players& p, const PlayerObject& player, MusicTimeStamp* outTime) {
    if (!player.playing) {
        *outTime = player.time;
        return noErr;
    }
    double startSeconds;
    if (OSStatus status = MusicSequenceGetSecondsForBeats(player.sequence, player.time, &startSeconds)) return status;
    return MusicSequenceGetBeatsForSeconds(player.sequence, startSeconds + (p.now() - player.startSeconds), outTime);
}

// Runs `body` under the players' lock on the player a handle names.
template <class Body>
OSStatus withPlayer(MusicPlayer handle, Body body) {
    auto& p = players();
    Lock lock(p.lock);
    PlayerObject* object = p.find(handle);
    return object ? body(p, *object) : kAudio_ParamError;
}

}  // namespace

OSStatus NewMusicPlayer(MusicPlayer* outPlayer) {
    MUSIC_CHECK_INJECTED();
    if (!outPlayer) return kAudio_ParamError;
    auto& p = players();
    Lock lock(p.lock);
    uint64_t id = p.nextId++;
    p.players[id] = PlayerObject{};
    *outPlayer = reinterpret_cast<MusicPlayer>(static_cast<uintptr_t>(id));
    return noErr;
}

OSStatus DisposeMusicPlayer(MusicPlayer player) {
    MUSIC_CHECK_INJECTED();
    auto& p = players();
    Lock lock(p.lock);
    return p.players.erase(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(player))) ? noErr : kAudio_ParamError;
}

OSStatus MusicPlayerSetSequence(MusicPlayer player, MusicSequence sequence) {
    MUSIC_CHECK_INJECTED();
    if (sequence && !music::sequenceExists(sequence)) return kAudioToolboxErr_NoSequence;
    return withPlayer(player, [&](Players& /*p*/, PlayerObject& object) -> OSStatus {
        if (object.playing) return kAudioToolboxErr_InvalidPlayerState;
        object.sequence = sequence;
        object.time = 0;
        return noErr;
    });
}

OSStatus MusicPlayerGetSequence(MusicPlayer player, MusicSequence* outSequence) {
    MUSIC_CHECK_INJECTED();
    if (!outSequence) return kAudio_ParamError;
    return withPlayer(player, [&](Players& /*p*/, PlayerObject& object) -> OSStatus {
        if (!object.sequence) return kAudioToolboxErr_NoSequence;
        *outSequence = object.sequence;
        return noErr;
    });
}

OSStatus MusicPlayerPreroll(MusicPlayer player) {
    MUSIC_CHECK_INJECTED();
    return withPlayer(player, [&](Players& /*p*/, PlayerObject& object) -> OSStatus {
        return music::sequenceExists(object.sequence) ? noErr : kAudioToolboxErr_NoSequence;
    });
}

OSStatus MusicPlayerStart(MusicPlayer player) {
    MUSIC_CHECK_INJECTED();
    return withPlayer(player, [&](Players& p, PlayerObject& object) -> OSStatus {
        if (!music::sequenceExists(object.sequence)) return kAudioToolboxErr_NoSequence;
        if (object.playing) return noErr;
        object.playing = true;
        object.startSeconds = p.now();
        return noErr;
    });
}

OSStatus MusicPlayerStop(MusicPlayer player) {
    MUSIC_CHECK_INJECTED();
    return withPlayer(player, [&](Players& p, PlayerObject& object) -> OSStatus {
        if (!object.playing) return noErr;
        MusicTimeStamp now;
        OSStatus status = currentTime(p, object, &now);
        object.time = status == noErr ? now : object.time;
        object.playing = false;
        return noErr;
    });
}

OSStatus MusicPlayerIsPlaying(MusicPlayer player, Boolean* outIsPlaying) {
    MUSIC_CHECK_INJECTED();
    if (!outIsPlaying) return kAudio_ParamError;
    return withPlayer(player, [&](Players& /*p*/, PlayerObject& object) -> OSStatus {
        *outIsPlaying = object.playing;
        return noErr;
    });
}

OSStatus MusicPlayerSetTime(MusicPlayer player, MusicTimeStamp time) {
    MUSIC_CHECK_INJECTED();
    if (!std::isfinite(time) || time < 0) return kAudio_ParamError;
    return withPlayer(player, [&](Players& p, PlayerObject& object) -> OSStatus {
        object.time = time;
        object.startSeconds = p.now();
        return noErr;
    });
}

OSStatus MusicPlayerGetTime(MusicPlayer player, MusicTimeStamp* outTime) {
    MUSIC_CHECK_INJECTED();
    if (!outTime) return kAudio_ParamError;
    return withPlayer(player, [&](Players& p, PlayerObject& object) -> OSStatus {
        return currentTime(p, object, outTime);
    });
}

void MusicPlayerSetClock(MusicPlayerClock clock) {
    auto& p = players();
    Lock lock(p.lock);
    p.clock = std::move(clock);
}
