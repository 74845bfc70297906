#!/usr/bin/env bash
# The phaser beside Calf's Phaser in one run: builds the Release benchmarks, then runs
# ROUNDS interleaved rounds of the render, instance, start-up and heap benchmarks, every
# process pinned to one core (but the unpinned start-up's probes, which may use every
# core), and prints each figure's minimum and median over the rounds
# with the ratios the comparison is about. Needs calf-plugins and liblilv-dev for the
# peer's rows.
#
#   bench/compare-with-peer.sh [ROUNDS (7)] [CORE (2)]
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-7}
CORE=${2:-2}
BUILD=${BUILD_DIR:-build/release}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQBP_TESTS=OFF -DQBP_BENCH=ON >/dev/null
cmake --build "$BUILD" --target bench_unit bench_startup bench_memory >/dev/null
export AU_COMPONENT_PATH=$PWD/$BUILD/PlugIns
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

run() { # name program filter
  taskset -c "$CORE" "$BUILD/$2" --benchmark_filter="$3" --benchmark_format=json >"$OUT/$1.$r.json" 2>/dev/null
}
for r in $(seq 1 "$ROUNDS"); do
  run floor bench_unit/bench_unit 'BM_FusedFloor/512$'
  run unit bench_unit/bench_unit 'BM_UnitRender/512$'
  run instances bench_unit/bench_unit 'BM_UnitInstances/'
  run render bench_startup/bench_startup '^Render/'
  run startup bench_startup/bench_startup 'StartAndRender'
  run heap bench_memory/bench_memory 'HeapPerInstance'
  echo "round $r of $ROUNDS done" >&2
done

python3 - "$OUT" "$ROUNDS" <<'EOF'
import json, statistics, sys
out, rounds = sys.argv[1], int(sys.argv[2])

def rows(name, r):
    with open(f"{out}/{name}.{r}.json") as f:
        return {b["name"]: b for b in json.load(f)["benchmarks"]}

def cpu(b):  # CPU time per iteration in µs
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
    return b["cpu_time"] * scale

series = {}
def add(key, value):
    series.setdefault(key, []).append(value)

for r in range(1, rounds + 1):
    floor = cpu(rows("floor", r)["BM_FusedFloor/512"])
    unit = cpu(rows("unit", r)["BM_UnitRender/512"])
    inst = rows("instances", r)
    one = cpu(inst["BM_UnitInstances/1"])
    ren = rows("render", r)
    start = rows("startup", r)
    heap = rows("heap", r)
    add("floor µs", floor)
    add("unit µs", unit)
    add("unit / floor", unit / floor)
    for n in (32, 128):
        add(f"{n} units / one, per buffer", cpu(inst[f"BM_UnitInstances/{n}"]) / n / one)
    for setting in ("defaults", "most_stages"):
        if f"Render/peer_{setting}" in ren:
            ours, peer = cpu(ren[f"Render/quolt_{setting}"]), cpu(ren[f"Render/peer_{setting}"])
            add(f"ours µs, {setting}", ours)
            add(f"peer µs, {setting}", peer)
            add(f"ours / peer, {setting}", ours / peer)
    for name, s in start.items():
        mode = name.split("/")[1] if "/" in name else name  # pinned, wav_unpinned, gx_pinned, ...
        for key in ("ourCpuMs", "peerCpuMs", "cpuRatio", "ourRssMB", "peerRssMB", "rssRatio"):
            if key in s:
                add(f"start-up {mode} {key}", s[key])
    for side in ("quolt", "peer"):
        b = heap.get(f"HeapPerInstance_{side}/iterations:1")
        if b and "KBPerInstance" in b:
            add(f"heap KB per instance, {side}", b["KBPerInstance"])

width = max(map(len, series))
print(f"{'':{width}}  {'min':>9}  {'median':>9}   ({rounds} rounds)")
for key, values in series.items():
    print(f"{key:{width}}  {min(values):9.3f}  {statistics.median(values):9.3f}")
EOF
