#!/usr/bin/env python3
"""Renders the first minute of every song of a folder with orvane-cli and with
openmpt123 (a reference player run as a black box) and scores how alike the two
sound with envcorr.py (1.0 = the same loudness envelope).

usage: compare_playback.py --cli ORVANE_CLI --corpus DIR --envcorr ENVCORR.py
                           [--seconds 60] [--jobs N] [--keep DIR]
                           [--check [--min-median M] [--min-p10 P] [--min-worst W]]

Prints one line per song and the median, 10th percentile and worst score.
Files in another module format (XM, S3M, IT) are left out. With --check the
exit status is 1 unless the figures reach the goals (by default median 0.99,
10th percentile 0.95, worst 0.90). Exit status 77 (a skip under CTest) when
openmpt123 or a Python with numpy is missing.
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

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


def score_song(song, args, python, work):
    name = os.path.basename(song)
    base = os.path.join(work, name)
    if os.path.lexists(base):  # left by an earlier run into the same --keep folder
        os.remove(base)
    os.symlink(os.path.abspath(song), base)  # openmpt123 writes NAME.wav beside its input
    # The reference is rendered half a second longer so the last stretch can shift both ways.
    subprocess.run(["openmpt123", "--render", "--samplerate", "44100", "--no-float", "--filter", "2",
                    "--dither", "0", "--end-time", str(args.seconds + 0.5), "--force", "-q", base],
                   check=True, capture_output=True)
    ours = base + ".orvane.wav"
    subprocess.run([args.cli, "render", song, ours, "--seconds", str(args.seconds)], check=True,
                   capture_output=True)
    out = subprocess.run([python, args.envcorr, base + ".wav", ours, str(args.seconds)], check=True,
                         capture_output=True, text=True)
    if not args.keep:
        os.remove(base + ".wav")
        os.remove(ours)
    return name, float(out.stdout.strip())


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
    songs = sorted(os.path.join(args.corpus, f) for f in os.listdir(args.corpus) if f.lower().endswith(".mod"))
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
            results = list(pool.map(lambda s: score_song(s, args, python, work), mods))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)

    for name, score in results:
        print("%-45s %.4f" % (name, score))
    scores = sorted(score for _, score in results)
    figures = (quantile(scores, 0.5), quantile(scores, 0.1), scores[0])
    print("songs %d  median %.4f  10th percentile %.4f  worst %.4f" % ((len(scores),) + figures))
    if args.check:
        goals = (("median", args.min_median), ("10th percentile", args.min_p10), ("worst", args.min_worst))
        failed = [(label, value, goal) for (label, goal), value in zip(goals, figures) if value < goal]
        for label, value, goal in failed:
            print("FAILED: %s %.4f is below %.2f" % (label, value, goal))
        return 1 if failed else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
