#!/usr/bin/env bash
# Runs each reader's fuzzer for a bounded time: fuzz.sh BUILD_DIR SECONDS
# Seeds come from the test fixtures and, for MOD files, the shared corpus.
# Fails on any crash, leak, timeout or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for target in mod_reader pattern_reader wav_reader sound_reader; do
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  seeds=(tests/fuzz/seeds/$target)
  max_len=400000
  if [ "$target" = mod_reader ]; then
    # Real songs are a few hundred KB; their first 64 KB hold the header, the
    # patterns and the start of the samples, and fuzz several times faster.
    [ -d ../shared/corpus ] && seeds+=(../shared/corpus)
    max_len=65536
  fi
  # The WAV reader is run again under the sound import, so it takes half
  # the time; the import's seeds are small files of every type.
  run_seconds=$seconds
  [ "$target" = wav_reader ] && run_seconds=$(( (seconds + 1) / 2 ))
  [ "$target" = sound_reader ] && max_len=65536
  # Leaks inside the system's codec libraries (libvorbis keeps what a
  # damaged Ogg file made it allocate) are theirs, not the glue's.
  export LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan_suppressions.txt"
  echo "-- fuzz_$target for ${run_seconds}s"
  if ! "$build/bin/fuzz_$target" "$work/$target/corpus" "${seeds[@]}" \
      -max_total_time="$run_seconds" -timeout=20 -rss_limit_mb=2048 -max_len="$max_len" \
      -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/" \
      >"$work/$target/log" 2>&1; then
    tail -n 60 "$work/$target/log"
    echo "fuzz_$target failed" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$work/$target/log" || true
done
