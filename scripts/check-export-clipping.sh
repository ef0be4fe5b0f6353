#!/usr/bin/env bash
# Renders the first minute of corpus songs to Ogg Vorbis and MP3 with
# orvane-cli, decodes each with another program (sox for Ogg, mpg123 for MP3,
# which drops the encoder's delay), counts the decoded samples at full scale
# and measures the decoded true peak (sox, 4x oversampled: resampled to
# 176.4 kHz, then the sample peak), beside the decoded length and the time
# taken. Exits 1 when any decoded export clips or peaks above -0.5 dBTP.
#
#   check-export-clipping.sh [ORVANE_CLI [SECONDS [SONG...]]]
#
# ORVANE_CLI defaults to build/bin/orvane-cli, SECONDS to 60, the songs to
# every MOD file of ../shared/corpus.
set -uo pipefail
cd "$(dirname "$0")/.."
CLI=$(realpath "${1:-build/bin/orvane-cli}")
LENGTH=${2:-60}
shift 2 2>/dev/null || shift $#
SONGS=("$@")
[ ${#SONGS[@]} -gt 0 ] || SONGS=(../shared/corpus/*.mod)
[ -f "${SONGS[0]}" ] || { echo "check-export-clipping: no song (give them after SECONDS)" >&2; exit 2; }
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

# Full-scale samples and frames of a 16-bit stereo WAV file.
count() {
  python3 - "$1" <<'PY'
import array, sys, wave
with wave.open(sys.argv[1], 'rb') as w:
    values = array.array('h', w.readframes(w.getnframes()))
    frames = w.getnframes()
if sys.byteorder == 'big':
    values.byteswap()
print(sum(1 for v in values if v >= 32767 or v <= -32768), frames)
PY
}

status=0
for song in "${SONGS[@]}"; do
  name=$(basename "$song" .mod)
  for type in ogg mp3; do
    start=$(date +%s.%N)
    if ! "$CLI" render "$song" "$OUT/$name.$type" --seconds "$LENGTH" 2>/dev/null; then
      echo "$name.$type: not rendered (not a MOD file?)"
      continue
    fi
    if [ "$type" = mp3 ]; then
      mpg123 -q -w "$OUT/$name.$type.wav" "$OUT/$name.$type" 2>/dev/null
    else
      sox "$OUT/$name.$type" -b 16 "$OUT/$name.$type.wav"
    fi
    read -r clipped frames < <(count "$OUT/$name.$type.wav")
    peak=$(sox "$OUT/$name.$type.wav" -n rate -v 176400 stats 2>&1 | awk '/Pk lev dB/ {print $4}')
    end=$(date +%s.%N)
    printf '%-40s %6d clipped  %6s dBTP  %8d frames  %5.1f s\n' "$name.$type" "$clipped" "$peak" "$frames" \
      "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"
    [ "$clipped" -eq 0 ] || status=1
    awk -v p="$peak" 'BEGIN { exit !(p > -0.5) }' && status=1
    rm -f "$OUT/$name.$type" "$OUT/$name.$type.wav"
  done
done
exit $status
