#!/usr/bin/env bash
# Renders every song of a folder with two builds of orvane-cli and compares
# the files byte for byte (cmp): for a change that must leave the sound as it
# was (a faster mixer, limiter or writer).
#
#   compare-renders.sh [--flac] REFERENCE_CLI [NEW_CLI [CORPUS]]
#
# Each song is rendered as WAV: 600 s in the linear mode, the default length
# in the clean, a500 and a1200 modes, the song once (--once), and 60 s of
# stems (every channel's file). --flac adds the default length as FLAC (the
# same libsndfile on both sides gives the same bytes). NEW_CLI defaults to
# build/bin/orvane-cli, CORPUS to ../shared/corpus. A song neither build
# loads is said and left out; one that only one build loads is a difference.
# Prints a line per song; exits 1 when any file differs. The files go to a
# temporary folder, removed as it goes.
set -uo pipefail
cd "$(dirname "$0")/.."
FLAC=0
if [ "${1:-}" = "--flac" ]; then
  FLAC=1
  shift
fi
if [ $# -lt 1 ]; then
  echo "usage: compare-renders.sh [--flac] REFERENCE_CLI [NEW_CLI [CORPUS]]" >&2
  exit 2
fi
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "compare-renders: $tool is not installed (scripts/install-deps.sh installs it)" >&2; exit 2; }
  done
}
require_tools cmp realpath
REF=$(realpath "$1")
NEW=$(realpath "${2:-build/bin/orvane-cli}")
CORPUS=$(realpath "${3:-../shared/corpus}")
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

# name|render arguments after IN OUT|output extension
variants=(
  "linear-600s|--seconds 600|wav"
  "clean|--sound clean|wav"
  "a500|--sound a500|wav"
  "a1200|--sound a1200|wav"
  "once|--once|wav"
  "stems-60s|--stems --seconds 60|wav"
)
[ "$FLAC" = 1 ] && variants+=("flac|--seconds 120|flac")

differ=0
songs=0
for song in "$CORPUS"/*; do
  [ -f "$song" ] || continue
  name=$(basename "$song")
  bad=()
  loaded=1
  for variant in "${variants[@]}"; do
    IFS='|' read -r label args ext <<<"$variant"
    mkdir -p "$OUT/ref" "$OUT/new"
    # shellcheck disable=SC2086
    nice "$REF" render "$song" "$OUT/ref/out.$ext" $args >/dev/null 2>&1
    refStatus=$?
    # shellcheck disable=SC2086
    nice "$NEW" render "$song" "$OUT/new/out.$ext" $args >/dev/null 2>&1
    newStatus=$?
    if [ "$refStatus" -ne 0 ] && [ "$newStatus" -ne 0 ]; then
      loaded=0
      rm -rf "$OUT/ref" "$OUT/new"
      break
    fi
    same=1
    [ "$refStatus" -eq "$newStatus" ] || same=0
    refFiles=$(cd "$OUT/ref" && ls)
    newFiles=$(cd "$OUT/new" && ls)
    [ "$refFiles" = "$newFiles" ] || same=0
    if [ "$same" = 1 ]; then
      for file in $refFiles; do
        cmp -s "$OUT/ref/$file" "$OUT/new/$file" || same=0
      done
    fi
    [ "$same" = 1 ] || bad+=("$label")
    rm -rf "$OUT/ref" "$OUT/new"
  done
  if [ "$loaded" = 0 ]; then
    printf '%-45s not loaded by either build\n' "$name"
    continue
  fi
  songs=$((songs + 1))
  if [ ${#bad[@]} -eq 0 ]; then
    printf '%-45s same\n' "$name"
  else
    printf '%-45s DIFFERENT: %s\n' "$name" "${bad[*]}"
    differ=1
  fi
done
echo "$songs songs compared (${#variants[@]} renders each)"
exit "$differ"
