#!/usr/bin/env bash
# scripts/format.sh --check must fail, saying why, when it finds no files to
# check: with git missing, and in a folder that is no git checkout. (That it
# passes on this tree is CI's own format step.)
# usage: format_check_test.sh SOURCE_DIR
set -uo pipefail
SOURCE=$(realpath "$1")
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT

fail() {
  echo "format_check_test: FAILED: $*" >&2
  exit 1
}

# Must end with status 1 and a word on standard error.
expect_refusal() {
  local what=$1
  shift
  "$@" >"$SCRATCH/out" 2>"$SCRATCH/err"
  local status=$?
  [ "$status" -eq 1 ] || fail "$what: status $status, not 1"
  grep -q '^format.sh: ' "$SCRATCH/err" || fail "$what: no reason given: $(cat "$SCRATCH/err")"
  echo "format_check_test: $what: $(head -n 1 "$SCRATCH/err")"
}

# git missing: the one on PATH says so, as a shell does for no command.
mkdir -p "$SCRATCH/bin"
printf '#!/bin/sh\necho "git: command not found" >&2\nexit 127\n' >"$SCRATCH/bin/git"
chmod +x "$SCRATCH/bin/git"
expect_refusal "without git" env PATH="$SCRATCH/bin:$PATH" bash "$SOURCE/scripts/format.sh" --check

# A copy of the project that is no checkout.
mkdir -p "$SCRATCH/copy/scripts" "$SCRATCH/copy/src"
cp "$SOURCE/scripts/format.sh" "$SCRATCH/copy/scripts/"
printf 'int main() { return 0; }\n' >"$SCRATCH/copy/src/main.cpp"
expect_refusal "outside a checkout" env GIT_CEILING_DIRECTORIES="$SCRATCH" bash "$SCRATCH/copy/scripts/format.sh" --check

# A checkout with no C++ file in it.
if command -v git >/dev/null 2>&1; then
  mkdir -p "$SCRATCH/empty/scripts"
  cp "$SOURCE/scripts/format.sh" "$SCRATCH/empty/scripts/"
  git -C "$SCRATCH/empty" init -q && git -C "$SCRATCH/empty" add scripts/format.sh
  expect_refusal "no C++ files" bash "$SCRATCH/empty/scripts/format.sh" --check
fi
echo "format_check_test: passed"
