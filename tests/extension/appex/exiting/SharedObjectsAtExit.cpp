// A host whose second thread keeps using one of the platform's shared objects while the
// main thread calls exit(0) as soon as it has used it once: the statics end meanwhile.
// The argument names the object:
//   process-info    ProcessInfo::processInfo(), as a unit's preset folder asks for it
//   user-defaults   NSUserDefaults::standardUserDefaults()
//   url-session     URLSession::shared()
//   audio-session   AVAudioSession::sharedInstance(), its category set
//   engines         engines whose last reference goes on their notification thread
//   synthesizers    music players made and prerolled (their synthesizer made through the
//                   driver maker, which holds a counter of its own), each disposed as
//                   the next use begins
// The process exits 0; status 2 when the object could not be used once.
//
//   exit_as_shared_objects_are_used <object>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "avfaudio/AVAudioEngine.h"
#include "avfaudio/AVAudioOutputDriver.h"
#include "avfaudio/AVAudioSession.h"
#include "foundation/NSUserDefaults.h"
#include "foundation/ProcessInfo.h"
#include "foundation/URLSession.h"
#include "music/MusicPlayer.h"
#include "music/MusicSequence.h"
#include "music/MusicSynthesizer.h"
#include "support/ExitingHost.h"

namespace {

std::atomic<bool> usedOnce{false};

// One use of the object; false when it could not be used.
bool useProcessInfo() { return !ProcessInfo::processInfo()->processName().empty(); }

bool useUserDefaults() { return NSUserDefaults::standardUserDefaults() != nullptr; }

bool useURLSession() { return URLSession::shared() != nullptr; }

bool useAudioSession() {
    const bool playback = AVAudioSession::sharedInstance().category() != AVAudioSessionCategoryPlayback;
    return AVAudioSession::sharedInstance().setCategory(
        playback ? AVAudioSessionCategoryPlayback : AVAudioSessionCategorySoloAmbient, AVAudioSessionModeDefault, 0,
        nullptr);
}

// The work holds the engine: it goes when the notification thread has run it.
bool useEngine() {
    auto engine = AVAudioEngine::make();
    return engine->performOnNotificationThread([engine] {});
}

// Set up before the thread starts.
MusicSequence sequence = nullptr;
const std::atomic<int>* driversMade = nullptr;

void setUpPlayers() {
    auto made = std::make_shared<std::atomic<int>>(0);
    driversMade = made.get();
    MusicSynthesizerSetDriverMaker([made] {
        ++*made;
        return AVAudioOfflineDriver::make();
    });
    NewMusicSequence(&sequence);
}

// Drops the player made by the use before, whose synthesizer lives until then, and makes
// another: so a synthesizer ends just as the exit begins.
bool useSynthesizer() {
    static MusicPlayer held = nullptr;
    if (held) DisposeMusicPlayer(held);
    held = nullptr;
    const int before = driversMade->load();
    if (NewMusicPlayer(&held) != noErr) return false;
    return MusicPlayerSetSequence(held, sequence) == noErr && MusicPlayerPreroll(held) == noErr &&
           driversMade->load() > before;
}

const struct {
    const char* name;
    bool (*use)();
} kObjects[] = {
    {"process-info", useProcessInfo}, {"user-defaults", useUserDefaults},
    {"url-session", useURLSession},   {"audio-session", useAudioSession},
    {"engines", useEngine},           {"synthesizers", useSynthesizer},
};

}  // namespace

int main(int argc, char** argv) {
    ExitGuardSetWaitBound(kExitingHostBound);
    bool (*use)() = nullptr;
    for (const auto& object : kObjects)
        if (argc == 2 && std::strcmp(argv[1], object.name) == 0) use = object.use;
    if (!use) {
        std::fprintf(stderr, "usage: %s process-info|user-defaults|url-session|audio-session|engines|synthesizers\n",
                     argv[0]);
        return 64;
    }
    if (use == useSynthesizer) setUpPlayers();
    std::thread([use] {
        for (;;) {
            if (!use() && !usedOnce.load()) {
                std::fflush(stdout);
                std::_Exit(2);
            }
            usedOnce.store(true);
            usedOnce.notify_all();
        }
    }).detach();
    usedOnce.wait(false);
    std::exit(0);
}
