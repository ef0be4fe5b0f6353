#!/usr/bin/python3
"""Measures Orvane's replay rules against two reference players run as black
boxes (openmpt123 and xmp) on small generated songs, for each tag.

usage: compare_replay_rules.py --cli ORVANE_CLI [--case NAME ...] [--tags M.K. 6CHN 8CHN ...]
                               [--keep DIR] [--ticks]

Every case (one replay rule) is a few rows of channel 0 (sometimes with cells
in other channels or a second pattern) in a song with that tag; the other
channels are empty. Each player renders the song at 44100 Hz with linear
interpolation (openmpt123 without volume ramping); every tick (882 frames at
125 BPM) is measured: the pitch in its middle (cents from the tick 3 of row 0,
a plain note, by the zero crossings of the sine samples the songs play) and
the level of its last part (dB from the same tick; openmpt123 slides a volume
change over the tick). Per case and tag the script prints the largest
difference between Orvane and openmpt123, between xmp and openmpt123 and
between Orvane and xmp over the ticks, and how many ticks have a tone in one
and none in the other; with --ticks every tick's figures. An "onset" case
prints the frame where each render starts to sound instead.
A rule where the references agree with each other but not with Orvane shows
as a large first figure beside a small second one.
Tags: %s. openmpt123 and xmp read an FLT8 song as Startrekker's pairs of
4-channel patterns, which these songs are not written as. An M.K. song is
written with ProTracker's restart byte (127): xmp takes another for a
Noisetracker song. Exit status 77 when openmpt123 or xmp is missing.
"""
import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 44100
TICK = 882  # frames per tick at 125 BPM

# Orvane's note numbers: 25 = C-2 (period 856), 37 = C-3 (428), 60 = B-4 (113).
FT0 = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
       428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
       214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113]
NAMES = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]


def period(name):
    """Period of a note of the three classic octaves, "C-3" = 428."""
    octave = int(name[2])
    return FT0[(octave - 2) * 12 + NAMES.index(name[:2])]


def cell(note=None, ins=0, eff=0, par=0):
    p = period(note) if note else 0
    return bytes([(ins & 0xF0) | (p >> 8), p & 0xFF, ((ins & 0x0F) << 4) | eff, par])


def sine(frames, cycle, amp):
    return [int(round(amp * math.sin(2 * math.pi * i / cycle))) for i in range(frames)]


# Instruments: (data, volume, loop start, loop length) in frames.
def blocks():
    """32 blocks of 256 frames, a 16-frame sine whose size grows block by block: the level tells the place."""
    out = []
    for b in range(32):
        out += sine(256, 16, 3 + 3.9 * b)
    return out


INSTRUMENTS = {
    1: (sine(64, 16, 100), 64, 0, 64),           # looped sine, 16 frames a cycle
    2: (sine(64, 8, 100), 64, 0, 64),            # looped sine an octave higher
    3: (sine(600, 16, 100), 64, 0, 0),           # one-shot, ends within a row at C-3
    4: (blocks(), 64, 0, 0),                     # one-shot blocks, 8192 frames
    5: (sine(512, 16, 100)[:256] + sine(256, 8, 100), 64, 256, 256),  # one pitch, then a loop an octave higher
    6: (sine(64, 16, 100), 16, 0, 64),           # looped sine at volume 16
    7: (sine(8192, 8, 100), 64, 0, 0),           # long one-shot an octave higher
}


def write_mod(path, tag, channels, patterns, orders):
    """patterns: {pattern: {(row, channel): cell bytes}}."""
    out = bytearray(b"replay rule".ljust(20, b"\0"))
    datas = []
    for i in range(1, 32):
        if i in INSTRUMENTS:
            data, vol, ls, ll = INSTRUMENTS[i]
            datas.append(data)
            out += b"s%d" % i + b"\0" * (22 - len(b"s%d" % i))
            out += struct.pack(">HBBHH", len(data) // 2, 0, vol, ls // 2, max(ll // 2, 1))
        else:
            datas.append([])
            out += b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    out += bytes([len(orders), 127]) + bytes(orders).ljust(128, b"\0") + tag.encode()
    for p in range(max(orders) + 1):
        for r in range(64):
            for c in range(channels):
                out += patterns.get(p, {}).get((r, c), bytes(4))
    for d in datas:
        out += bytes((v & 0xFF) for v in d)
    with open(path, "wb") as f:
        f.write(out)


def read_mono(path):
    with wave.open(path, "rb") as w:
        ch = w.getnchannels()
        raw = w.readframes(w.getnframes())
    return np.frombuffer(raw, dtype="<i2").astype(np.float64).reshape(-1, ch).mean(axis=1)


def measure(x, tick):
    """(frequency in Hz, RMS) in the middle of a tick; nan for a frequency it cannot read."""
    seg = x[tick * TICK + 150: tick * TICK + TICK - 120]
    if len(seg) < 100:
        return float("nan"), 0.0
    tail = x[tick * TICK + TICK - 340: tick * TICK + TICK - 40]
    rms = float(np.sqrt(np.mean(tail * tail)))
    s = seg - seg.mean()
    up = np.where((s[:-1] < 0) & (s[1:] >= 0))[0]
    if len(up) < 3 or rms < 20:
        return float("nan"), rms
    t = up + (-s[up]) / (s[up + 1] - s[up])
    return (len(t) - 1) / (t[-1] - t[0]) * RATE, rms


def starts(x):
    """The frames where a sound starts after at least 1000 silent frames."""
    out = []
    silent = 1000
    for i, loud in enumerate(np.abs(x) > 50):
        if not loud:
            silent += 1
            continue
        if silent >= 1000:
            out.append(i)
        silent = 0
    return out


def render(player, cli, mod, seconds):
    wav = mod + "." + player + ".wav"
    if player == "orvane":
        subprocess.run([cli, "render", mod, wav, "--seconds", str(seconds)], check=True, capture_output=True)
    elif player == "openmpt123":
        subprocess.run(["openmpt123", "--render", "--samplerate", "44100", "--no-float", "--filter", "2",
                        "--dither", "0", "--ramping", "0", "--end-time", str(seconds), "--force", "-q", mod],
                       check=True, capture_output=True)
        os.replace(mod + ".wav", wav)
    else:
        subprocess.run(["xmp", "--norc", "--nocmd", "-q", "-f", "44100", "-i", "linear", "-t", str(seconds),
                        "-d", "wav", "-o", wav, mod], check=True, capture_output=True)
    return read_mono(wav)


# A case: channel 0's rows (and other channels' cells), the ticks measured and
# the tick that is the reference of pitch and level (a plain note).
# "what": "pitch", "level" or "both".
CASES = {}


def case(name, rows, what, ref=0, played_rows=None, other=None, orders=(0,), extra=None, note=""):
    CASES[name] = dict(rows=rows, what=what, ref=ref, played_rows=played_rows or len(rows), other=other or {},
                       orders=list(orders), extra=extra or {}, note=note)


c = cell
case("vibrato-row-without-vibrato",
     [c("C-3", 1), c(None, 0, 4, 0x48), c(), c(None, 0, 4, 0x00), c(None, 0, 4, 0x00), c(), c(None, 0, 6, 0x00),
      c()], "pitch",
     note="4xy and 6xy, rows without them between: tick 0 of a vibrato row at the note's own period "
          "(ProTracker) or at the vibrato's offset")
case("vibrato-tick-zero",
     [c("C-3", 1), c(None, 0, 4, 0x3C), c(None, 0, 4, 0x00), c(None, 0, 4, 0x00), c(None, 0, 4, 0x00)], "pitch",
     note="4xy on consecutive rows: tick 0 of each row")
case("tremolo-row-without-tremolo",
     [c("C-3", 1, 0xC, 0x20), c(None, 0, 7, 0x48), c(), c(None, 0, 7, 0x00), c(None, 0, 7, 0x00), c()], "level",
     note="7xy, then a row without it")
case("arpeggio-past-the-table",
     [c("B-4", 1), c(None, 0, 0, 0x01), c(None, 0, 0, 0x10), c("A-4", 1), c(None, 0, 0, 0x03),
      c(None, 0, 0, 0x35), c("G-4", 1, 0, 0xC7)], "pitch",
     note="arpeggio steps beyond B-4")
case("porta-down-limit",
     [c("D-2", 1), c(None, 0, 2, 0x30), c(None, 0, 2, 0x30), c(None, 0, 2, 0x30)], "pitch",
     note="2xx below C-2 (period 856)")
case("porta-up-limit",
     [c("A-4", 1), c(None, 0, 1, 0x08), c(None, 0, 1, 0x08), c(None, 0, 1, 0x08)], "pitch",
     note="1xx above B-4 (period 113)")
case("porta-zero-memory",
     [c("C-3", 1), c(None, 0, 1, 0x10), c(None, 0, 1, 0x00), c(None, 0, 2, 0x08), c(None, 0, 2, 0x00), c()],
     "pitch", note="100 and 200 after 1xx and 2xx")
case("volume-slide-zero-memory",
     [c("C-3", 1, 0xC, 0x20), c(None, 0, 0xA, 0x04), c(None, 0, 0xA, 0x00), c(None, 0, 0xA, 0x41)], "level",
     note="A00 after A04; A41 with both nibbles")
case("tone-porta-target-cleared",
     [c("C-3", 1), c("C-4", 1, 3, 0xFF), c(None, 0, 2, 0x10), c(None, 0, 3, 0xFF), c("C-3", 0, 3, 0x20), c()],
     "pitch", note="3xx after its target was reached and left")
case("instrument-alone-while-sounding",
     [c("C-3", 1), c(None, 2), c(), c(None, 1), c()], "pitch",
     note="an instrument number without a note while a looped sample plays: swapped at the end of its loop pass?")
case("instrument-with-tone-porta",
     [c("C-3", 1), c("C-4", 2, 3, 0x08), c()], "both",
     note="a note with 3xx and another instrument's number: does the sounding sample change")
case("instrument-alone-after-end",
     [c("C-3", 3), c(), c(None, 1), c()], "both",
     note="a one-shot has ended, then a looped instrument's number alone")
case("offset-past-end",
     [c("C-3", 5, 9, 0x10), c(), c("C-3", 4, 9, 0x40), c()], "both",
     note="9xx beyond the sample: the loop (instrument 5), nothing (one-shot 4)")
case("offset-moves-stored-start",
     [c("C-3", 4, 9, 0x08), c("C-3"), c("C-3", 4), c("C-3")], "level",
     note="9xx, then a note without instrument number: where does it start")
case("retrigger-without-note",
     [c("C-3", 4), c(None, 0, 0xE, 0x93), c(None, 0, 0xE, 0x90)], "level",
     note="E93 without a note: restarts on ticks 0 and 3, or 3 only")
case("note-delay-past-speed",
     [c("C-3", 1), c("C-4", 0, 0xE, 0xD6), c(), c()], "both",
     note="EDx beyond the row's ticks, then a row without a note")
case("note-delay-without-note",
     [c("C-3", 4), c(None, 0, 0xE, 0xD3), c()], "level",
     note="ED3 without a note: nothing, or the note again on tick 3")
case("note-delay-instrument",
     [c("C-3", 1), c("C-3", 6, 0xE, 0xD3), c()], "level",
     note="note, instrument (volume 16) and ED3: the volume on tick 0 or tick 3")
case("pattern-delay-fine-commands",
     [c("C-3", 1, 0xC, 0x10), c(None, 0, 0xE, 0xA4), c()], "level", other={(1, 1): c(None, 0, 0xE, 0xE2)},
     note="EA4 on a row EE2 holds: once or on each of the three passes")
case("pattern-delay-fine-slide",
     [c("C-3", 1), c(None, 0, 0xE, 0x14), c()], "pitch", other={(1, 1): c(None, 0, 0xE, 0xE2)},
     note="E14 on a row EE2 holds")
case("pattern-delay-retrigger",
     [c("C-3", 4), c(None, 0, 0xE, 0x93), c()], "level", other={(1, 1): c(None, 0, 0xE, 0xE1)},
     note="E93 without note on a row EE1 holds")
case("pattern-delay-note-delay",
     [c("C-3", 4), c("C-3", 4, 0xE, 0xD2), c()], "level", other={(1, 1): c(None, 0, 0xE, 0xE1)},
     note="ED2 with a note on a row EE1 holds: the note again in the repetition")
case("pattern-delay-break",
     [c("C-3", 1, 0xD, 0x00), c()], "pitch", other={(0, 1): c(None, 0, 0xE, 0xE1)}, orders=(0, 1),
     extra={1: {(0, 0): c("C-4", 1), (1, 0): c("G-3", 1), (2, 0): c()}},
     note="D00 on a row EE1 holds: the next pattern's row 0 (C-4) or row 1 (G-3)")
case("break-left-of-jump",
     [c("C-3", 1, 0xD, 0x02), c()], "pitch", other={(0, 1): c(None, 0, 0xB, 0x01)}, orders=(0, 1),
     extra={1: {(0, 0): c("C-4", 1), (1, 0): c(), (2, 0): c("G-3", 1), (3, 0): c()}},
     note="D02 in channel 0, B01 in channel 1: order 1 row 0 (C-4) or row 2 (G-3)")
case("note-cut-zero",
     [c("C-3", 1), c(), c("C-3", 1, 0xE, 0xC0), c()], "level",
     note="EC0 with a note")
case("tempo-change-tick",
     [c(None, 0, 0xF, 0x21), c("C-3", 3), c(), c("C-3", 3), c()], "onset",
     note="F21 (33 BPM, 3340.9 frames a tick) on the first row: the note of row 1 starts at frame 17586 when "
          "the first tick keeps 125 BPM, at 20045 (20040 in whole-frame ticks) when it has the new tempo; the "
          "note of row 3 comes 40091 frames later, 40080 in whole-frame ticks")
case("finetune-without-note",
     [c("C-3", 1), c(None, 0, 0xE, 0x57), c("C-3"), c()], "pitch",
     note="E57 without a note, then a note")
case("pattern-loop-across-patterns",
     [c("C-3", 1), c("D-3", 1, 0xE, 0x60), c("E-3", 1, 0xE, 0x61), c("F-3", 1)], "pitch", orders=(0, 1),
     other={(3, 1): c(None, 0, 0xD, 0x00)}, played_rows=12,
     extra={1: {(0, 0): c("G-3", 1), (1, 0): c("A-3", 1), (2, 0): c("B-3", 1, 0xE, 0x61), (3, 0): c("C-4", 1)}},
     note="E61 in a pattern without its own E60: back to the row of the last E60")

case("porta-down-far",
     [c("C-2", 2), c(None, 0, 2, 0x70), c(None, 0, 2, 0x70), c(None, 0, 2, 0x70), c(None, 0, 2, 0x70), c()],
     "pitch", note="270 far below C-2, on the higher sample: where does the slide stop")
case("fine-slide-limits",
     [c("C-2", 1), c(None, 0, 0xE, 0x2F), c(None, 0, 0xE, 0x2F), c("B-4", 1), c(None, 0, 0xE, 0x1F),
      c(None, 0, 0xE, 0x1F)], "pitch", note="E2F below C-2, E1F above B-4")
case("instrument-alone-volume",
     [c("C-3", 1), c(None, 6), c(), c("C-3")], "both",
     note="an instrument number (volume 16, the same loop) alone while a sample plays: volume at once")
case("note-delay-past-speed-instrument",
     [c("C-3", 1), c("C-4", 6, 0xE, 0xD6), c(), c()], "both",
     note="EDx beyond the row's ticks with an instrument number (volume 16)")
case("set-speed-zero",
     [c("C-3", 1), c(None, 0, 0xF, 0x00), c("C-4", 1), c()], "pitch",
     note="F00: nothing, or the song stops")

TAGS = {"M.K.": 4, "M!K!": 4, "4CHN": 4, "FLT4": 4, "6CHN": 6, "8CHN": 8, "FLT8": 8, "2CHN": 2, "10CH": 10}
__doc__ = __doc__ % ", ".join(TAGS)
PLAYERS = ("orvane", "openmpt123", "xmp")


def build(name, entry, tag, work):
    channels = TAGS[tag]
    pats = {0: {(r, 0): b for r, b in enumerate(entry["rows"]) if b != bytes(4)}}
    for (r, ch), b in entry["other"].items():
        pats[0][(r, ch)] = b
    for p, cells in entry["extra"].items():
        pats.setdefault(p, {}).update(cells)
    path = os.path.join(work, "%s.%s.mod" % (name, tag.replace(".", "")))
    write_mod(path, tag, channels, pats, entry["orders"])
    return path


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cli", required=True)
    ap.add_argument("--case", nargs="*", choices=list(CASES), metavar="NAME", help="the cases to play (default: all)")
    ap.add_argument("--tags", nargs="*", default=["M.K.", "6CHN", "8CHN"], choices=list(TAGS), metavar="TAG")
    ap.add_argument("--keep", help="keep the songs and renders in this folder")
    ap.add_argument("--ticks", action="store_true", help="print every tick's figures")
    args = ap.parse_args()
    for tool in ("openmpt123", "xmp"):
        if shutil.which(tool) is None:
            print("%s is not installed" % tool)
            return 77
    work = args.keep or tempfile.mkdtemp(prefix="orvane-rules-")
    os.makedirs(work, exist_ok=True)
    names = args.case or list(CASES)
    for name in names:
        entry = CASES[name]
        print("== %s: %s" % (name, entry["note"]))
        for tag in args.tags:
            mod = build(name, entry, tag, work)
            ticks = 6 * entry["played_rows"]
            seconds = int(math.ceil(ticks * TICK / RATE)) + 1
            meas = {}
            onset = {}
            for pl in PLAYERS:
                x = render(pl, args.cli, mod, seconds)
                meas[pl] = [measure(x, t) for t in range(ticks)]
                onset[pl] = starts(x)
            if entry["what"] == "onset":
                print("  %-5s  notes start at frames: %s" % (tag, "  ".join(
                    "%s %s" % (pl, ",".join(str(f) for f in onset[pl])) for pl in PLAYERS)))
                continue
            cents, db = {}, {}
            for pl in PLAYERS:
                f0, r0 = meas[pl][6 * entry["ref"] + 3]
                cents[pl] = [1200 * math.log2(f / f0) if f == f and f0 == f0 and f > 0 else float("nan")
                             for f, _ in meas[pl]]
                db[pl] = [20 * math.log10(max(r, 1e-3) / max(r0, 1e-3)) for _, r in meas[pl]]

            def worst(a, b, series):
                d = [abs(x - y) for x, y in zip(series[a], series[b]) if x == x and y == y]
                miss = sum(1 for x, y in zip(series[a], series[b]) if (x != x) != (y != y))
                return (max(d) if d else 0.0), miss

            line = "  %-5s" % tag
            for label, series, unit in (("pitch", cents, "c"), ("level", db, "dB")):
                if entry["what"] not in (label, "both"):
                    continue
                for a, b in (("orvane", "openmpt123"), ("xmp", "openmpt123"), ("orvane", "xmp")):
                    w, miss = worst(a, b, series)
                    line += "  %s %s-%s %6.1f%s%s" % (label, a[:3], b[:3], w, unit,
                                                      "" if not miss else " (%d ticks a tone in one only)" % miss)
            print(line)
            if args.ticks:
                for t in range(ticks):
                    row = "    r%d t%d" % (t // 6, t % 6)
                    for pl in PLAYERS:
                        row += "  %s %7.1fc %6.1fdB" % (pl[:3], cents[pl][t], db[pl][t])
                    print(row)
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
