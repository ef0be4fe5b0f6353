#!/usr/bin/env bash
# End-to-end run of a sound server that hangs under the program. The real
# program on a virtual X display plays a song through a PulseAudio server of
# the run's own (null sink; --audio pulse), then through a JACK server of its
# own (dummy driver; --audio jack). While the song plays the server is
# stopped (SIGSTOP) and left stopped for 5 s, past the time the program needs
# to notice the silence and begin closing the output, which waits on the
# stopped server. Then, with the server still stopped:
#   - (PulseAudio) "Record sample..." opens, its input waiting on the stopped
#     server, and closes again (Escape);
#   - a note typed into the pattern editor edits the song (the title gets
#     its "*"): the window goes on;
#   - SIGTERM ends the program within 2 s, and the copy of the unsaved work
#     in the recovery folder holds the note.
# In between, the program plays through PulseAudio (--audio pulse) while its
# MIDI input listens on the JACK server, which is stopped for 2 s (past a look
# at the MIDI devices, every 1.5 s): the same checks follow. SIGTERM then
# closes the MIDI input's JACK client, which waits on the stopped server. And
# once more with the JACK server stopped before the program starts: the MIDI
# input's JACK client then waits on it while it opens.
# The server is continued and ended afterwards. Unsaved work is never
# autosaved here (autosave_seconds=0): the copy is the one written at SIGTERM.
# Exit status 77 (skipped) when jackd cannot start at all, after the
# PulseAudio part has passed.
#
# usage: run_hang_e2e.sh ORVANE ORVANE_CLI SCRATCH_DIR
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 ORVANE ORVANE_CLI SCRATCH_DIR" >&2
  exit 2
fi
ORVANE=$(realpath "$1")
CLI=$(realpath "$2")
SCRATCH=$(realpath -m "$3")
HERE=$(cd "$(dirname "$0")" && pwd)

E2E_NAME=hang-e2e
E2E_LOGS="orvane.err pulse.log jackd.log"
# shellcheck source=e2e_lib.sh
. "$HERE/e2e_lib.sh"

require_tools Xvfb xdotool xwd python3 pulseaudio pactl jackd jack_lsp
new_scratch pulse

PULSE_PID=
JACKD_PID=
E2E_PIDS="PULSE_PID JACKD_PID"
# A stopped server is continued before it is ended, whatever ends the run.
resume_servers() {
  local pid
  for pid in $PULSE_PID $JACKD_PID; do
    kill -CONT "$pid" 2>/dev/null
  done
  e2e_cleanup
}
trap resume_servers EXIT

$TOOLS squaresong song.mod "hang e2e" 32 32 0x40 0 || fail "cannot write the song"
start_xvfb 1280x720

# Settings and copies of unsaved work of a profile of their own ($1).
new_profile() {
  PROFILE="$SCRATCH/$1"
  rm -rf "$PROFILE"
  mkdir -p "$PROFILE/config/orvane" "$PROFILE/state"
  printf 'autosave_seconds=0\nmidi_input=none\n' >"$PROFILE/config/orvane/settings.ini"
}
shot() { xwd -silent -id "$WINDOW" >"$1" 2>/dev/null && cp "$1" now.xwd 2>/dev/null; }
drawn() { shot first.xwd && $TOOLS drawn first.xwd; }
title_is_unsaved() { case "$(xdotool getwindowname "$WINDOW" 2>/dev/null)" in \**) return 0 ;; *) return 1 ;; esac; }

# Starts the program on the song with the options given, and plays it (F5)
# once `$OUTPUT_READY` says its output is on the server.
start_and_play() {
  env -u WAYLAND_DISPLAY HOME="$SCRATCH/home" XDG_CONFIG_HOME="$PROFILE/config" XDG_STATE_HOME="$PROFILE/state" \
    SDL_VIDEODRIVER=x11 "$ORVANE" "$@" "$SCRATCH/song.mod" >orvane.out 2>orvane.err &
  APP_PID=$!
  poll 30 find_window || fail "the window \"Orvane\" did not appear"
  poll 30 drawn || fail "the window stays blank"
  poll 20 "$OUTPUT_READY" || fail "$1 $2: the output is not on the server"
  xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
  xdotool key --clearmodifiers F5
  sleep 1
}

# "Record sample..." (Ctrl+Shift+R) opened while the server is stopped: its
# input waits on the server past the time after which that is said, and the
# window closes on Escape.
record_window() {
  xdotool key --clearmodifiers ctrl+shift+r
  sleep 2
  shot record-hung.xwd
  $TOOLS screenshot record-hung.xwd record-hung.png >/dev/null 2>&1
  xdotool key --clearmodifiers Escape
  sleep 0.3
  echo "hang-e2e: $1 stopped: Record sample... opened and closed"
}

# The server ($2, its pid; $1 names the case) stopped under the playing
# program for $3 seconds, $4 (a function, if any) done then: the window
# edits, SIGTERM ends the program at once and the copy holds the note.
hang_server() {
  local what=$1 server=$2 seconds=$3 meanwhile=${4:-}
  local tag=${what//[^A-Za-z]/}
  kill -STOP "$server" || fail "$what: cannot stop the server"
  sleep "$seconds"
  app_alive || fail "$what: the program ended when the server stopped"
  xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
  if [ -n "$meanwhile" ]; then
    "$meanwhile" "$what"
    app_alive || fail "$what: the program ended"
  fi
  xdotool key --clearmodifiers alt+1
  sleep 0.3
  xdotool key --clearmodifiers z
  poll 5 title_is_unsaved || fail "$what stopped: the typed note left no \"*\" in the title (the window does not edit)"
  shot "hang-$tag.xwd"
  $TOOLS screenshot "hang-$tag.xwd" "hang-$tag.png" >/dev/null 2>&1
  echo "hang-e2e: $what stopped: a typed note edits the song"

  local started=$SECONDS
  kill -TERM "$APP_PID"
  local tenths=0
  while kill -0 "$APP_PID" 2>/dev/null && [ $tenths -lt 20 ]; do
    sleep 0.1
    tenths=$((tenths + 1))
  done
  kill -0 "$APP_PID" 2>/dev/null && fail "$what stopped: the program is still there 2 s after SIGTERM"
  wait "$APP_PID"
  local status=$?
  APP_PID=
  [ "$status" -eq 0 ] || fail "$what stopped: the program ended with status $status after SIGTERM"
  echo "hang-e2e: $what stopped: SIGTERM ended the program within $((tenths / 10)).$((tenths % 10)) s" \
    "($((SECONDS - started)) s by the shell's clock)"

  local copy
  copy=$(compgen -G "$PROFILE/state/orvane/recovery/*.mod" | head -n 1)
  [ -n "$copy" ] || fail "$what stopped: no copy of the unsaved work in $PROFILE/state/orvane/recovery"
  "$CLI" info "$copy" --patterns >"copy-$tag.txt" || fail "$what stopped: orvane-cli cannot read the copy"
  # (At the row where the song stopped: the editor follows the playing song.)
  grep -q '^[0-9][0-9] | C-4 01 ' "copy-$tag.txt" || fail "$what stopped: the copy does not hold the typed note"
  echo "hang-e2e: $what stopped: the copy of the unsaved work holds the note"
  kill -CONT "$server"
}

# ---- PulseAudio
export PULSE_RUNTIME_PATH="$SCRATCH/pulse"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
  -L "module-native-protocol-unix socket=$SCRATCH/pulse/native auth-anonymous=1" \
  -L "module-null-sink sink_name=hang rate=44100" >>pulse.log 2>&1 &
PULSE_PID=$!
export PULSE_SERVER="unix:$SCRATCH/pulse/native"
poll 15 pactl info >/dev/null 2>&1 || fail "the PulseAudio server did not start"
pactl set-default-sink hang >/dev/null 2>&1
pulse_stream() { pactl list sink-inputs 2>/dev/null | grep -q 'Corked: no'; }
OUTPUT_READY=pulse_stream
new_profile pulse-profile
start_and_play --audio pulse
hang_server PulseAudio "$PULSE_PID" 5 record_window

# ---- The MIDI input on JACK, the output through PulseAudio
export JACK_DEFAULT_SERVER="orvane-hang-e2e-$$"
start_jackd 48000 512
midi_on_jack() { pulse_stream && jack_lsp 2>/dev/null | grep -qx orvane:midi_in; }
OUTPUT_READY=midi_on_jack
new_profile midi-profile
start_and_play --audio pulse
hang_server "JACK (MIDI)" "$JACKD_PID" 2
# The program started while that server is stopped: the MIDI input's JACK
# client waits on it from the start (the status line says so).
no_client() { ! jack_lsp 2>/dev/null | grep -q '^orvane:'; }
poll 10 no_client || fail "the JACK server keeps the ended program's client"
kill -STOP "$JACKD_PID"
OUTPUT_READY=pulse_stream
new_profile midi-start-profile
start_and_play --audio pulse
hang_server "JACK (MIDI) from the start" "$JACKD_PID" 2
kill "$PULSE_PID" 2>/dev/null
wait "$PULSE_PID" 2>/dev/null
PULSE_PID=
# The ended program's client is gone from the server before the next takes
# its name.
poll 10 no_client || fail "the JACK server keeps the ended program's client"

# ---- JACK
export PULSE_SERVER="unix:$SCRATCH/no-pulse-server"
jack_port() { jack_lsp 2>/dev/null | grep -qx orvane:out_left; }
OUTPUT_READY=jack_port
new_profile jack-profile
start_and_play --audio jack
hang_server JACK "$JACKD_PID" 5
echo "hang-e2e: passed"
