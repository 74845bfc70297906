#!/usr/bin/env python3
"""Times mido reading and writing a Standard MIDI File of 10 000 file events, the shape
bench_music uses (4 000 notes as note-on/note-off pairs and 2 000 control changes over
four tracks, 480 ticks per quarter note), and prints file events per second.

  bench/music/mido_bench.py [build/test/bench_music/bench_music]

Given the path of bench_music, it runs that too and prints both side by side.
"""
import io
import json
import subprocess
import sys
import time

try:
    import mido
except ImportError:
    sys.exit("mido is not installed for this python3 (try /usr/bin/python3)")

EVENTS = 10000


def make_file():
    midi = mido.MidiFile(type=1, ticks_per_beat=480)
    conductor = mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=500000, time=0)])
    midi.tracks.append(conductor)
    timed = [[] for _ in range(4)]
    for i in range(4000):
        channel, key, velocity, tick = i % 4, 36 + i % 48, 64 + i % 63, (i // 4) * 240
        timed[channel].append((tick + 240, 0, mido.Message("note_off", channel=channel, note=key)))
        timed[channel].append((tick, 1, mido.Message("note_on", channel=channel, note=key, velocity=velocity)))
    for i in range(2000):
        channel, tick = i % 4, (i // 4) * 480 + 120
        timed[channel].append((tick, 1, mido.Message("control_change", channel=channel, control=7, value=i % 128)))
    for events in timed:
        track = mido.MidiTrack()
        now = 0
        for tick, _, message in sorted(events, key=lambda e: (e[0], e[1])):
            track.append(message.copy(time=tick - now))
            now = tick
        midi.tracks.append(track)
    return midi


def rate(action, seconds=2.0):
    runs, start = 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        action()
        runs += 1
    return EVENTS * runs / (time.perf_counter() - start)


def main():
    midi = make_file()
    buffer = io.BytesIO()
    midi.save(file=buffer)
    data = buffer.getvalue()
    results = {
        "write": rate(lambda: midi.save(file=io.BytesIO())),
        "read": rate(lambda: mido.MidiFile(file=io.BytesIO(data))),
    }
    ours = {}
    if len(sys.argv) > 1:
        out = subprocess.run([sys.argv[1], "--benchmark_format=json"], check=True, capture_output=True, text=True)
        for bench in json.loads(out.stdout)["benchmarks"]:
            kind = "write" if "Write" in bench["name"] else "read"
            ours[kind] = bench["events"]
    print("%-6s %16s %16s" % ("", "mido events/s", "ours events/s"))
    for kind in ("read", "write"):
        print("%-6s %16.0f %16s" % (kind, results[kind], "%.0f" % ours[kind] if kind in ours else "-"))


if __name__ == "__main__":
    main()
