#!/usr/bin/env bash
# Measures what lost PulseAudio servers cost the running program. A server of
# the run's own (null sink, no sound card) plays a song from the real program
# on a virtual X display; the server is then killed (SIGKILL) and started
# again CYCLES times. After each return the program's stream must be back on
# the server, playing (not corked); the program's threads (/proc/PID/task)
# and open descriptors (/proc/PID/fd) are printed before the first loss and
# after each return. With FD_LIMIT the program runs under `ulimit -n FD_LIMIT`.
# Exit status 1 when the stream did not come back, or when the counts after
# the last return are more than 2 threads or 4 descriptors above the start.
#
#   measure-pulse-losses.sh [ORVANE [CYCLES [FD_LIMIT]]]
#
# ORVANE defaults to build/bin/orvane, CYCLES to 10, FD_LIMIT to none.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
ORVANE=$(realpath "${1:-build/bin/orvane}")
CYCLES=${2:-10}
FD_LIMIT=${3:-}
[ -x "$ORVANE" ] || { echo "measure-pulse-losses: $ORVANE is not built" >&2; exit 2; }

SCRATCH=$(mktemp -d)
HERE="$ROOT/tests/e2e"
E2E_NAME=measure-pulse-losses
E2E_LOGS="orvane.err pulse.log"
# shellcheck source=../tests/e2e/e2e_lib.sh
. "$HERE/e2e_lib.sh"
PULSE_PID=
E2E_PIDS=PULSE_PID
trap 'e2e_cleanup; rm -rf "$SCRATCH"' EXIT

require_tools pulseaudio pactl Xvfb xdotool python3
new_scratch pulse
printf 'midi_input=none\nautosave_seconds=0\n' >"$SCRATCH/config/orvane/settings.ini"
$TOOLS squaresong song.mod losses 16 4 0x30 0 || fail "cannot write the song"

export PULSE_RUNTIME_PATH="$SCRATCH/pulse"
export PULSE_SERVER="unix:$SCRATCH/pulse/native"
start_pulse() {
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
    -L "module-native-protocol-unix socket=$SCRATCH/pulse/native auth-anonymous=1" \
    -L "module-null-sink sink_name=losses rate=44100" >>pulse.log 2>&1 &
  PULSE_PID=$!
  poll 15 pactl info >/dev/null 2>&1 || fail "the PulseAudio server did not start"
  pactl set-default-sink losses >/dev/null 2>&1
}
# The program's stream is on the server and not corked.
playing_stream() { pactl list sink-inputs 2>/dev/null | grep -q 'Corked: no'; }
counts() { echo "threads $(ls "/proc/$APP_PID/task" | wc -l) descriptors $(ls "/proc/$APP_PID/fd" | wc -l)"; }

start_xvfb 1280x720
start_pulse
(
  [ -n "$FD_LIMIT" ] && ulimit -n "$FD_LIMIT"
  exec env -u WAYLAND_DISPLAY HOME="$SCRATCH/home" XDG_CONFIG_HOME="$SCRATCH/config" \
    XDG_STATE_HOME="$SCRATCH/state" SDL_VIDEODRIVER=x11 "$ORVANE" --audio pulse song.mod
) >orvane.out 2>orvane.err &
APP_PID=$!
poll 30 find_window || fail "the window \"Orvane\" did not appear"
poll 20 playing_stream || fail "Orvane's stream is not on the PulseAudio server"
xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
xdotool key --clearmodifiers F5
sleep 2
read -r _ THREADS0 _ FDS0 <<<"$(counts)"
echo "measure-pulse-losses: ${FD_LIMIT:+ulimit -n $FD_LIMIT, }before the first loss: $(counts)"

back=0
for cycle in $(seq 1 "$CYCLES"); do
  kill -9 "$PULSE_PID"
  wait "$PULSE_PID" 2>/dev/null
  PULSE_PID=
  # The program notices the silence after 2 s.
  sleep 3
  app_alive || fail "the program ended with the server (cycle $cycle)"
  start_pulse
  if poll 20 playing_stream; then
    back=$((back + 1))
    sleep 1
    echo "measure-pulse-losses: loss $cycle, sound back: $(counts)"
  else
    echo "measure-pulse-losses: loss $cycle, the sound did NOT come back: $(counts)"
  fi
done
read -r _ THREADS1 _ FDS1 <<<"$(counts)"
echo "measure-pulse-losses: after $CYCLES losses: sound back $back times; threads $THREADS0 -> $THREADS1," \
  "descriptors $FDS0 -> $FDS1"
status=0
[ "$back" -eq "$CYCLES" ] || status=1
[ "$THREADS1" -le $((THREADS0 + 2)) ] && [ "$FDS1" -le $((FDS0 + 4)) ] || status=1
kill "$APP_PID"
wait "$APP_PID" 2>/dev/null
APP_PID=
exit $status
