#!/usr/bin/env bash
# Renders the first minute of every corpus song in every sound mode with
# orvane-cli and measures its true peak with sox (4x oversampled: resampled
# to 176.4 kHz, then the sample peak), as loudness meters do.
# Usage: scripts/measure_true_peak.sh CLI CORPUS_DIR [SECONDS]
set -euo pipefail
cli=${1:?orvane-cli}
corpus=${2:?corpus folder}
seconds=${3:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
worst=-100
printf '%-44s %8s %8s %8s %8s\n' song linear clean a500 a1200
for song in "$corpus"/*.mod; do
    line=$(printf '%-44s' "$(basename "$song")")
    if ! "$cli" info "$song" >/dev/null 2>&1; then
        echo "$line (not a MOD file, left out)"
        continue
    fi
    for mode in linear clean a500 a1200; do
        "$cli" render "$song" "$work/out.wav" --seconds "$seconds" --sound "$mode" >/dev/null
        peak=$(sox "$work/out.wav" -n rate -v 176400 stats 2>&1 | awk '/Pk lev dB/ {print $4}')
        line+=$(printf ' %8s' "$peak")
        worst=$(awk -v a="$worst" -v b="$peak" 'BEGIN {print (b > a) ? b : a}')
    done
    echo "$line"
done
echo "highest true peak: $worst dBTP"
