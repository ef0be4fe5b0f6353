#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over every source file in
# src/ and fails on any finding: tidy.sh [BUILD_DIR] (default build). The
# build folder's compile_commands.json gives the compiler flags; the folder
# is configured first when it has none.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The GCC-only warning flags of the build mean nothing to clang.
if ! run-clang-tidy -p "$build" -j "$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option "$PWD/src/" \
    >"$log" 2>&1; then
  sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E -A3 '(warning|error):' || tail -n 40 "$log"
  echo "clang-tidy found problems (see above)" >&2
  exit 1
fi
