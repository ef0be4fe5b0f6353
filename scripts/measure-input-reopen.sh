#!/usr/bin/env bash
# Measures what opening and closing the inputs again and again leaves in the
# running program. The real program on a virtual X display plays through a
# PulseAudio server of the run's own (null sink, no sound card) while its
# MIDI input listens on a JACK server of the run's own (dummy driver) and
# connects to every device (midi_input=all). Then, CYCLES times:
#   - "Record sample..." opens (its input listed and tried on the capture
#     thread), Record (Enter) records for half a second, Stop (Enter) takes it
#     into the instrument, and the window closes (Escape);
#   - a JACK MIDI device (jack_midiseq) comes, the MIDI input connects to it
#     (a port of its own, "orvane:midi_in", connected to the device's), and
#     the device goes again, its connection with it.
# The program's threads (/proc/PID/task) and open descriptors (/proc/PID/fd)
# are printed before the first cycle and after each. The first cycle starts
# what stays for the program's life (the capture thread and its sound
# system's connection): exit status 1 when a connection did not come, or when
# the counts after the last cycle are above those after the first.
#
#   measure-input-reopen.sh [ORVANE [CYCLES]]
#
# ORVANE defaults to build/bin/orvane, CYCLES to 5.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
ORVANE=$(realpath "${1:-build/bin/orvane}")
CYCLES=${2:-5}
[ -x "$ORVANE" ] || { echo "measure-input-reopen: $ORVANE is not built" >&2; exit 2; }

SCRATCH=$(mktemp -d)
HERE="$ROOT/tests/e2e"
E2E_NAME=measure-input-reopen
E2E_LOGS="orvane.err pulse.log jackd.log"
# shellcheck source=../tests/e2e/e2e_lib.sh
. "$HERE/e2e_lib.sh"
PULSE_PID=
JACKD_PID=
SEQ_PID=
E2E_PIDS="SEQ_PID PULSE_PID JACKD_PID"
trap 'e2e_cleanup; rm -rf "$SCRATCH"' EXIT

require_tools pulseaudio pactl jackd jack_lsp jack_midiseq Xvfb xdotool python3
new_scratch pulse
printf 'midi_input=all\nautosave_seconds=0\n' >"$SCRATCH/config/orvane/settings.ini"
$TOOLS squaresong song.mod reopen 16 4 0x30 0 || fail "cannot write the song"

export PULSE_RUNTIME_PATH="$SCRATCH/pulse"
export PULSE_SERVER="unix:$SCRATCH/pulse/native"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
  -L "module-native-protocol-unix socket=$SCRATCH/pulse/native auth-anonymous=1" \
  -L "module-null-sink sink_name=reopen rate=44100" >>pulse.log 2>&1 &
PULSE_PID=$!
poll 15 pactl info >/dev/null 2>&1 || fail "the PulseAudio server did not start"
pactl set-default-sink reopen >/dev/null 2>&1
export JACK_DEFAULT_SERVER="orvane-reopen-$$"
start_jackd 48000 512

playing_stream() { pactl list sink-inputs 2>/dev/null | grep -q 'Corked: no'; }
midi_listens() { jack_lsp 2>/dev/null | grep -qx orvane:midi_in; }
# The MIDI input's connection to the device: a second client of the name.
connected() { [ "$(jack_lsp 2>/dev/null | grep -c '^orvane.*:midi_in$')" -ge 2 ]; }
not_connected() { ! connected; }
counts() { echo "threads $(ls "/proc/$APP_PID/task" | wc -l) descriptors $(ls "/proc/$APP_PID/fd" | wc -l)"; }

start_xvfb 1280x720
env -u WAYLAND_DISPLAY HOME="$SCRATCH/home" XDG_CONFIG_HOME="$SCRATCH/config" XDG_STATE_HOME="$SCRATCH/state" \
  SDL_VIDEODRIVER=x11 "$ORVANE" --audio pulse song.mod >orvane.out 2>orvane.err &
APP_PID=$!
poll 30 find_window || fail "the window \"Orvane\" did not appear"
poll 20 playing_stream || fail "Orvane's stream is not on the PulseAudio server"
poll 20 midi_listens || fail "Orvane's MIDI input is not on the JACK server"
xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
xdotool key --clearmodifiers F5
sleep 2
read -r _ THREADS0 _ FDS0 <<<"$(counts)"
echo "measure-input-reopen: before the first cycle: $(counts)"

status=0
for cycle in $(seq 1 "$CYCLES"); do
  xdotool key --clearmodifiers ctrl+shift+r
  sleep 1
  xdotool key --clearmodifiers Return
  sleep 0.5
  xdotool key --clearmodifiers Return
  sleep 0.3
  xdotool key --clearmodifiers Escape
  # The first take edits the song: the title gets its "*".
  case "$(xdotool getwindowname "$WINDOW" 2>/dev/null)" in
    \**) ;;
    *) echo "measure-input-reopen: cycle $cycle: no take went into the song"; status=1 ;;
  esac
  jack_midiseq "seq$cycle" 24000 0 60 8000 >/dev/null 2>&1 &
  SEQ_PID=$!
  poll 10 connected || { echo "measure-input-reopen: cycle $cycle: the MIDI input did not connect"; status=1; }
  kill "$SEQ_PID"
  wait "$SEQ_PID" 2>/dev/null
  SEQ_PID=
  poll 10 not_connected || { echo "measure-input-reopen: cycle $cycle: the connection stayed"; status=1; }
  app_alive || fail "the program ended (cycle $cycle)"
  sleep 0.5
  echo "measure-input-reopen: cycle $cycle: $(counts)"
  [ "$cycle" -eq 1 ] && read -r _ THREADS1 _ FDS1 <<<"$(counts)"
done
read -r _ THREADS2 _ FDS2 <<<"$(counts)"
echo "measure-input-reopen: threads $THREADS0 before, $THREADS1 after the first cycle, $THREADS2 after $CYCLES;" \
  "descriptors $FDS0, $FDS1, $FDS2"
[ "$THREADS2" -le "$THREADS1" ] && [ "$FDS2" -le "$FDS1" ] || status=1
kill "$APP_PID"
wait "$APP_PID" 2>/dev/null
APP_PID=
exit $status
