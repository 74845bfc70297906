// One start-up as a host pays for it: load one phaser, render one second of stereo
// noise, exit. `bench_startup_probe quolt|peer [most]`; the plug-in is found through
// AU_COMPONENT_PATH. Built twice: with QBP_STARTUP_PEER_ONLY it is the peer's host,
// which links lilv and nothing of ours.
#include <cstdio>
#include <cstring>
#include <string>

#include "startup/Hosts.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s quolt|peer [most]\n", argv[0]);
        return 2;
    }
    const bool peer = std::strcmp(argv[1], "peer") == 0;
    const bool most = argc > 2 && std::strcmp(argv[2], "most") == 0;
    std::string whyNot;
#ifdef QBP_STARTUP_PEER_ONLY
    auto host = peer ? makePeerHost(most, &whyNot) : nullptr;
    if (!peer) whyNot = "this probe hosts the peer only";
#else
    auto host = peer ? makePeerHost(most, &whyNot) : makeQuoltHost(most, &whyNot);
#endif
    if (!host) {
        std::fprintf(stderr, "%s\n", whyNot.c_str());
        return 1;
    }
    for (unsigned done = 0; done < unsigned(kStartupSampleRate); done += kStartupBlockFrames) host->renderBlock();
    // The peak of this program alone: VmHWM starts afresh when the program is loaded.
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    while (status && std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0) dprintf(kStartupReportDescriptor, "%s", line + 6);
    if (status) std::fclose(status);
    return 0;
}
