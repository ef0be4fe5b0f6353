#!/usr/bin/env bash
# End-to-end run of JACK's transport: a JACK server of its own (dummy
# driver, its own name), the real program on a virtual X display with the
# JACK output and jack_transport=follow, and jack_transport_probe, a client
# that starts, locates and stops the transport on a schedule and records
# orvane:out_left/out_right period by period with the transport's state and
# frame. Every period the transport rolls must be, frame for frame,
# orvane-cli's render of the song from the transport's frame (so the song
# plays within the period the transport starts in, and from the matching
# place after a locate while rolling); every period it stands still must be
# silent. Then again with jack_transport=lead: the same, and the probe reads
# Orvane's bar, beat and BPM in every rolling period. Screenshot of Settings
# > Audio in lead mode. The run ends the server it started.
# Skipped (exit 77) only when jackd cannot start at all.
#
# usage: run_jack_transport_e2e.sh ORVANE ORVANE_CLI PROBE SCRATCH_DIR
set -uo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 ORVANE ORVANE_CLI PROBE SCRATCH_DIR" >&2
  exit 2
fi
ORVANE=$(realpath "$1")
CLI=$(realpath "$2")
PROBE=$(realpath "$3")
SCRATCH=$(realpath -m "$4")
HERE=$(cd "$(dirname "$0")" && pwd)
RATE=44100

E2E_NAME=jack-transport-e2e
E2E_LOGS="orvane.err jackd.log probe.log"
# shellcheck source=e2e_lib.sh
. "$HERE/e2e_lib.sh"

require_tools jackd jack_connect jack_lsp Xvfb xdotool xwd python3
new_scratch

JACKD_PID=
PROBE_PID=
E2E_PIDS="PROBE_PID JACKD_PID"
export JACK_DEFAULT_SERVER="orvane-transport-e2e-$$"
start_jackd "$RATE" 256
echo "jack-transport-e2e: JACK server $JACK_DEFAULT_SERVER"

# Orders 0 1 2, each pattern a tone of its own: any two places differ.
$TOOLS livesong song.mod 0 1 2 || fail "cannot write the song"
"$CLI" render song.mod render.wav --seconds 12 >/dev/null || fail "orvane-cli cannot render the song"
# Row 16 of step 1, where the locate goes: a row of 3 ticks of 882 frames.
LOCATE=$(((64 + 16) * 3 * 882))

start_xvfb 1280x800
has_port() { jack_lsp 2>/dev/null | grep -qx "$1"; }
shot() { xwd -silent -id "$WINDOW" >"$1" 2>/dev/null && cp "$1" now.xwd 2>/dev/null; }

# One run of the program with jack_transport=$1, the probe moving the
# transport once its ports are connected: started 1.5 s later, located to
# $LOCATE at 3 s, stopped at 4 s.
run_mode() {
  local mode=$1
  printf 'autosave_seconds=0\nmidi_input=none\naudio_system=jack\njack_connect=false\njack_transport=%s\n' "$mode" \
    >"$SCRATCH/config/orvane/settings.ini"
  env -u WAYLAND_DISPLAY HOME="$SCRATCH/home" XDG_CONFIG_HOME="$SCRATCH/config" XDG_STATE_HOME="$SCRATCH/state" \
    SDL_VIDEODRIVER=x11 PULSE_SERVER="unix:$SCRATCH/no-pulse-server" \
    "$ORVANE" "$SCRATCH/song.mod" >orvane.out 2>orvane.err &
  APP_PID=$!
  poll 30 find_window || fail "the window \"Orvane\" did not appear"
  poll 15 has_port orvane:out_left || fail "Orvane's JACK port orvane:out_left did not appear"
  # The song's timeline is made a moment after the output opens.
  sleep 1
  "$PROBE" probe "$mode" 1.5:start 3:locate=$LOCATE 4:stop 5:end >probe.log 2>&1 &
  PROBE_PID=$!
  poll 5 has_port probe:in_right || fail "the probe's ports did not appear"
  if ! jack_connect orvane:out_left probe:in_left || ! jack_connect orvane:out_right probe:in_right; then
    fail "jack_connect orvane:out_* probe:in_* failed"
  fi
  wait "$PROBE_PID" || fail "the probe failed"
  PROBE_PID=
  shot now.xwd
}

run_mode follow
$TOOLS jacktransport follow render.wav "$LOCATE" 0 || fail "with follow, Orvane did not play as the transport went"
close_orvane

# Lead: speed 3 at 125 BPM, a beat of 4 rows: 24 * 125 / (3 * 4) = 250 beats a minute.
run_mode lead
$TOOLS jacktransport lead render.wav "$LOCATE" 250 || fail "with lead, Orvane did not play or lead as it should"
# Settings (Edit > Settings...), its audio part showing the setting, to look at.
xdotool mousemove --window "$WINDOW" 72 12 click 1
sleep 0.5
xdotool mousemove --window "$WINDOW" 96 246 click 1
sleep 0.5
shot settings.xwd
$TOOLS screenshot settings.xwd jack-transport-settings.png >/dev/null || fail "no screenshot of the settings"
xdotool key --clearmodifiers Escape
close_orvane
kill "$JACKD_PID" 2>/dev/null
wait "$JACKD_PID" 2>/dev/null
JACKD_PID=
echo "jack-transport-e2e: passed (screenshot: $SCRATCH/jack-transport-settings.png)"
