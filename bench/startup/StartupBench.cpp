// What a host pays to start our plug-in beside the peer (Calf's Phaser LV2 through lilv):
// each iteration of StartAndRenderOneSecond runs our probe and the peer's, each in a
// fresh process that loads its phaser and renders one second of stereo noise; the cost
// is the process's CPU time (user and system) and its peak resident size, with both
// probes pinned to one core and unpinned (free to run on every core, as hosts run). Render
// benchmarks time the render alone, at the defaults and at the most stages.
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
void StartAndRenderOneSecond(benchmark::State& state, bool pinned) {
    setenv("AU_COMPONENT_PATH", QBP_PLUGINS_FOLDER, 1);
    std::string whyNot;
    if (!makePeerHost(false, &whyNot)) {
        state.SkipWithError(("peer skipped: " + whyNot).c_str());
        return;
    }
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
        if (peerFirst) peer = runProbe({QBP_STARTUP_PEER_PROBE, "peer"});
        ours = runProbe({QBP_STARTUP_PROBE, "quolt"});
        if (!peerFirst) peer = runProbe({QBP_STARTUP_PEER_PROBE, "peer"});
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

BENCHMARK_CAPTURE(StartAndRenderOneSecond, pinned, true)
    ->UseManualTime()
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StartAndRenderOneSecond, unpinned, false)
    ->UseManualTime()
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Render, quolt_defaults, false, false);
BENCHMARK_CAPTURE(Render, peer_defaults, true, false);
BENCHMARK_CAPTURE(Render, quolt_most_stages, false, true);
BENCHMARK_CAPTURE(Render, peer_most_stages, true, true);

}  // namespace
