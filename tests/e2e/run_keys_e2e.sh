#!/usr/bin/env bash
# End-to-end run with the keyboard alone (the pointer is never moved or
# clicked): the real program on a virtual X display with a small song on its
# command line. At once, without a click, the pattern editor has the
# keyboard: Down and a note key put C-4 at row 1. Alt+3 gives the keyboard
# to the order list: Down, the digit 1 sets step 1's pattern to 1; Alt+1
# gives it back. An effect's three digits (A, 0, F) typed in the effect
# field go in left to right and the cursor steps down. Ctrl+N asks
# "Unsaved changes"; Enter takes its default answer, Save: the song is saved
# in place and a new one starts. The saved file (read back with orvane-cli)
# must hold the note, the effect and the order change; the window's title
# must name the new song; Alt+F4 must end the program cleanly.
#
# usage: run_keys_e2e.sh ORVANE ORVANE_CLI SCRATCH_DIR
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 ORVANE ORVANE_CLI SCRATCH_DIR" >&2
  exit 2
fi
ORVANE=$(realpath "$1")
CLI=$(realpath "$2")
SCRATCH=$(realpath -m "$3")
HERE=$(cd "$(dirname "$0")" && pwd)

E2E_NAME=keys-e2e
E2E_LOGS="orvane.err orvane.out"
# shellcheck source=e2e_lib.sh
. "$HERE/e2e_lib.sh"

require_tools Xvfb xdotool xwd python3 mkfifo cmp
new_scratch
printf 'autosave_seconds=0\n' >"$SCRATCH/config/orvane/settings.ini"

# Two patterns, the order list 0 0 1, instrument 1 a short square wave.
$TOOLS squaresong song.mod "keys e2e" 32 32 0x40 0 0 1 || fail "cannot write the song"
"$CLI" info song.mod --patterns >before.txt || fail "orvane-cli cannot read the song"
cp song.mod song.mod.before

start_xvfb 1280x720
start_fifo_sound $((44100 * 4 * 10))

shot() { xwd -silent -id "$WINDOW" >"$1" 2>/dev/null && cp "$1" now.xwd 2>/dev/null; }
drawn() { shot first.xwd && $TOOLS drawn first.xwd; }
title_is() { [ "$(xdotool getwindowname "$WINDOW" 2>/dev/null)" = "$1" ]; }
settled() {
  shot settle-a.xwd || return 1
  sleep 0.3
  shot settle-b.xwd || return 1
  local differing total
  differing=$(cmp -l settle-a.xwd settle-b.xwd 2>/dev/null | wc -l)
  total=$(stat -c %s settle-b.xwd)
  [ "$differing" -lt $((total / 200)) ]
}
keys() {
  local key
  for key in "$@"; do
    xdotool key --clearmodifiers "$key"
    sleep 0.15
  done
}

env -u WAYLAND_DISPLAY HOME="$SCRATCH/home" XDG_CONFIG_HOME="$SCRATCH/config" XDG_STATE_HOME="$SCRATCH/state" \
  SDL_VIDEODRIVER=x11 ALSA_CONFIG_PATH="$SCRATCH/asound.conf" \
  PULSE_SERVER="unix:$SCRATCH/no-pulse-server" "$ORVANE" "$SCRATCH/song.mod" >orvane.out 2>orvane.err &
APP_PID=$!
poll 30 find_window || fail "the window \"Orvane\" did not appear"
poll 30 drawn || fail "the window stays blank"
# The window gets the X keyboard focus (from the window system, not a click).
xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
poll 30 settled || fail "the window keeps changing"
poll 10 title_is "song.mod - Orvane" || fail "the title does not name the song: \"$(xdotool getwindowname "$WINDOW")\""

# The pattern editor has the keyboard from the start.
keys Down z
poll 10 title_is "*song.mod - Orvane" || fail "Down and Z at start changed nothing (the keyboard is not the editor's)"
# The order list: step 1 (the second) plays pattern 1.
keys alt+3 Down 1 alt+1
# An effect typed into row 2's effect field: A0F, left to right.
keys Right Right a 0 f
shot edited.xwd
$TOOLS screenshot edited.xwd keys-edited.png >/dev/null 2>&1

# A new song: the question's Enter saves first.
keys ctrl+n
sleep 0.5
keys Return
saved() { ! cmp -s song.mod.before song.mod; }
poll 10 saved || fail "Ctrl+N, Enter did not save the song"
poll 10 title_is "Untitled.mod - Orvane" ||
  fail "after saving, no new song started: \"$(xdotool getwindowname "$WINDOW")\""

"$CLI" info song.mod --patterns >after.txt || fail "orvane-cli cannot read the saved song"
grep -q '^01 | C-4 01 000 |' after.txt || fail "row 1 of pattern 0 does not hold C-4 of instrument 1 (see after.txt)"
grep -q '^02 | --- 00 A0F |' after.txt || fail "row 2 does not hold the effect A0F typed left to right (see after.txt)"
echo "keys-e2e: a note at row 1 and an effect typed left to right, saved by Ctrl+N, Enter"
grep -q '^Orders (3, restart 127): 0 1 1$' after.txt ||
  fail "Alt+3, Down, 1, Alt+1 did not set the order list's step 1 to pattern 1: $(grep '^Orders' after.txt)"
echo "keys-e2e: the order list changed with Alt+3, Down, 1, Alt+1"

close_orvane
echo "keys-e2e: passed"
