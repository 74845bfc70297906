// Shared main of every test program: each test runs with its data and config folders
// pointed at a fresh temporary folder, so nothing touches the user's files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "avfaudio/AVAudioOutputChoice.h"
#include "support/TempFolder.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    TempFolder home;
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    // Engines render offline unless QBP_AUDIO_OUTPUT or a test picks another output.
    if (!std::getenv("QBP_AUDIO_OUTPUT")) AVAudioOutputChoose(AVAudioOutputChoice::offline());
    return RUN_ALL_TESTS();
}

// fontconfig, Pango and GLib keep their caches for the life of the process; those are no
// leaks of ours. D-Bus and WebKit's JavaScript engine (loaded by the window tests only) keep
// theirs too. Mini-XML keeps one state block per thread until the thread ends, and the SRT
// library that FFmpeg loads keeps one in the main thread's storage.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz\nleak:libglib\nleak:libgobject\n"
           "leak:libdbus-1.so\nleak:libjavascriptcoregtk\nleak:_mxml_global\nleak:libsrt-gnutls\n";
}
