#!/usr/bin/python3
"""Measures Orvane's sound against two reference players run as black boxes
(openmpt123 and xmp): the level of each render and, for a sound mode, the shape
of its spectrum in third-octave bands.

usage: compare_sound.py --cli ORVANE_CLI --corpus DIR [--sound MODE] [--seconds 60]
                        [--songs NAME ...] [--keep DIR [--reuse]]

For every song of the folder (or the ones named) it renders the first SECONDS
with orvane-cli render --sound MODE, with openmpt123 and with xmp set to the
same kind of mixing (linear: openmpt123 --filter 2, xmp -i linear; a500/a1200:
openmpt123's Amiga resampler of that model, xmp -A; clean: openmpt123's
default sinc, xmp -i spline), then prints per song:
  - peak (dBFS), RMS (dBFS) and the number of samples at full scale of each;
  - the mean absolute difference of the third-octave band levels (40 Hz to
    16 kHz, bands within 50 dB of the loudest) between Orvane and each
    reference, and between the two references, after taking out the
    difference of the overall levels (the players' gains differ, the shape
    of the spectrum is what the mode decides).
The last line gives the averages over the songs. With --keep the renders stay
in that folder; --reuse takes the references' renders found there instead of
rendering them again (Orvane's are always made afresh).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import wave

import numpy as np

from module_files import SKIP, other_format

RATE = 44100


def read_wav(path, seconds):
    with wave.open(path, "rb") as w:
        ch = w.getnchannels()
        raw = w.readframes(int(RATE * seconds))
    return np.frombuffer(raw, dtype="<i2").reshape(-1, ch).astype(np.float64)


def levels(x):
    peak = np.max(np.abs(x)) if x.size else 0.0
    rms = np.sqrt(np.mean(x * x)) if x.size else 0.0
    full = int(np.sum(np.abs(x) >= 32767))
    db = lambda v: 20 * np.log10(max(v, 1e-9) / 32768.0)
    return db(peak), db(rms), full


def band_levels(x):
    """Third-octave band levels (dB) of the mono sum, 40 Hz to 16 kHz."""
    mono = x.mean(axis=1)
    n = 1 << 16
    hop = n // 2
    window = np.hanning(n)
    power = np.zeros(n // 2 + 1)
    for start in range(0, max(len(mono) - n, 0) + 1, hop):
        seg = mono[start:start + n]
        if len(seg) < n:
            break
        power += np.abs(np.fft.rfft(seg * window)) ** 2
    freqs = np.fft.rfftfreq(n, 1.0 / RATE)
    centres = [1000 * 2 ** (k / 3) for k in range(-14, 13)]  # 39.7 Hz .. 16 kHz
    out = []
    for c in centres:
        lo, hi = c * 2 ** (-1 / 6), c * 2 ** (1 / 6)
        sel = (freqs >= lo) & (freqs < hi)
        out.append(10 * np.log10(power[sel].sum() + 1e-20))
    return np.array(out)


def band_difference(a, b):
    """Mean |a - b| over the bands both have within 50 dB of their loudest,
    after taking out the median difference (the overall gain)."""
    keep = (a > a.max() - 50) & (b > b.max() - 50)
    if not keep.any():
        return float("nan")
    d = a[keep] - b[keep]
    return float(np.mean(np.abs(d - np.median(d))))


def render_openmpt(song, work, seconds, sound, reuse):
    out = os.path.join(work, os.path.basename(song) + ".openmpt.wav")
    if reuse and os.path.exists(out):
        return out
    base = os.path.join(work, os.path.basename(song))
    if os.path.lexists(base):
        os.remove(base)
    os.symlink(os.path.abspath(song), base)
    args = ["openmpt123", "--render", "--samplerate", str(RATE), "--no-float", "--dither", "0",
            "--end-time", str(seconds), "--force", "-q"]
    if sound in ("a500", "a1200"):
        args += ["--ctl", "render.resampler.emulate_amiga=1", "--ctl",
                 "render.resampler.emulate_amiga_type=" + sound]
    elif sound == "linear":
        args += ["--filter", "2"]
    subprocess.run(args + [base], check=True, capture_output=True)
    os.replace(base + ".wav", out)
    return out


def render_xmp(song, work, seconds, sound, reuse):
    out = os.path.join(work, os.path.basename(song) + ".xmp.wav")
    if reuse and os.path.exists(out):
        return out
    args = ["xmp", "--nocmd", "-q", "-f", str(RATE), "-t", str(seconds), "-o", out]
    if sound in ("a500", "a1200"):
        args += ["-A"]
    elif sound == "linear":
        args += ["-i", "linear"]
    else:
        args += ["-i", "spline"]
    subprocess.run(args + [song], check=True, capture_output=True)
    return out


def render_orvane(cli, song, work, seconds, sound):
    out = os.path.join(work, os.path.basename(song) + ".orvane.wav")
    subprocess.run([cli, "render", song, out, "--seconds", str(seconds), "--sound", sound], check=True,
                   capture_output=True)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--sound", default="linear", choices=["linear", "clean", "a500", "a1200"])
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--songs", nargs="*")
    parser.add_argument("--keep")
    parser.add_argument("--reuse", action="store_true")
    args = parser.parse_args()
    for tool in ("openmpt123", "xmp"):
        if shutil.which(tool) is None:
            print(f"{tool} is missing", file=sys.stderr)
            return SKIP

    songs = sorted(os.path.join(args.corpus, f) for f in os.listdir(args.corpus) if f.lower().endswith(".mod"))
    if args.songs:
        songs = [s for s in songs if os.path.basename(s) in args.songs or os.path.basename(s)[:-4] in args.songs]
    work = args.keep or tempfile.mkdtemp(prefix="compare_sound_")
    os.makedirs(work, exist_ok=True)

    print(f"sound {args.sound}, first {args.seconds} s; levels peak/RMS dBFS and samples at full scale; "
          "band difference in dB")
    print(f"{'song':40} {'orvane':>22} {'openmpt123':>22} {'xmp':>22}  vs-mpt vs-xmp mpt-xmp")
    rows = []
    for song in songs:
        name = os.path.basename(song)
        if other_format(song):
            continue
        paths = [render_orvane(args.cli, song, work, args.seconds, args.sound),
                 render_openmpt(song, work, args.seconds, args.sound, args.reuse),
                 render_xmp(song, work, args.seconds, args.sound, args.reuse)]
        data = [read_wav(p, args.seconds) for p in paths]
        lv = [levels(x) for x in data]
        bands = [band_levels(x) for x in data]
        d = (band_difference(bands[0], bands[1]), band_difference(bands[0], bands[2]),
             band_difference(bands[1], bands[2]))
        rows.append((lv, d))
        cols = " ".join(f"{p:6.1f}/{r:6.1f}/{n:6d}" for p, r, n in lv)
        print(f"{name:40} {cols}  {d[0]:6.2f} {d[1]:6.2f} {d[2]:6.2f}", flush=True)
        if not args.keep:
            for p in paths:
                os.remove(p)
    if rows:
        rms = np.array([[lv[i][1] for i in range(3)] for lv, _ in rows])
        diffs = np.array([d for _, d in rows])
        print(f"{'average':40} RMS orvane {rms[:, 0].mean():.1f}, openmpt123 {rms[:, 1].mean():.1f}, "
              f"xmp {rms[:, 2].mean():.1f} dBFS; most at full scale {max(lv[0][2] for lv, _ in rows)}  "
              f"{diffs[:, 0].mean():6.2f} {diffs[:, 1].mean():6.2f} {diffs[:, 2].mean():6.2f}")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
