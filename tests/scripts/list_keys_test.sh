#!/usr/bin/env bash
# `orvane --list-keys` prints what the program will use, without a display:
# one line a command (id, keys, help, tab-separated), the settings' layout and
# keys.ini applied, what is wrong in keys.ini on standard error, status 0.
#
# usage: list_keys_test.sh ORVANE
set -uo pipefail
ORVANE=$1
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
fail() {
  echo "list_keys_test: $*" >&2
  exit 1
}
mkdir -p "$SCRATCH/orvane"
run() { env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$SCRATCH" "$ORVANE" --list-keys >"$SCRATCH/out" 2>"$SCRATCH/err"; }

# No settings, no key file: Orvane's own keys, nothing said.
run || fail "status $? without settings"
[ ! -s "$SCRATCH/err" ] || fail "standard error without a key file: $(cat "$SCRATCH/err")"
grep -qxF "$(printf 'edit_mode\tShift+Space\tEdit mode on / off (off: the piano keys only play notes)')" "$SCRATCH/out" ||
  fail "edit_mode is not Shift+Space: $(grep '^edit_mode' "$SCRATCH/out")"
grep -q "^play_pause$(printf '\t')Space$(printf '\t')" "$SCRATCH/out" || fail "play_pause is not Space"
awk -F'\t' 'NF != 3 { bad = 1 } END { exit bad }' "$SCRATCH/out" || fail "a line without three fields"
for id in new_song open_song save_song undo redo edit_mode octave_up octave_down transpose_block_up \
  transpose_block_down open_menu; do
  grep -q "^$id$(printf '\t')" "$SCRATCH/out" || fail "no line for $id"
done

# The FastTracker layout, with a key file on top (one good line, one bad).
printf 'key_layout=ft2\n' >"$SCRATCH/orvane/settings.ini"
printf 'play_song = F5, Right Ctrl\nplya_song = F6\n' >"$SCRATCH/orvane/keys.ini"
run || fail "status $? with a key file"
grep -q "^play_song$(printf '\t')F5, Right Ctrl$(printf '\t')" "$SCRATCH/out" || fail "keys.ini's play_song not applied"
grep -q "^stop_or_edit_mode$(printf '\t')Space$(printf '\t')" "$SCRATCH/out" || fail "the ft2 layout's Space"
grep -q "^octave_4$(printf '\t')$(printf '\t')" "$SCRATCH/out" || fail "F5 not taken from octave_4"
grep -q "line 2: no command 'plya_song'" "$SCRATCH/err" || fail "the bad line not reported: $(cat "$SCRATCH/err")"
echo "list_keys_test: ok"
