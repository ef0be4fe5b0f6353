#!/usr/bin/env bash
# End-to-end run of playing live, heard: the real program on a virtual X
# display plays a song (order list 0 1 2, each pattern a tone of its own)
# through ALSA into a FIFO, recorded. Alt+3 and Down, Down put the order
# list on step 2; F5 plays the song, and Ctrl+Enter, pressed while pattern 0
# plays, cues step 2. The recording must then be, frame for frame, the song
# with the order list 0 2 (orvane-cli's render, lined up at the first
# sound), and must leave the song as it was exactly where pattern 0 ends.
# Screenshots: the cued step marked in the order list, the switch, and
# channel 1 muted by Ctrl+Alt+1 (its scope and its head). The song file is
# never written, and the title never says it is unsaved.
#
# usage: run_live_e2e.sh ORVANE ORVANE_CLI SCRATCH_DIR
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 ORVANE ORVANE_CLI SCRATCH_DIR" >&2
  exit 2
fi
ORVANE=$(realpath "$1")
CLI=$(realpath "$2")
SCRATCH=$(realpath -m "$3")
HERE=$(cd "$(dirname "$0")" && pwd)

E2E_NAME=live-e2e
E2E_LOGS="orvane.err orvane.out"
# shellcheck source=e2e_lib.sh
. "$HERE/e2e_lib.sh"

require_tools Xvfb xdotool xwd python3 mkfifo cmp
new_scratch
# The output at the rate of the recording and of orvane-cli's render.
printf 'autosave_seconds=0\naudio_rate=44100\nmidi_input=none\n' >"$SCRATCH/config/orvane/settings.ini"

$TOOLS livesong song.mod 0 1 2 || fail "cannot write the song"
$TOOLS livesong cued.mod 0 2 || fail "cannot write the song"
cp song.mod song.mod.before
# Speed 3 at 125 BPM: a pattern is 64 rows of 3 ticks of 882 frames.
PATTERN_FRAMES=$((64 * 3 * 882))
SPAN=$((PATTERN_FRAMES + 44100))
"$CLI" render song.mod plain.wav --seconds 8 >/dev/null || fail "orvane-cli cannot render the song"
"$CLI" render cued.mod cued.wav --seconds 8 >/dev/null || fail "orvane-cli cannot render the cued song"

start_xvfb 1280x720
start_fifo_sound $((44100 * 4 * 40))

shot() { xwd -silent -id "$WINDOW" >"$1" 2>/dev/null && cp "$1" now.xwd 2>/dev/null; }
drawn() { shot first.xwd && $TOOLS drawn first.xwd; }
title_is() { [ "$(xdotool getwindowname "$WINDOW" 2>/dev/null)" = "$1" ]; }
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
xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
poll 10 title_is "song.mod - Orvane" || fail "the title does not name the song"

keys alt+3 Down Down F5
sleep 1.2
keys ctrl+Return
sleep 0.4
shot cued.xwd
$TOOLS screenshot cued.xwd live-cued.png >/dev/null 2>&1
# Past the end of pattern 0 (3.84 s after F5), and well into step 2.
sleep 4
shot switched.xwd
$TOOLS screenshot switched.xwd live-switched.png >/dev/null 2>&1
keys ctrl+alt+1
sleep 0.5
shot muted.xwd
$TOOLS screenshot muted.xwd live-muted.png >/dev/null 2>&1
title_is "song.mod - Orvane" || fail "live control marked the song unsaved: \"$(xdotool getwindowname "$WINDOW")\""
sleep 1

$TOOLS switch audio.raw cued.wav plain.wav "$PATTERN_FRAMES" "$SPAN" ||
  fail "the recording did not switch to the cued step where pattern 0 ends"
echo "live-e2e: the output switched to the cued step on the frame pattern 0 ended"

close_orvane
cmp -s song.mod song.mod.before || fail "the song file was written"
echo "live-e2e: passed (screenshots: $SCRATCH/live-cued.png, live-switched.png, live-muted.png)"
