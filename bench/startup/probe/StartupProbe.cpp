// One start-up as a host pays for it: load one phaser, render one second of stereo, exit.
//
//   bench_startup_probe quolt|peer|gx [most] [IN.wav OUT.wav]
//
// Without files it renders noise it makes itself; with them it is a plain host that reads
// IN.wav (32-bit float, two channels, 48 kHz), renders it and writes OUT.wav. "peer" is
// Calf's Phaser, "gx" GxPhaser; our plug-in is found through AU_COMPONENT_PATH. Built
// twice, so that neither host pays for the other's libraries: with QBP_STARTUP_OURS_ONLY it
// is our plug-in's host, which links the core platform library and not lilv; with
// QBP_STARTUP_PEER_ONLY it is the peers' host, which links lilv and nothing of ours.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "startup/Hosts.h"

namespace {

// Renders `input` (interleaved stereo) block by block, the last block filled with silence.
std::vector<float> renderFrames(PhaserHost& host, const std::vector<float>& input) {
    const std::size_t frames = input.size() / 2;
    std::vector<float> output(input.size());
    std::vector<float> in(2 * kStartupBlockFrames), out(2 * kStartupBlockFrames);
    const float* const inputs[2] = {in.data(), in.data() + kStartupBlockFrames};
    float* const outputs[2] = {out.data(), out.data() + kStartupBlockFrames};
    for (std::size_t start = 0; start < frames; start += kStartupBlockFrames) {
        const std::size_t n = std::min<std::size_t>(kStartupBlockFrames, frames - start);
        std::fill(in.begin(), in.end(), 0.0f);
        for (std::size_t i = 0; i < n; ++i) {
            in[i] = input[2 * (start + i)];
            in[kStartupBlockFrames + i] = input[2 * (start + i) + 1];
        }
        host.renderBlock(inputs, outputs);
        for (std::size_t i = 0; i < n; ++i) {
            output[2 * (start + i)] = out[i];
            output[2 * (start + i) + 1] = out[kStartupBlockFrames + i];
        }
    }
    return output;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s quolt|peer|gx [most] [IN.wav OUT.wav]\n", argv[0]);
        return 2;
    }
    const std::string which = argv[1];
    const bool most = argc > 2 && std::strcmp(argv[2], "most") == 0;
    const int files = 2 + (most ? 1 : 0);
    const bool wave = argc >= files + 2;
    std::string whyNot;
    const Peer peer = which == "gx" ? Peer::gx : Peer::calf;
#if defined(QBP_STARTUP_PEER_ONLY)
    auto host = which != "quolt" ? makePeerHost(most, &whyNot, peer) : nullptr;
    if (which == "quolt") whyNot = "this probe hosts the peers only";
#elif defined(QBP_STARTUP_OURS_ONLY)
    (void)peer;
    auto host = which == "quolt" ? makeQuoltHost(most, &whyNot) : nullptr;
    if (which != "quolt") whyNot = "this probe hosts our plug-in only";
#else
#error "build the probe for one host: QBP_STARTUP_OURS_ONLY or QBP_STARTUP_PEER_ONLY"
#endif
    if (!host) {
        std::fprintf(stderr, "%s\n", whyNot.c_str());
        return 1;
    }
    if (wave) {
        const auto input = readStereoWave(argv[files]);
        if (input.empty() || !writeStereoWave(argv[files + 1], renderFrames(*host, input))) {
            std::fprintf(stderr, "cannot read %s or write %s\n", argv[files], argv[files + 1]);
            return 1;
        }
    } else {
        for (unsigned done = 0; done < unsigned(kStartupSampleRate); done += kStartupBlockFrames) host->renderBlock();
    }
    // The peak of this program alone: VmHWM starts afresh when the program is loaded.
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    while (status && std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0) dprintf(kStartupReportDescriptor, "%s", line + 6);
    if (status) std::fclose(status);
    return 0;
}
