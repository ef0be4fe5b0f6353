#!/usr/bin/env bash
# Measures the peak memory (resident set) and the time of long passage
# renders: orvane-cli render --pattern of a slow pattern that runs to the
# 1800 s cut, render --orders 0-127 of a 16-minute song, and render --once of
# that song beside them (the whole-song export, for scale). /usr/bin/time
# reports what the process held at most. A passage is rendered and written
# block by block, as an export is, so the figure stays the same whatever its
# length.
#
#   measure-passage-memory.sh [ORVANE_CLI [TYPE]]
#
# ORVANE_CLI defaults to build/bin/orvane-cli, TYPE (the output file's
# extension) to wav. Both songs are made here (4 channels, a looped tone):
#   slow.mod  pattern 0 at speed 31 and 32 BPM, every row delayed 15 times
#             (EEF): 38.75 s a row, 41 minutes for the pattern;
#   long.mod  128 order steps of 4 patterns at speed 6 and 125 BPM:
#             16 minutes 23 seconds.
# The files go to a temporary folder that is removed at the end (KEEP=DIR
# keeps the rendered files there instead, to compare two builds' output).
# Nothing here is a pass/fail test.
set -uo pipefail
cd "$(dirname "$0")/.."
CLI=$(realpath "${1:-build/bin/orvane-cli}")
TYPE=${2:-wav}
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "measure-passage-memory: $tool is not installed (scripts/install-deps.sh installs it)" >&2; exit 2; }
  done
}
require_tools /usr/bin/time python3
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

python3 - "$OUT" <<'PY'
import math, struct, sys

def cell(sample=0, period=0, effect=0, param=0):
    return bytes([(sample & 0xF0) | (period >> 8), period & 0xFF, ((sample & 0x0F) << 4) | effect, param])

def song(path, title, patterns, orders):
    wave = bytes(int(round(100 * math.sin(2 * math.pi * i / 64))) & 0xFF for i in range(64))
    head = title.encode().ljust(20, b"\0")
    head += b"tone".ljust(22, b"\0") + struct.pack(">HBBHH", len(wave) // 2, 0, 64, 0, len(wave) // 2)
    for _ in range(30):
        head += b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    head += bytes([len(orders), 127]) + bytes(orders).ljust(128, b"\0") + b"M.K."
    with open(path, "wb") as f:
        f.write(head + b"".join(patterns) + wave)

periods = [428, 381, 339, 320, 285, 254, 226, 214]
slow = b""
for row in range(64):
    cells = [cell(1, periods[row % 8]) if row % 4 == 0 else cell(), cell(), cell(), cell(effect=0xE, param=0xEF)]
    if row == 0:
        cells[1] = cell(effect=0xF, param=0x1F)
        cells[2] = cell(effect=0xF, param=0x20)
    slow += b"".join(cells)
song(sys.argv[1] + "/slow.mod", "slow pattern", [slow], [0])

patterns = []
for p in range(4):
    rows = b""
    for row in range(64):
        note = cell(1, periods[(row // 2 + p) % 8]) if row % 2 == 0 else cell()
        rows += note + cell(1, periods[(row + 3 * p) % 8] * 2) if row % 8 == 0 else note + cell()
        rows += cell() + cell()
    patterns.append(rows)
song(sys.argv[1] + "/long.mod", "long song", patterns, [i % 4 for i in range(128)])
PY

run() {
  local name=$1
  shift
  /usr/bin/time -f "%M %e" -o "$OUT/time" "$CLI" render "$@" 2>"$OUT/err" ||
    { echo "$name: render failed: $(cat "$OUT/err")" >&2; return; }
  read -r kb secs <"$OUT/time"
  local bytes
  bytes=$(wc -c <"$2")
  printf '%-22s peak RSS %7d KiB  %6.1f s  %5d MiB written\n' "$name" "$kb" "$secs" $((bytes >> 20))
  if [ -n "${KEEP:-}" ]; then
    mkdir -p "$KEEP" && mv "$2" "$KEEP/"
  else
    rm -f "$2"
  fi
}

echo "orvane-cli: $CLI, $TYPE"
run "--pattern 0 (slow)" "$OUT/slow.mod" "$OUT/pattern.$TYPE" --pattern 0
run "--orders 0-127 (long)" "$OUT/long.mod" "$OUT/orders.$TYPE" --orders 0-127
run "--once (long)" "$OUT/long.mod" "$OUT/once.$TYPE" --once
