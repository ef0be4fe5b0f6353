#!/usr/bin/env bash
# Screenshots of the real program playing an 8-channel song, for a person to
# look at: at 1024x600, 1280x720 and 1920x1080, each at 100, 150 and 200 %,
# each size on an X server of its own with the window as large as the
# screen. Writes screen-SIZE-PERCENT.png into SCRATCH_DIR.
#
# usage: screenshots.sh ORVANE SONG SCRATCH_DIR [SIZE...]
# KEYS (optional, in the environment): xdotool key names pressed after the
# song starts, e.g. KEYS=F3 for the sample screen (its shots are named
# screen-SIZE-PERCENT-KEYS.png).
set -uo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 ORVANE SONG SCRATCH_DIR [SIZE...]" >&2
  exit 2
fi
ORVANE=$(realpath "$1")
SONG=$(realpath "$2")
SCRATCH=$(realpath -m "$3")
shift 3
SIZES=("$@")
[ ${#SIZES[@]} -eq 0 ] && SIZES=(1024x600 1280x720 1920x1080)
HERE=$(cd "$(dirname "$0")" && pwd)

E2E_NAME=screenshots
E2E_LOGS=""
# shellcheck source=e2e_lib.sh
. "$HERE/e2e_lib.sh"
require_tools Xvfb xdotool xwd python3 mkfifo
mkdir -p "$SCRATCH" && cd "$SCRATCH" || exit 1
rm -f audio.fifo
start_fifo_sound 0

shot() { xwd -root -silent >"$1" 2>/dev/null; }
for size in "${SIZES[@]}"; do
  start_xvfb "$size"
  rm -rf "config-$size" "state-$size"
  mkdir -p "config-$size/orvane"
  printf 'autosave_seconds=0\nwindow_x=0\nwindow_y=0\nwindow_width=%s\nwindow_height=%s\n' \
    "${size%x*}" "${size#*x}" >"config-$size/orvane/settings.ini"
  env -u WAYLAND_DISPLAY HOME="$SCRATCH" XDG_CONFIG_HOME="$SCRATCH/config-$size" \
    XDG_STATE_HOME="$SCRATCH/state-$size" SDL_VIDEODRIVER=x11 ALSA_CONFIG_PATH="$SCRATCH/asound.conf" \
    PULSE_SERVER="unix:$SCRATCH/no-pulse-server" "$ORVANE" "$SONG" >orvane.out 2>orvane.err &
  APP_PID=$!
  poll 30 find_window || fail "the window did not appear on a $size screen"
  xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
  sleep 1
  # F5: the song plays from its start.
  xdotool key --clearmodifiers F5
  for key in ${KEYS:-}; do
    sleep 0.3
    xdotool key --clearmodifiers "$key"
  done
  # Ctrl+= steps 100, 110, 125, 150, 175, 200 %.
  for step in 100:0 150:3 200:2; do
    for _ in $(seq 1 "${step#*:}"); do
      xdotool key --clearmodifiers ctrl+equal
      sleep 0.2
    done
    sleep 2
    name="screen-$size-${step%:*}${KEYS:+-${KEYS// /-}}"
    shot "$name.xwd" || fail "no screenshot at $size, ${step%:*} %"
    $TOOLS screenshot "$name.xwd" "$name.png" >/dev/null || fail "the window at $size, ${step%:*} % shows nothing"
    rm -f "$name.xwd"
  done
  kill "$APP_PID" 2>/dev/null
  wait "$APP_PID" 2>/dev/null
  APP_PID=
  kill "$XVFB_PID" 2>/dev/null
  wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=
done
echo "screenshots: screen-SIZE-PERCENT.png in $SCRATCH"
