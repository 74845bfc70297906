// What a host pays to start our plug-in beside a peer (Calf's Phaser LV2, or GxPhaser, through
// lilv): each iteration of StartAndRenderOneSecond runs our probe and the peer's, each in a
// fresh process that loads its phaser and renders one second of stereo noise, or (`wav_`) is
// a plain host that reads that second from a WAV file and writes what it rendered to
// another; the cost is the process's CPU time (user and system) and its peak resident
// size, with both probes pinned to one core and unpinned (free to run on every core, as
// hosts run). Render benchmarks time the render alone, at the defaults and at the most
// stages.
// "xRealtime" is the seconds of audio rendered per second of CPU time.
// The peer's benchmarks are skipped with the reason where lilv or calf-plugins is missing.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/Print.h"
#include "startup/Hosts.h"

extern char** environ;

namespace {

struct ProcessCost {
    bool ok = false;
    double cpuSeconds = 0;
    double maxResidentMB = 0;
};

// The probe reports its own peak resident size (VmHWM) through descriptor 3: the
// rusage peak of a spawned child also counts the spawning process's memory, which the
// child shares until it runs its program.
ProcessCost runProbe(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, report[1], kStartupReportDescriptor);
    pid_t pid = 0;
    ProcessCost cost;
    const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    close(report[1]);
    if (spawned) {
        std::string text;
        char buffer[64];
        for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !text.empty()) {
            cost.ok = true;
            cost.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
            cost.maxResidentMB = std::strtod(text.c_str(), nullptr) / 1024.0;
        }
    }
    close(report[0]);
    posix_spawn_file_actions_destroy(&actions);
    return cost;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// Each iteration is one pair: our probe and the peer's, one after the other, the order
// alternating from pair to pair so that both meet the same load. The time is ours; the
// counters are medians over the pairs (the ratios are the medians of each pair's ratio).
// Pinned, the probes run on the core this runs on, so both pay the same cache and
// scheduling; unpinned, they may run on every core, even where this itself is pinned.
// The probes inherit the mask.
// The second both plain hosts read, written once per process.
const std::string& noiseWaveFile() {
    static const std::string path = [] {
        char folder[] = "/tmp/qbp_startup_XXXXXX";
        const std::string made = mkdtemp(folder) ? std::string(folder) + "/noise.wav" : std::string();
        const auto& noise = startupNoise();
        std::vector<float> frames(2 * std::size_t(kStartupSampleRate));
        for (std::size_t i = 0; i < frames.size() / 2; ++i) {
            frames[2 * i] = noise[i];
            frames[2 * i + 1] = noise[(i + 4801) % (frames.size() / 2)];
        }
        return !made.empty() && writeStereoWave(made, frames) ? made : std::string();
    }();
    return path;
}

void StartAndRenderOneSecond(benchmark::State& state, bool pinned, bool wave, Peer which) {
    setenv("AU_COMPONENT_PATH", QBP_PLUGINS_FOLDER, 1);
    std::string whyNot;
    if (!makePeerHost(false, &whyNot, which)) {
        state.SkipWithError(("peer skipped: " + whyNot).c_str());
        return;
    }
    std::vector<std::string> files;
    if (wave) {
        if (noiseWaveFile().empty()) {
            state.SkipWithError("cannot write the input file");
            return;
        }
        files = {noiseWaveFile(), noiseWaveFile() + ".out.wav"};
    }
    const auto probe = [&files](const char* program, const char* host) {
        std::vector<std::string> arguments{program, host};
        arguments.insert(arguments.end(), files.begin(), files.end());
        return runProbe(arguments);
    };
    const char* peerName = which == Peer::gx ? "gx" : "peer";
    cpu_set_t previous, probes;
    sched_getaffinity(0, sizeof previous, &previous);
    CPU_ZERO(&probes);
    if (pinned) CPU_SET(std::max(sched_getcpu(), 0), &probes);
    else
        for (long cpu = 0, count = sysconf(_SC_NPROCESSORS_CONF); cpu < count && cpu < CPU_SETSIZE; ++cpu)
            CPU_SET(int(cpu), &probes);
    sched_setaffinity(0, sizeof probes, &probes);
    std::vector<double> ourCpu, peerCpu, ourRss, peerRss, cpuRatio, rssRatio;
    bool peerFirst = false;
    for (auto _ : state) {
        ProcessCost ours, peer;
        if (peerFirst) peer = probe(QBP_STARTUP_PEER_PROBE, peerName);
        ours = probe(QBP_STARTUP_PROBE, "quolt");
        if (!peerFirst) peer = probe(QBP_STARTUP_PEER_PROBE, peerName);
        peerFirst = !peerFirst;
        if (!ours.ok || !peer.ok) {
            sched_setaffinity(0, sizeof previous, &previous);
            state.SkipWithError("a probe process failed");
            return;
        }
        state.SetIterationTime(ours.cpuSeconds);
        ourCpu.push_back(ours.cpuSeconds * 1e3);
        peerCpu.push_back(peer.cpuSeconds * 1e3);
        ourRss.push_back(ours.maxResidentMB);
        peerRss.push_back(peer.maxResidentMB);
        cpuRatio.push_back(ours.cpuSeconds / std::max(peer.cpuSeconds, 1e-6));
        rssRatio.push_back(ours.maxResidentMB / std::max(peer.maxResidentMB, 1e-6));
    }
    sched_setaffinity(0, sizeof previous, &previous);
    state.counters["ourCpuMs"] = median(ourCpu);
    state.counters["peerCpuMs"] = median(peerCpu);
    state.counters["cpuRatio"] = median(cpuRatio);
    state.counters["ourRssMB"] = median(ourRss);
    state.counters["peerRssMB"] = median(peerRss);
    state.counters["rssRatio"] = median(rssRatio);
}

void Render(benchmark::State& state, bool peer, bool most) {
    setenv("AU_COMPONENT_PATH", QBP_PLUGINS_FOLDER, 1);
    std::string whyNot;
    std::unique_ptr<PhaserHost> host;
    {
        StdoutCapture quiet;
        host = peer ? makePeerHost(most, &whyNot) : makeQuoltHost(most, &whyNot);
    }
    if (!host) {
        state.SkipWithError((std::string(peer ? "peer skipped: " : "") + whyNot).c_str());
        return;
    }
    for (auto _ : state) host->renderBlock();
    const double seconds = double(kStartupBlockFrames) * double(state.iterations()) / kStartupSampleRate;
    state.counters["xRealtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

#define QBP_START_AND_RENDER(name, ...)                           \
    BENCHMARK_CAPTURE(StartAndRenderOneSecond, name, __VA_ARGS__) \
        ->UseManualTime()                                         \
        ->Iterations(21)                                          \
        ->Unit(benchmark::kMillisecond)
QBP_START_AND_RENDER(pinned, true, false, Peer::calf);
QBP_START_AND_RENDER(unpinned, false, false, Peer::calf);
QBP_START_AND_RENDER(wav_pinned, true, true, Peer::calf);
QBP_START_AND_RENDER(wav_unpinned, false, true, Peer::calf);
QBP_START_AND_RENDER(gx_pinned, true, false, Peer::gx);
QBP_START_AND_RENDER(gx_unpinned, false, false, Peer::gx);
QBP_START_AND_RENDER(gx_wav_pinned, true, true, Peer::gx);
QBP_START_AND_RENDER(gx_wav_unpinned, false, true, Peer::gx);
BENCHMARK_CAPTURE(Render, quolt_defaults, false, false);
BENCHMARK_CAPTURE(Render, peer_defaults, true, false);
BENCHMARK_CAPTURE(Render, quolt_most_stages, false, true);
BENCHMARK_CAPTURE(Render, peer_most_stages, true, true);

}  // namespace
