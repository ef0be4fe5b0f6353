#!/usr/bin/env bash
# Installs what is missing, checks the formatting and (except with --quick)
# runs clang-tidy over src/, then builds and runs every test:
#   1. the whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer,
#   2. the application-logic tests (audio callback against live edits among
#      them) built with ThreadSanitizer,
#   3. each file reader under libFuzzer for a bounded time,
#   4. the whole suite in the normal build (last, so its summary closes the run).
# --quick runs step 4 alone. FUZZ_SECONDS sets the time per fuzzer (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
[ "${1:-}" = "--quick" ] && quick=1

bash scripts/install-deps.sh
jobs=$(nproc)
# Each step's heading says how long the run has taken so far.
step() { echo "== $1 (at ${SECONDS} s)"; }

step "formatting"
bash scripts/format.sh --check

if [ $quick -eq 0 ]; then
  step "clang-tidy"
  bash scripts/tidy.sh build

  step "sanitizer build and tests"
  bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DORVANE_SANITIZE=ON
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan_suppressions.txt" \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900

  step "thread sanitizer build and application tests"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DORVANE_TSAN=ON -DORVANE_BENCHMARKS=OFF >/dev/null
  cmake --build build-tsan -j "$jobs" --target orvane_app_tests
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/bin/orvane_app_tests

  step "fuzzing the readers"
  CC=clang CXX=clang++ bash scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DORVANE_FUZZ=ON
  bash scripts/fuzz.sh build-fuzz "${FUZZ_SECONDS:-60}"
fi

step "tests"
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 900
echo "== every test passed (${SECONDS} s)"
