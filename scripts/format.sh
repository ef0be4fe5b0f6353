#!/usr/bin/env bash
# Formats every C++ file the repository tracks with the project's .clang-format.
#   format.sh          rewrite the files in place
#   format.sh --check  change nothing; list unformatted files and fail if any
# Either fails when it finds no files to look at (git missing, or not a
# checkout): a check of nothing would pass without checking anything.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! list=$(git ls-files '*.cpp' '*.h' 2>&1); then
  printf 'format.sh: cannot list the files to format: %s\n' "$list" >&2
  exit 1
fi
files=()
[ -n "$list" ] && mapfile -t files <<<"$list"
if [ ${#files[@]} -eq 0 ]; then
  printf 'format.sh: no C++ files to format were found\n' >&2
  exit 1
fi
if [ "${1:-}" = "--check" ]; then
  bad=()
  for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
  done
  if [ ${#bad[@]} -gt 0 ]; then
    printf 'not formatted (run bash scripts/format.sh):\n' >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
  fi
  exit 0
fi
clang-format -i "${files[@]}"
