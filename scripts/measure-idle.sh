#!/usr/bin/env bash
# Measures how much processor time the real program takes on a virtual X
# display with software OpenGL: first idle with a song loaded, then playing
# it. Prints the CPU use of the whole process (all its threads, the software
# renderer's among them) as a percentage of one core.
#
#   measure-idle.sh [ORVANE [SONG [SECONDS [WIDTHxHEIGHT]]]]
#
# ORVANE defaults to build/bin/orvane, SONG to the first 8-channel song in
# ../shared/corpus, SECONDS (the length of each measurement) to 10, the
# window's size to 1920x1080 (the whole virtual screen).
# Sound goes to a FIFO drained at a sound card's pace, as in the end-to-end
# test, so playback runs in real time. Nothing here is a pass/fail test.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
ORVANE=$(realpath "${1:-build/bin/orvane}")
SONG=${2:-}
SECONDS_EACH=${3:-10}
SIZE=${4:-1920x1080}
TOOLS="python3 $ROOT/tests/e2e/e2e_tools.py"

if [ -z "$SONG" ]; then
  for candidate in ../shared/corpus/*.mod; do
    if [ "$(dd if="$candidate" bs=1 skip=1080 count=4 2>/dev/null)" = 8CHN ]; then
      SONG=$candidate
      break
    fi
  done
fi
[ -n "$SONG" ] && [ -f "$SONG" ] || { echo "measure-idle: no song (give one as the second argument)" >&2; exit 2; }
SONG=$(realpath "$SONG")
[ -x "$ORVANE" ] || { echo "measure-idle: $ORVANE is not built" >&2; exit 2; }
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "measure-idle: $tool is not installed (scripts/install-deps.sh installs it)" >&2; exit 2; }
  done
}
require_tools Xvfb xdotool python3 mkfifo

WORK=$(mktemp -d)
XVFB_PID=
SINK_PID=
APP_PID=
cleanup() {
  for pid in $APP_PID $SINK_PID $XVFB_PID; do
    kill "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK" || exit 1

Xvfb -displayfd 3 -screen 0 1920x1080x24 -dpi 96 -nolisten tcp -noreset 3>display.txt >xvfb.log 2>&1 &
XVFB_PID=$!
for _ in $(seq 1 100); do
  [ -s display.txt ] && break
  sleep 0.1
done
[ -s display.txt ] || { echo "measure-idle: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 display.txt)"

mkfifo audio.fifo
cat >asound.conf <<EOF
pcm.!default {
    type file
    slave.pcm "sink_null"
    file "$WORK/audio.fifo"
    format "raw"
}
pcm.sink_null {
    type null
}
EOF
$TOOLS sink audio.fifo /dev/null 0 &
SINK_PID=$!

mkdir -p home/.config/orvane
printf 'autosave_seconds=0\nwindow_x=0\nwindow_y=0\nwindow_width=%s\nwindow_height=%s\n' "${SIZE%x*}" "${SIZE#*x}" \
  >home/.config/orvane/settings.ini
env -u WAYLAND_DISPLAY HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_STATE_HOME="$WORK/home/.state" \
  SDL_VIDEODRIVER=x11 LIBGL_ALWAYS_SOFTWARE=1 ALSA_CONFIG_PATH="$WORK/asound.conf" \
  PULSE_SERVER="unix:$WORK/no-pulse-server" "$ORVANE" "$SONG" >orvane.out 2>orvane.err &
APP_PID=$!

WINDOW=
for _ in $(seq 1 300); do
  WINDOW=$(xdotool search --name '^Orvane' 2>/dev/null | head -n 1)
  [ -n "$WINDOW" ] && break
  kill -0 "$APP_PID" 2>/dev/null || break
  sleep 0.1
done
[ -n "$WINDOW" ] || { echo "measure-idle: the window did not appear" >&2; cat orvane.err >&2; exit 1; }

# Processor time of the process so far, in clock ticks (user + system, all threads).
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$APP_PID/stat"; }
# Percentage of one core used over the next $1 seconds.
measure() {
  local t0 t1 start end
  t0=$(cpu_ticks)
  start=$(date +%s.%N)
  sleep "$1"
  t1=$(cpu_ticks)
  end=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" -v s="$start" -v e="$end" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%.1f", 100 * (b - a) / hz / (e - s) }'
}

# Start-up settles (the first frames build the layout and the font), and the
# pointer rests over the window, as a user's would.
xdotool mousemove --window "$WINDOW" 800 500
sleep 3
echo "song: $SONG, window $SIZE"
echo "idle, song loaded: $(measure "$SECONDS_EACH") % of one core"

xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
xdotool key space
sleep 1
echo "playing:           $(measure "$SECONDS_EACH") % of one core"
xdotool key space
sleep 1
echo "paused again:      $(measure "$SECONDS_EACH") % of one core"
kill -0 "$APP_PID" 2>/dev/null || { echo "measure-idle: the program ended early" >&2; cat orvane.err >&2; exit 1; }
