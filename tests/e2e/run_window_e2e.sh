#!/usr/bin/env bash
# End-to-end run of the main window's place and of the work kept when the
# window or the display goes away, on virtual X displays with a window
# manager (openbox) that draws title bars and borders:
#   - first starts on 1280x720 and 1024x600 screens put the whole window,
#     frame and title bar included, on the screen;
#   - three restarts in a row give exactly the same geometry, frame inside;
#   - a kept place that no longer fits the screen is pulled back inside;
#   - a note typed, then the window destroyed by another client (xdotool
#     windowclose): the program ends with status 0, says where the unsaved
#     work went, the copy holds the note and the next start offers it;
#   - a note typed, then the X server ended under the program: it ends with
#     status 3 and a message, the copy holds the note, and the next start (on
#     a new server) offers it.
# Unsaved work is never autosaved here (autosave_seconds=0): the copies are
# the ones written when the window or the display went.
#
# usage: run_window_e2e.sh ORVANE ORVANE_CLI SCRATCH_DIR
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 ORVANE ORVANE_CLI SCRATCH_DIR" >&2
  exit 2
fi
ORVANE=$(realpath "$1")
CLI=$(realpath "$2")
SCRATCH=$(realpath -m "$3")
HERE=$(cd "$(dirname "$0")" && pwd)

E2E_NAME=window-e2e
E2E_LOGS="orvane.err xvfb.log openbox.log"
# shellcheck source=e2e_lib.sh
. "$HERE/e2e_lib.sh"

require_tools Xvfb openbox xdotool xwininfo xprop xwd python3
new_scratch

WM_PID=
E2E_PIDS=WM_PID

# A display of $1 with openbox on it.
start_display() {
  start_xvfb "$1"
  openbox >>openbox.log 2>&1 &
  WM_PID=$!
  # openbox owns the window manager selection once it runs.
  poll 20 xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 ||
    fail "openbox did not start on $1"
  sleep 0.5
}
stop_display() {
  kill "$WM_PID" "$XVFB_PID" 2>/dev/null
  wait "$WM_PID" "$XVFB_PID" 2>/dev/null
  WM_PID=
  XVFB_PID=
}

# Settings and copies of unsaved work of a profile of their own ($1).
new_profile() {
  PROFILE="$SCRATCH/$1"
  rm -rf "$PROFILE"
  mkdir -p "$PROFILE/config/orvane" "$PROFILE/state"
  printf 'autosave_seconds=0\n' >"$PROFILE/config/orvane/settings.ini"
}
copies() { compgen -G "$PROFILE/state/orvane/recovery/*.mod"; }

start_orvane() {
  env -u WAYLAND_DISPLAY HOME="$SCRATCH/home" XDG_CONFIG_HOME="$PROFILE/config" XDG_STATE_HOME="$PROFILE/state" \
    SDL_VIDEODRIVER=x11 PULSE_SERVER="unix:$SCRATCH/no-pulse-server" \
    "$ORVANE" "$@" >orvane.out 2>orvane.err &
  APP_PID=$!
  poll 30 find_window || fail "the window \"Orvane\" did not appear"
  poll 30 drawn || fail "the window stays blank"
}
drawn() { xwd -silent -id "$WINDOW" >shot.xwd 2>/dev/null && $TOOLS drawn shot.xwd; }

# The inside of the window (INSIDE: x y width height) and its frame, the
# window manager's window around it (FRAME), as the X server has them.
measure() {
  local info parent
  info=$(xwininfo -id "$WINDOW") || fail "xwininfo cannot see the window"
  INSIDE=$(echo "$info" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print x, y, w, h}')
  parent=$(xwininfo -tree -id "$WINDOW" | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
  FRAME=$(xwininfo -id "$parent" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print x, y, w, h}')
}
# Fails unless the frame lies on a screen of $1 (WIDTHxHEIGHT) and is larger
# than the inside (a frame was drawn at all).
frame_on_screen() {
  local x y w h ix iy iw ih
  read -r x y w h <<<"$FRAME"
  read -r ix iy iw ih <<<"$INSIDE"
  [ "$h" -gt "$ih" ] || fail "no title bar around the window (frame $FRAME, inside $INSIDE): is openbox running?"
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "${1%x*}" ] && [ $((y + h)) -le "${1#*x}" ] ||
    fail "$2: the window's frame ($FRAME, inside $INSIDE) is not on the $1 screen"
}
close_orvane() {
  xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
  xdotool key --clearmodifiers alt+F4
  wait_for_exit Alt+F4 0
}

# First starts, then restarts: the same place every time, frame on screen.
for size in 1280x720 1024x600; do
  start_display "$size"
  new_profile "place-$size"
  start_orvane
  measure
  frame_on_screen "$size" "first start"
  first=$INSIDE
  echo "window-e2e: first start on $size: inside $INSIDE, frame $FRAME"
  close_orvane
  for run in 1 2 3; do
    start_orvane
    measure
    frame_on_screen "$size" "restart $run"
    [ "$INSIDE" = "$first" ] || fail "restart $run on $size moved the window: $first, then $INSIDE"
    close_orvane
  done
  echo "window-e2e: three restarts on $size in the same place"
  # A place kept on a larger screen, off this one's bottom right.
  sed -i '/^window_/d' "$PROFILE/config/orvane/settings.ini"
  printf 'window_x=%s\nwindow_y=%s\nwindow_width=900\nwindow_height=500\n' \
    $((${size%x*} - 300)) $((${size#*x} - 100)) >>"$PROFILE/config/orvane/settings.ini"
  start_orvane
  measure
  frame_on_screen "$size" "a kept place off the screen"
  close_orvane
  echo "window-e2e: a kept place off the $size screen pulled back: inside $INSIDE, frame $FRAME"
  stop_display
done

# Types one note (C-4, instrument 1) into the first row of the pattern.
type_note() {
  xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
  xdotool key --clearmodifiers alt+1
  sleep 0.3
  xdotool key z
  poll 10 title_is_unsaved || fail "the typed note left no \"*\" in the title"
}
title_is_unsaved() { case "$(xdotool getwindowname "$WINDOW" 2>/dev/null)" in \**) return 0 ;; *) return 1 ;; esac; }

# The copy left behind holds the typed note, and the next start offers it:
# Enter restores it, unsaved.
copy_holds_note() {
  local copy
  copy=$(copies | head -n 1)
  [ -n "$copy" ] || fail "$1: no copy of the unsaved work in $PROFILE/state/orvane/recovery"
  "$CLI" info "$copy" --patterns >copy.txt || fail "$1: orvane-cli cannot read the copy $copy"
  grep -q '^00 | C-4 01 ' copy.txt || fail "$1: the copy does not hold the typed note (see $SCRATCH/copy.txt)"
}
offered_next_start() {
  start_orvane
  title_is_unsaved && fail "$1: the next start shows unsaved work before it was restored"
  xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
  sleep 0.5
  xdotool key Return
  poll 10 title_is_unsaved || fail "$1: the next start did not offer the copy back (Enter restored nothing)"
  kill "$APP_PID"
  wait "$APP_PID" 2>/dev/null
  APP_PID=
}

start_display 1280x720
new_profile window-gone
start_orvane
type_note
xdotool windowclose "$WINDOW" || fail "xdotool cannot destroy the window"
wait_for_exit "the window was destroyed" 0
grep -q 'closed by another program; the unsaved changes are kept in' orvane.err ||
  fail "the program did not say where the unsaved work went"
copy_holds_note "window destroyed"
offered_next_start "window destroyed"
echo "window-e2e: the window destroyed from outside: the note kept and offered again"

new_profile display-gone
start_orvane
type_note
kill "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null
XVFB_PID=
wait_for_exit "the X server ended" 3
grep -q 'connection to the X server was lost; the unsaved changes are kept in' orvane.err ||
  fail "the program did not say where the unsaved work went"
copy_holds_note "X server ended"
stop_display
start_display 1280x720
offered_next_start "X server ended"
stop_display
echo "window-e2e: the X server ended: the note kept and offered again"
echo "window-e2e: passed"
