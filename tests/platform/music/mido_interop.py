"""MIDI files through mido, for the interop tests of the music-sequence tests.

  mido_interop.py dump FILE   one line per message: "<track> <absolute tick> <bytes in hex>"
  mido_interop.py make DIR    writes DIR/format0.mid and DIR/format1.mid (running status),
                              and DIR/long-sysex.mid (a 3000-byte system-exclusive message)
"""
import sys

import mido
from mido import Message, MetaMessage, MidiFile, MidiTrack


def dump(path):
    midi = MidiFile(path)
    print("format %d ticks %d tracks %d" % (midi.type, midi.ticks_per_beat, len(midi.tracks)))
    for index, track in enumerate(midi.tracks):
        tick = 0
        for message in track:
            tick += message.time
            print("%d %d %s" % (index, tick, " ".join("%02X" % b for b in message.bytes())))


def track(*messages):
    out = MidiTrack()
    out.extend(messages)
    return out


def make(folder):
    one = MidiFile(type=1, ticks_per_beat=480)
    one.tracks.append(track(
        MetaMessage("set_tempo", tempo=500000, time=0),
        MetaMessage("time_signature", numerator=3, denominator=4, time=0),
        MetaMessage("set_tempo", tempo=400000, time=1920)))
    one.tracks.append(track(
        MetaMessage("track_name", name="Bass", time=0),
        Message("program_change", channel=0, program=33, time=0),
        Message("note_on", channel=0, note=40, velocity=100, time=0),
        Message("note_on", channel=0, note=43, velocity=100, time=0),
        Message("note_on", channel=0, note=40, velocity=0, time=480),
        Message("note_on", channel=0, note=43, velocity=0, time=0),
        Message("control_change", channel=0, control=10, value=64, time=240)))
    one.tracks.append(track(
        Message("note_on", channel=1, note=60, velocity=70, time=0),
        Message("note_off", channel=1, note=60, velocity=20, time=960),
        Message("sysex", data=[0x7D, 1, 2], time=0)))
    one.save(folder + "/format1.mid")

    zero = MidiFile(type=0, ticks_per_beat=96)
    zero.tracks.append(track(
        MetaMessage("set_tempo", tempo=600000, time=0),
        Message("note_on", channel=2, note=50, velocity=60, time=0),
        Message("note_on", channel=2, note=52, velocity=61, time=48),
        Message("note_on", channel=2, note=50, velocity=0, time=48),
        Message("note_on", channel=2, note=52, velocity=0, time=0),
        Message("pitchwheel", channel=2, pitch=0, time=0)))
    zero.save(folder + "/format0.mid")

    long = MidiFile(type=1, ticks_per_beat=480)
    long.tracks.append(track(MetaMessage("set_tempo", tempo=500000, time=0)))
    long.tracks.append(track(
        Message("sysex", data=[0x7D] + [i % 128 for i in range(2999)], time=480),
        Message("control_change", channel=0, control=7, value=100, time=0)))
    long.save(folder + "/long-sysex.mid")


if __name__ == "__main__":
    if sys.argv[1] == "dump":
        dump(sys.argv[2])
    else:
        make(sys.argv[2])
