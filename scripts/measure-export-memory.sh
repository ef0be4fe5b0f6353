#!/usr/bin/env bash
# Measures the peak memory (resident set) and the time of long exports:
# orvane-cli renders SECONDS of SONG with --stems to every song file type, and
# /usr/bin/time reports what the process held at most. An export renders and
# encodes block by block, so the figure stays the same whatever the length.
#
#   measure-export-memory.sh [ORVANE_CLI [SONG [SECONDS]]]
#
# ORVANE_CLI defaults to build/bin/orvane-cli, SONG to a 4-channel song of
# ../shared/corpus, SECONDS to 1800 (the longest export). The files go to a
# temporary folder that is removed at the end. Nothing here is a pass/fail
# test.
set -uo pipefail
cd "$(dirname "$0")/.."
CLI=$(realpath "${1:-build/bin/orvane-cli}")
SONG=$(realpath "${2:-../shared/corpus/open-invaders-gamesong.mod}")
LENGTH=${3:-1800}
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "measure-export-memory: $tool is not installed (scripts/install-deps.sh installs it)" >&2; exit 2; }
  done
}
require_tools /usr/bin/time
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

echo "song: $SONG, $LENGTH s, stems"
for type in wav flac ogg mp3 aiff; do
  /usr/bin/time -f "%M %e" -o "$OUT/time" "$CLI" render "$SONG" "$OUT/out.$type" --seconds "$LENGTH" --stems \
    || { echo "$type: render failed" >&2; continue; }
  read -r kb secs < "$OUT/time"
  bytes=$(cat "$OUT"/out-ch*."$type" | wc -c)
  printf '%-5s peak RSS %6d KiB  %7.1f s  %6d MiB written\n' "$type" "$kb" "$secs" $((bytes >> 20))
  rm -f "$OUT"/out-ch*."$type"
done
