#!/usr/bin/env python3
"""Compares how long every song of a folder lasts, played once to its end,
by orvane-cli (`render IN - --once`, whose WAV header gives the length) and by
openmpt123 (a reference player run as a black box: `--info --subsong 0`, the
length of the song from its start, as Orvane plays it).

usage: compare_song_lengths.py --cli ORVANE_CLI --corpus DIR [--check [--tolerance SECONDS]]

Prints one line per song (both lengths and the difference) and the largest
difference. Files in another module format are left out. With --check the
exit status is 1 when a song's lengths differ by more than the tolerance
(default 1 second). Exit status 77 (a skip under CTest) without openmpt123.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys

from module_files import SKIP, other_format

RATE = 44100
FRAME_BYTES = 4


def reference_seconds(song):
    out = subprocess.run(["openmpt123", "--info", "--subsong", "0", song], capture_output=True, text=True,
                         errors="replace", check=False).stdout
    match = re.search(r"^Duration\.*:\s*(?:(\d+):)?(\d+):(\d+(?:\.\d+)?)", out, re.MULTILINE)
    if not match:
        return None
    hours = int(match.group(1) or 0)
    return hours * 3600 + int(match.group(2)) * 60 + float(match.group(3))


def orvane_seconds(cli, song):
    # Only the header is read: it holds the length, known before the first
    # sample is rendered. The rest of the render is cut off.
    with subprocess.Popen([cli, "render", song, "-", "--once"], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL) as proc:
        header = proc.stdout.read(44)
        proc.kill()
    if len(header) < 44 or header[0:4] != b"RIFF":
        return None
    (data_bytes,) = struct.unpack("<I", header[40:44])
    return data_bytes / FRAME_BYTES / RATE


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--tolerance", type=float, default=1.0)
    args = parser.parse_args()
    if shutil.which("openmpt123") is None:
        print("compare_song_lengths: openmpt123 is not installed; skipped")
        return SKIP

    songs = sorted(os.path.join(args.corpus, name) for name in os.listdir(args.corpus)
                   if name.lower().endswith(".mod"))
    worst = 0.0
    failures = []
    print(f"{'song':48} {'openmpt123':>11} {'orvane':>9} {'difference':>11}")
    for song in songs:
        name = os.path.basename(song)
        kind = other_format(song)
        if kind:
            print(f"{name:48} left out: an {kind} module")
            continue
        ref = reference_seconds(song)
        ours = orvane_seconds(args.cli, song)
        if ref is None or ours is None:
            print(f"{name:48} no length from {'openmpt123' if ref is None else 'orvane-cli'}")
            failures.append(name)
            continue
        diff = ours - ref
        worst = max(worst, abs(diff))
        if abs(diff) > args.tolerance:
            failures.append(name)
        print(f"{name:48} {ref:10.3f}s {ours:8.3f}s {diff:+10.3f}s")
    print(f"largest difference: {worst:.3f} s")
    if args.check and failures:
        print(f"more than {args.tolerance} s apart (or unmeasured): {', '.join(failures)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
