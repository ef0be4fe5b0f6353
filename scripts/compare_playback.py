#!/usr/bin/env python3
"""Renders the first minute of every song of a folder with orvane-cli and with
openmpt123 (a reference player run as a black box) and scores how alike the two
sound with envcorr.py (1.0 = the same loudness envelope).

usage: compare_playback.py --cli ORVANE_CLI --corpus DIR --envcorr ENVCORR.py
                           [--seconds 60] [--jobs N] [--keep DIR] [--songs N]
                           [--per-channel --solo SOLO_CHANNEL.py [--no-xmp]]
                           [--check [--min-median M] [--min-p10 P] [--min-worst W]]

Prints one line per song and the median, 10th percentile and worst score.
With --per-channel each channel is played alone (solo_channel.py empties the
others but keeps the song's course) and scored alone, which leaves out the
phase between tones of different channels; a song's score is the mean of its
channels' scores, weighted by how loud each channel is in the reference, and
its worst channel is shown beside it. xmp, a second reference player, is
scored against openmpt123 the same way for scale (--no-xmp leaves it out); a
song where xmp is clearly closer to openmpt123 than Orvane is marked.
--songs N scores every N-th song only, to keep a check short.
Files in another module format (XM, S3M, IT) are left out. With --check the
exit status is 1 unless the figures reach the goals (by default median 0.99,
10th percentile 0.95, worst 0.90). Exit status 77 (a skip under CTest) when
openmpt123 or a Python with numpy is missing.
"""
import argparse
import array
import concurrent.futures
import math
import os
import shutil
import subprocess
import sys
import tempfile
import wave

from module_files import SKIP, other_format


def python_with_numpy():
    for candidate in (sys.executable, "/usr/bin/python3", shutil.which("python3")):
        if not candidate:
            continue
        try:
            subprocess.run([candidate, "-c", "import numpy"], check=True, capture_output=True)
            return candidate
        except (OSError, subprocess.CalledProcessError):
            continue
    return None


def render_reference(song, base, seconds):
    """openmpt123's render of `song` as BASE.wav; returns its path."""
    if os.path.lexists(base):  # left by an earlier run into the same --keep folder
        os.remove(base)
    os.symlink(os.path.abspath(song), base)  # openmpt123 writes NAME.wav beside its input
    # The reference is rendered half a second longer so the last stretch can shift both ways.
    subprocess.run(["openmpt123", "--render", "--samplerate", "44100", "--no-float", "--filter", "2",
                    "--dither", "0", "--end-time", str(seconds + 0.5), "--force", "-q", base],
                   check=True, capture_output=True)
    return base + ".wav"


def envcorr(python, args, reference, other):
    out = subprocess.run([python, args.envcorr, reference, other, str(args.seconds)], check=True,
                         capture_output=True, text=True)
    return float(out.stdout.strip())


def loudness(path, seconds):
    """RMS of a 16-bit WAV's first `seconds` (its weight in a song's score)."""
    with wave.open(path, "rb") as w:
        raw = w.readframes(int(w.getframerate() * seconds) * w.getnchannels())
    values = array.array("h", raw)
    if not values:
        return 0.0
    return math.sqrt(sum(v * v for v in values) / len(values))


def score_song(song, args, python, work):
    name = os.path.basename(song)
    base = os.path.join(work, name)
    reference = render_reference(song, base, args.seconds)
    ours = base + ".orvane.wav"
    subprocess.run([args.cli, "render", song, ours, "--seconds", str(args.seconds)], check=True,
                   capture_output=True)
    score = envcorr(python, args, reference, ours)
    if not args.keep:
        os.remove(reference)
        os.remove(ours)
    return name, score, None, None


def score_channel(song, channel, args, python, work):
    """(Orvane's score, xmp's score or None, the reference's loudness) of one channel played alone."""
    name = os.path.basename(song)
    base = os.path.join(work, "%s.ch%d.mod" % (name, channel))
    subprocess.run([python, args.solo, song, base + ".src", str(channel)], check=True, capture_output=True)
    os.replace(base + ".src", base)
    reference = render_reference(base, base + ".ref", args.seconds)
    os.replace(reference, base + ".openmpt.wav")
    os.remove(base + ".ref")
    reference = base + ".openmpt.wav"
    ours = base + ".orvane.wav"
    subprocess.run([args.cli, "render", base, ours, "--seconds", str(args.seconds)], check=True,
                   capture_output=True)
    weight = loudness(reference, args.seconds)
    score = envcorr(python, args, reference, ours) if weight > 0 else 1.0
    theirs = None
    if args.xmp:
        xmp_out = base + ".xmp.wav"
        subprocess.run(["xmp", "--norc", "--nocmd", "-q", "-f", "44100", "-t", str(args.seconds), "-d", "wav",
                        "-o", xmp_out, base], check=True, capture_output=True)
        theirs = envcorr(python, args, reference, xmp_out) if weight > 0 else 1.0
        if not args.keep:
            os.remove(xmp_out)
    if not args.keep:
        for path in (base, reference, ours):
            os.remove(path)
    return score, theirs, weight


def channel_count(song):
    with open(song, "rb") as f:
        f.seek(1080)
        tag = f.read(4)
    known = {b"M.K.": 4, b"M!K!": 4, b"FLT4": 4, b"4CHN": 4, b"6CHN": 6, b"8CHN": 8, b"FLT8": 8, b"CD81": 8,
             b"OCTA": 8, b"OKTA": 8}
    if tag in known:
        return known[tag]
    text = tag.decode("latin1")
    if text[1:] == "CHN" and text[0].isdigit():
        return int(text[0])
    if text[2:] in ("CH", "CN") and text[:2].isdigit():
        return int(text[:2])
    return 4


def weighted_mean(values, weights):
    total = sum(weights)
    if total <= 0:
        return sum(values) / len(values)
    return sum(v * w for v, w in zip(values, weights)) / total


def quantile(sorted_values, q):
    """Linear interpolation between the closest ranks."""
    pos = q * (len(sorted_values) - 1)
    lo = int(pos)
    hi = min(lo + 1, len(sorted_values) - 1)
    return sorted_values[lo] + (sorted_values[hi] - sorted_values[lo]) * (pos - lo)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--envcorr", required=True)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--keep", help="keep the renders in this folder")
    parser.add_argument("--songs", type=int, default=1, help="score every N-th song only")
    parser.add_argument("--per-channel", action="store_true", help="score each channel played alone")
    parser.add_argument("--solo", help="solo_channel.py, for --per-channel")
    parser.add_argument("--no-xmp", dest="xmp", action="store_false", help="leave xmp's scores out")
    parser.add_argument("--check", action="store_true", help="fail unless the goals are met")
    parser.add_argument("--min-median", type=float, default=0.99)
    parser.add_argument("--min-p10", type=float, default=0.95)
    parser.add_argument("--min-worst", type=float, default=0.90)
    args = parser.parse_args()

    if shutil.which("openmpt123") is None:
        print("openmpt123 is not installed: comparison skipped")
        return SKIP
    python = python_with_numpy()
    if python is None:
        print("no Python with numpy: comparison skipped")
        return SKIP
    if not os.path.isfile(args.envcorr):
        print("%s not found: comparison skipped" % args.envcorr)
        return SKIP
    if args.per_channel and (not args.solo or not os.path.isfile(args.solo)):
        print("--per-channel needs --solo SOLO_CHANNEL.py")
        return 2
    if args.xmp and args.per_channel and shutil.which("xmp") is None:
        print("xmp is not installed: its scores are left out")
        args.xmp = False
    songs = sorted(os.path.join(args.corpus, f) for f in os.listdir(args.corpus) if f.lower().endswith(".mod"))
    songs = songs[::max(1, args.songs)]
    if not songs:
        print("no songs in %s: comparison skipped" % args.corpus)
        return SKIP

    work = args.keep or tempfile.mkdtemp(prefix="orvane-compare-")
    os.makedirs(work, exist_ok=True)
    try:
        mods = []
        for song in songs:
            fmt = other_format(song)
            if fmt:
                print("%-45s left out: an %s module" % (os.path.basename(song), fmt))
            else:
                mods.append(song)
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            if args.per_channel:
                jobs = [(song, k) for song in mods for k in range(channel_count(song))]
                scored = list(pool.map(lambda j: score_channel(j[0], j[1], args, python, work), jobs))
                results = []
                for song in mods:
                    mine = [r for (s, _), r in zip(jobs, scored) if s == song]
                    weights = [w for _, _, w in mine]
                    ours = weighted_mean([o for o, _, _ in mine], weights)
                    worst = min(o for o, _, w in mine if w > 0) if any(w > 0 for _, _, w in mine) else 1.0
                    theirs = weighted_mean([x for _, x, _ in mine], weights) if args.xmp else None
                    results.append((os.path.basename(song), ours, worst, theirs))
            else:
                results = list(pool.map(lambda s: score_song(s, args, python, work), mods))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)

    xmp_closer = []
    if args.per_channel:
        print("%-45s %8s %8s %8s" % ("song (channels alone)", "orvane", "worst ch", "xmp"))
    for name, score, worst, theirs in results:
        if not args.per_channel:
            print("%-45s %.4f" % (name, score))
            continue
        line = "%-45s %8.4f %8.4f" % (name, score, worst)
        if theirs is not None:
            line += " %8.4f" % theirs
            # Clearly closer: xmp departs from openmpt123 by less than half as much.
            if 1.0 - theirs < (1.0 - score) / 2 and score - theirs < -0.002:
                line += "  xmp closer"
                xmp_closer.append(name)
        print(line)
    scores = sorted(score for _, score, _, _ in results)
    figures = (quantile(scores, 0.5), quantile(scores, 0.1), scores[0])
    print("songs %d  median %.4f  10th percentile %.4f  worst %.4f" % ((len(scores),) + figures))
    if args.per_channel and args.xmp:
        xs = sorted(theirs for _, _, _, theirs in results)
        print("xmp   %d  median %.4f  10th percentile %.4f  worst %.4f" %
              (len(xs), quantile(xs, 0.5), quantile(xs, 0.1), xs[0]))
        print("songs where xmp is clearly closer to openmpt123: %s" % (", ".join(xmp_closer) or "none"))
    if args.check:
        goals = (("median", args.min_median), ("10th percentile", args.min_p10), ("worst", args.min_worst))
        failed = [(label, value, goal) for (label, goal), value in zip(goals, figures) if value < goal]
        for label, value, goal in failed:
            print("FAILED: %s %.4f is below %.2f" % (label, value, goal))
        return 1 if failed else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
