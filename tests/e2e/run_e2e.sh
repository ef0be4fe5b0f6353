#!/usr/bin/env bash
# End-to-end run of the real program on a virtual X display:
#   start it, load a song through File > Load module (mouse clicks, a typed
#   path, Enter), play it with Space for a while, take a screenshot, pause, click the
#   pattern editor and type three notes (each heard while its key is held,
#   with the song stopped), save the song under a new name (Ctrl+Shift+S, a
#   typed path, Enter), play the pattern with F6 and stop with F8 (silence
#   after it), close the window with Alt+F4; then require exit status 0, a
#   screenshot that is not one flat colour, sound in what the program
#   played, and exactly the three typed notes as the difference between the
#   loaded and the saved song (read back with orvane-cli).
#   Also: --help, --version (also into a full disk) and a usage error; the picture after playing
#   (drawn in parts) against the same picture drawn whole; a second run with
#   a song on the command line: its name in the window title, scaled with
#   Ctrl+= (drawn in parts against drawn whole again) and back with Ctrl+0,
#   saved again under a new name, then notes typed on German and French
#   keyboard layouts (the key left of X enters C whatever it is labelled)
#   with the title's "*" marker, saved in place with Ctrl+S and no dialog;
#   screenshots of an 8-channel song at 1024x600, 1280x720 and 1600x950; the
#   settings file after a clean exit, holding the recent files; a run
#   killed with SIGKILL after an edit (autosave after a second, as the
#   test's settings file says), whose song the next start offers back and
#   restores (Enter), to be saved with the edit in it; runs ended by
#   SIGTERM and by SIGHUP with an edit unsaved, which keep it for the next
#   start; and a
#   song edited with keys only (notes, Ctrl+Insert, Insert, Backspace,
#   Ctrl+Backspace, a block transposed and cleared) and saved, then undone
#   step by step with Ctrl+Z after a click on the status bar took the
#   keyboard from the pattern editor until Ctrl+S writes the unedited file
#   byte for byte, and redone with Ctrl+Y until it writes the edited one, the
#   title's "*" following the point where the song was saved; first
#   starts on 1280x720 and 1024x600 screens, whose window must fit, and a
#   close from the window manager with an edit unsaved, whose question must
#   show without any input (Escape cancels it); screenshots at 1024x600,
#   1280x720, 1600x950 and 1920x1080 at 100, 150 and 200 %.
# Settings and recovery files go to scratch folders (XDG_CONFIG_HOME,
# XDG_STATE_HOME).
# Sound goes through ALSA into a private configuration whose default device
# writes raw 16-bit stereo into a FIFO; a small reader drains it at a sound
# card's pace and keeps the start of it.
#
# usage: run_e2e.sh ORVANE ORVANE_CLI CORPUS_DIR SCRATCH_DIR
set -uo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 ORVANE ORVANE_CLI CORPUS_DIR SCRATCH_DIR" >&2
  exit 2
fi
ORVANE=$(realpath "$1")
CLI=$(realpath "$2")
CORPUS=$(realpath "$3")
SCRATCH=$(realpath -m "$4")
HERE=$(cd "$(dirname "$0")" && pwd)
TOOLS_PY=python3

E2E_NAME=e2e
E2E_LOGS="orvane.err orvane.out xvfb.log"
# shellcheck source=e2e_lib.sh
. "$HERE/e2e_lib.sh"

require_tools Xvfb xdotool xwd python3 mkfifo cmp setxkbmap
new_scratch
SETTINGS="$SCRATCH/config/orvane/settings.ini"
RECOVERY="$SCRATCH/state/orvane/recovery"
# Unsaved changes are kept aside a second after they are made.
printf 'autosave_seconds=1\n' >"$SETTINGS"

SCREEN_PID=
E2E_PIDS=SCREEN_PID

# A song whose first seconds are not silent, so playing it must be heard,
# and whose instrument 1 has a sample, so a typed note is heard too.
SONG=
for candidate in "$CORPUS"/*.mod; do
  [ -f "$candidate" ] || continue
  "$CLI" info "$candidate" 2>/dev/null | grep -Eq '^  01 .* length [1-9]' || continue
  if "$CLI" render "$candidate" probe.wav --seconds 2 >/dev/null 2>&1 && $TOOLS audio probe.wav 44 >/dev/null; then
    SONG=$candidate
    break
  fi
done
rm -f probe.wav
[ -n "$SONG" ] || fail "no song in $CORPUS makes sound in its first two seconds with a sample in slot 1"
echo "e2e: song $SONG"

start_xvfb 1920x1080
echo "e2e: display $DISPLAY"
start_fifo_sound $((44100 * 4 * 60))

title_is() { [ "$(xdotool getwindowname "$WINDOW" 2>/dev/null)" = "$1" ]; }
# Bytes of sound the program has played so far (the sink keeps them all).
# Bytes captured so far, on a whole frame (4 bytes) so that reads start on one.
heard() { echo $(($(stat -c %s audio.raw) / 4 * 4)); }
shot() { xwd -silent -id "$WINDOW" >"$1" 2>/dev/null && cp "$1" now.xwd 2>/dev/null; }
drawn() { shot first.xwd && $TOOLS drawn first.xwd; }

# Starts the program with the given arguments and waits for its window.
start_orvane() {
  env -u WAYLAND_DISPLAY HOME="$SCRATCH/home" XDG_CONFIG_HOME="$SCRATCH/config" XDG_STATE_HOME="$SCRATCH/state" \
    SDL_VIDEODRIVER=x11 ALSA_CONFIG_PATH="$SCRATCH/asound.conf" \
    PULSE_SERVER="unix:$SCRATCH/no-pulse-server" "$ORVANE" "$@" >orvane.out 2>orvane.err &
  APP_PID=$!
  poll 30 find_window || fail "the window \"Orvane\" did not appear"
  echo "e2e: window $WINDOW"
  poll 30 drawn || fail "the window stays blank"
}

# --help and --version answer on standard output without opening a window
# (there is no display to open one on); anything unknown is a usage error.
for option in --help --version; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$ORVANE" "$option" 2>orvane.err) || fail "orvane $option failed"
  [ -s orvane.err ] && fail "orvane $option wrote to standard error"
  case "$option:$out" in
    --help:usage:\ orvane*|--version:orvane\ [0-9]*) ;;
    *) fail "orvane $option printed: $out" ;;
  esac
  # Output that cannot be written (a full disk) is an error.
  env -u DISPLAY -u WAYLAND_DISPLAY "$ORVANE" "$option" >/dev/full 2>orvane.err &&
    fail "orvane $option >/dev/full ended with status 0"
  grep -q '^orvane: cannot write to standard output: ' orvane.err ||
    fail "orvane $option >/dev/full did not say why: $(cat orvane.err)"
done
env -u DISPLAY -u WAYLAND_DISPLAY "$ORVANE" --no-such-option >orvane.out 2>orvane.err
status=$?
[ "$status" -eq 2 ] || fail "orvane --no-such-option ended with status $status, not 2"
grep -q '^usage: orvane' orvane.err || fail "orvane --no-such-option printed no usage"
[ -s orvane.out ] && fail "orvane --no-such-option wrote to standard output"
echo "e2e: --help, --version and a usage error"

start_orvane

# Whether the window now looks clearly different from screenshot $1 (a modal
# dialog dims everything behind it).
changed_from() {
  shot changed.xwd || return 1
  $TOOLS changed "$1" changed.xwd
}

# Whether the window has stopped changing (a blinking text cursor aside).
settled() {
  shot settle-a.xwd || return 1
  sleep 0.3
  shot settle-b.xwd || return 1
  local differing total
  differing=$(cmp -l settle-a.xwd settle-b.xwd 2>/dev/null | wc -l)
  total=$(stat -c %s settle-b.xwd)
  [ "$differing" -lt $((total / 200)) ]
}

xdotool mousemove --window "$WINDOW" 800 500
xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"

# Presses KEY (xdotool key arguments) until the window differs from the
# screenshot SHOT, three times at most; DOES names the press in messages.
key_until_changed() {
  local key=$1 shot=$2 does=$3 attempt
  for attempt in 1 2 3; do
    xdotool key --clearmodifiers "$key"
    poll 10 changed_from "$shot" && return 0
    echo "e2e: warning: $does had no effect (attempt $attempt)"
  done
  return 1
}

# Save as (Ctrl+Shift+S) to PATH from the window as the screenshot SHOT
# shows it; fails the run unless the file is written.
save_as() {
  local shot=$1 path=$2
  key_until_changed ctrl+shift+s "$shot" "Ctrl+Shift+S" || fail "Ctrl+Shift+S did not open the save dialog"
  poll 20 settled || fail "the save dialog keeps changing"
  sleep 0.5
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 -- "$path"
  xdotool key Return
  poll 15 test -s "$path" || fail "the song was not saved to $path"
}

# The pointer is moved by small relative steps at the end: SDL takes the
# pointer's screen position from relative motion, and a plain warp would
# leave it stale.
click_at() {
  xdotool mousemove --window "$WINDOW" "$1" "$2"
  xdotool mousemove_relative 1 0
  xdotool mousemove_relative -- -1 0
  sleep 0.3
  xdotool mousedown 1
  sleep 0.05
  xdotool mouseup 1
  sleep 0.3
}

# File > Load module... with the mouse (the menu bar's items sit at fixed
# places at the 96 dpi of the virtual display); the dialog opens with its name
# field taking the keyboard.
echo "e2e: window drawn"
poll 30 settled || fail "the window keeps changing"
shot before.xwd
opened=no
for attempt in 1 2 3; do
  click_at 26 11
  sleep 0.5
  click_at 60 59
  if poll 10 changed_from before.xwd; then
    opened=yes
    break
  fi
  echo "e2e: warning: File > Load module... had no effect (attempt $attempt)"
  xdotool key Escape
  sleep 0.5
done
[ "$opened" = yes ] || fail "File > Load module... did not open the file dialog"
echo "e2e: file dialog open"
poll 20 settled || fail "the file dialog keeps changing"
sleep 0.5
shot dialog.xwd
loaded=no
for attempt in 1 2; do
  # A second attempt replaces whatever the field holds.
  [ "$attempt" -eq 2 ] && xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 -- "$SONG"
  xdotool key Return
  if poll 15 changed_from dialog.xwd; then
    loaded=yes
    break
  fi
done
[ "$loaded" = yes ] || fail "the file dialog did not take the path of $SONG"
echo "e2e: file dialog closed after $attempt attempt(s)"
sleep 0.5

# Play for a while, and look at it.
xdotool key space
sleep 2.5
shot playing.xwd || fail "no screenshot"
$TOOLS screenshot playing.xwd screenshot.png || fail "the screenshot shows nothing"

# Pause, give the pattern editor the keyboard by clicking its edge, and
# type three notes on the lower piano row: C, D and E of octave 4 with
# instrument 1, into rows 0, 1 and 2 of the first channel.
xdotool key space

# Only what changes is drawn, so what the window shows now was drawn in parts
# while the song played: it must be exactly what drawing it whole shows. A
# resize there and back draws it whole.
point_at() {
  xdotool mousemove --window "$WINDOW" "$1" "$2"
  xdotool mousemove_relative 1 0
  xdotool mousemove_relative -- -1 0
}
point_at 1590 940
poll 20 settled || fail "the window keeps changing after pausing"
shot in-parts.xwd
xdotool windowsize "$WINDOW" 1500 900
sleep 0.5
xdotool windowsize "$WINDOW" 1600 950
sleep 0.5
poll 20 settled || fail "the window keeps changing after a resize"
shot whole.xwd
$TOOLS same in-parts.xwd whole.xwd || fail "the picture drawn in parts differs from the picture drawn whole"
echo "e2e: the picture drawn in parts is the picture drawn whole"

# A click on the pattern editor's left edge, low in the window (below the
# upper area at every scale), gives it the keyboard without moving the cursor.
click_pattern() {
  local height
  height=$(xdotool getwindowgeometry "$WINDOW" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p')
  click_at 2 $((height * 8 / 10))
}
click_pattern
# The cursor followed the song while it played; Home takes it back to
# the first row.
xdotool key Home
sleep 0.2
# Each note sounds while its key is held, the song stopped.
HEARD_FROM=$(heard)
for key in z x c; do
  xdotool keydown "$key"
  sleep 0.4
  xdotool keyup "$key"
  sleep 0.15
done
sleep 0.3
HEARD_TO=$(heard)
$TOOLS audio audio.raw "$HEARD_FROM" $((HEARD_TO - HEARD_FROM)) || fail "the typed notes were not heard"
echo "e2e: typed notes heard"

# Save under a new name in the scratch folder: Save as asks even for a song
# that has its file.
poll 20 settled || fail "the window keeps changing after typing notes"
shot typed.xwd
save_as typed.xwd "$SCRATCH/saved.mod"
poll 10 title_is "saved.mod - Orvane" || fail "the window title is \"$(xdotool getwindowname "$WINDOW")\" after saving"
echo "e2e: song saved"

# F6 plays the pattern (the typed notes are in it), F8 stops: silence after.
xdotool key F6
sleep 1.5
PLAYED_TO=$(heard)
xdotool key F8
# What the output had already taken (its buffer and the FIFO's) still comes.
sleep 1.0
STOPPED_FROM=$(heard)
sleep 1.5
STOPPED_TO=$(heard)
$TOOLS audio audio.raw $((PLAYED_TO - 44100 * 4)) $((44100 * 4)) || fail "F6 played nothing"
$TOOLS silent audio.raw "$STOPPED_FROM" $((STOPPED_TO - STOPPED_FROM)) || fail "the song still sounds after F8"
echo "e2e: F6 played the pattern and F8 stopped it"

close_orvane

# A clean exit keeps the settings: the recent files newest first (the saved
# song, then the loaded one), and the autosave period of the test.
[ -s "$SETTINGS" ] || fail "no settings file after a clean exit"
[ "$(grep '^recent=' "$SETTINGS" | head -n 2)" = "$(printf 'recent=%s\nrecent=%s' "$SCRATCH/saved.mod" "$SONG")" ] ||
  fail "the settings file does not list the recent files (see $SETTINGS)"
grep -qx 'autosave_seconds=1' "$SETTINGS" || fail "the settings file lost autosave_seconds (see $SETTINGS)"
echo "e2e: settings kept"

# The saved song differs from the loaded one by exactly the typed notes.
"$CLI" info "$SONG" --patterns >loaded.txt || fail "orvane-cli cannot read $SONG"
"$CLI" info "$SCRATCH/saved.mod" --patterns >saved.txt || fail "orvane-cli cannot read the saved song"
$TOOLS notes loaded.txt saved.txt "00:C-4 01" "01:D-4 01" "02:E-4 01" || fail "the saved song does not hold the typed notes"

# A song given on the command line, by a path relative to the working folder,
# is what the program shows, with its name in the window title: saved again
# at once under a new name, it is the same song.
cp "$SONG" "$SCRATCH/from-command-line.mod" || fail "cannot copy $SONG"
start_orvane from-command-line.mod
xdotool mousemove --window "$WINDOW" 800 500
xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
poll 30 settled || fail "the window keeps changing"
title_is "from-command-line.mod - Orvane" || fail "the window title is \"$(xdotool getwindowname "$WINDOW")\""

# The interface one step larger (Ctrl+=), then drawn in parts as the pointer
# moves: it is what drawing it whole shows. Ctrl+0 goes back to the
# display's scale (the later steps click at places of that scale).
shot unscaled.xwd
xdotool key --clearmodifiers ctrl+equal
poll 10 changed_from unscaled.xwd || fail "Ctrl+= did not scale the interface"
point_at 1590 940
poll 20 settled || fail "the window keeps changing after scaling"
shot scaled-parts.xwd
xdotool windowsize "$WINDOW" 1500 900
sleep 0.5
xdotool windowsize "$WINDOW" 1600 950
sleep 0.5
poll 20 settled || fail "the window keeps changing after a resize"
shot scaled-whole.xwd
$TOOLS same scaled-parts.xwd scaled-whole.xwd || fail "the scaled picture drawn in parts differs from it drawn whole"
grep -qx 'ui_scale=1.1' "$SETTINGS" || fail "the settings file does not hold the new scale"
xdotool key --clearmodifiers ctrl+0
poll 10 changed_from scaled-whole.xwd || fail "Ctrl+0 did not bring the display's scale back"
xdotool mousemove --window "$WINDOW" 800 500
poll 20 settled || fail "the window keeps changing after Ctrl+0"
echo "e2e: scaled, and back"
shot opened.xwd
save_as opened.xwd "$SCRATCH/resaved.mod"
"$CLI" info "$SCRATCH/resaved.mod" --patterns >resaved.txt || fail "orvane-cli cannot read the saved song"
cmp -s loaded.txt resaved.txt || fail "orvane from-command-line.mod did not show the song (see loaded.txt, resaved.txt)"
poll 10 title_is "resaved.mod - Orvane" || fail "the window title is \"$(xdotool getwindowname "$WINDOW")\" after Save as"
echo "e2e: a song given on the command line, its name in the title"

# Notes by the keys' places: on a German keyboard the key left of X is Y,
# on a French one W; both enter C (octave 4), and the key in Q's place on a
# French keyboard (A) enters the C above. Shortcuts keep the layout's own
# letters. The title marks the unsaved changes; Ctrl+S saves them in place.
restore_layout() { setxkbmap us 2>/dev/null; }
trap 'restore_layout; e2e_cleanup' EXIT
poll 20 settled || fail "the window keeps changing after saving"
click_pattern
setxkbmap de || fail "setxkbmap de failed (scripts/install-deps.sh installs x11-xkb-utils)"
sleep 0.5
xdotool key y
poll 10 title_is "*resaved.mod - Orvane" || fail "the title shows no unsaved changes: \"$(xdotool getwindowname "$WINDOW")\""
setxkbmap fr || fail "setxkbmap fr failed"
sleep 0.5
xdotool key w
sleep 0.2
xdotool key a
sleep 0.3
shot layouts.xwd
xdotool key --clearmodifiers ctrl+s
poll 10 title_is "resaved.mod - Orvane" || fail "Ctrl+S did not save in place: \"$(xdotool getwindowname "$WINDOW")\""
sleep 0.5
changed_from layouts.xwd && fail "Ctrl+S on a song with a file opened a dialog"
restore_layout
"$CLI" info "$SCRATCH/resaved.mod" --patterns >layouts.txt || fail "orvane-cli cannot read the song saved in place"
$TOOLS notes loaded.txt layouts.txt "00:C-4 01" "01:C-4 01" "02:C-5 01" ||
  fail "German and French layouts did not enter C-4, C-4, C-5 (see layouts.txt)"
echo "e2e: notes by key place on German and French layouts, saved in place with Ctrl+S"
close_orvane

# The undo history, with keys only. The song as the program saves it
# unedited, then nine edits (three notes, Ctrl+Insert, Insert, Backspace,
# Ctrl+Backspace, a block transposed, another cleared), saved. A click on the
# status bar takes the keyboard from the pattern editor: Ctrl+Z and Ctrl+Y
# still act. One Ctrl+Z leaves the save point ("*"), Ctrl+Y comes back to it;
# undone to the start, Ctrl+S writes the unedited file again byte for byte;
# redone to the end, the edited one.
cp "$SONG" "$SCRATCH/undo.mod" || fail "cannot copy $SONG"
start_orvane undo.mod
xdotool mousemove --window "$WINDOW" 800 500
xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
poll 30 settled || fail "the window keeps changing"
click_pattern
xdotool key --clearmodifiers ctrl+s
poll 10 settled || fail "the window keeps changing after Ctrl+S"
cp "$SCRATCH/undo.mod" unedited.mod
edit_keys() {
  local key
  for key in "$@"; do
    xdotool key --clearmodifiers "$key"
    sleep 0.12
  done
}
edit_keys z x c Up Up ctrl+Insert Insert Down Down BackSpace ctrl+BackSpace Prior \
  shift+Down shift+Down shift+Down shift+Right ctrl+Up \
  Down Down Down Down Down Down Down Down shift+Down shift+Down Delete
poll 10 title_is "*undo.mod - Orvane" || fail "the edits left no \"*\": \"$(xdotool getwindowname "$WINDOW")\""
xdotool key --clearmodifiers ctrl+s
poll 10 title_is "undo.mod - Orvane" || fail "Ctrl+S did not save the edits: \"$(xdotool getwindowname "$WINDOW")\""
cp "$SCRATCH/undo.mod" edited.mod
"$CLI" info unedited.mod --patterns >unedited.txt || fail "orvane-cli cannot read the unedited song"
"$CLI" info edited.mod --patterns >edited.txt || fail "orvane-cli cannot read the edited song"
$TOOLS edited unedited.txt edited.txt 3 || fail "the saved song does not hold the edits (see edited.txt)"
STATUS_Y=$(($(xdotool getwindowgeometry "$WINDOW" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p') - 8))
click_at 700 "$STATUS_Y"
xdotool key --clearmodifiers ctrl+z
poll 10 title_is "*undo.mod - Orvane" || fail "Ctrl+Z off the pattern editor did not undo: \"$(xdotool getwindowname "$WINDOW")\""
xdotool key --clearmodifiers ctrl+y
poll 10 title_is "undo.mod - Orvane" || fail "Ctrl+Y back to the save point left the \"*\": \"$(xdotool getwindowname "$WINDOW")\""
edit_keys ctrl+z ctrl+z ctrl+z ctrl+z ctrl+z ctrl+z ctrl+z ctrl+z ctrl+z ctrl+z ctrl+z
poll 10 title_is "*undo.mod - Orvane" || fail "undone to the start, the title shows no \"*\""
xdotool key --clearmodifiers ctrl+s
poll 10 title_is "undo.mod - Orvane" || fail "Ctrl+S after undoing did not save"
poll 10 cmp -s "$SCRATCH/undo.mod" unedited.mod || fail "undone to the start, the song is not saved as it was loaded"
edit_keys ctrl+y ctrl+y ctrl+y ctrl+y ctrl+y ctrl+y ctrl+y ctrl+y ctrl+y ctrl+y ctrl+y
poll 10 title_is "*undo.mod - Orvane" || fail "redone to the end, the title shows no \"*\""
xdotool key --clearmodifiers ctrl+s
poll 10 title_is "undo.mod - Orvane" || fail "Ctrl+S after redoing did not save"
poll 10 cmp -s "$SCRATCH/undo.mod" edited.mod || fail "redone to the end, the song is not saved as it was edited"
close_orvane
echo "e2e: edits undone and redone with keys off the pattern editor, saved byte for byte both ways"

# What an 8-channel song looks like at three window sizes.
EIGHT="$CORPUS/ironseed-combat.mod"
[ -f "$EIGHT" ] || EIGHT="$SONG"
start_orvane "$EIGHT"
for size in 1600x950 1280x720 1024x600; do
  xdotool windowsize "$WINDOW" "${size%x*}" "${size#*x}"
  sleep 0.5
  point_at 5 300
  poll 20 settled || fail "the window keeps changing at $size"
  shot "layout-$size.xwd" || fail "no screenshot at $size"
  $TOOLS screenshot "layout-$size.xwd" "layout-$size.png" || fail "the window at $size shows nothing"
done
# The same song at 1280x720 with the interface at 150 % and 200 % (Ctrl+=
# steps 100, 110, 125, 150, 175, 200), then back to the display's scale.
xdotool windowsize "$WINDOW" 1280 720
for step in 150:3 200:2; do
  for _ in $(seq 1 "${step#*:}"); do
    xdotool key --clearmodifiers ctrl+equal
    sleep 0.3
  done
  point_at 5 300
  poll 20 settled || fail "the window keeps changing at ${step%:*} %"
  shot "layout-1280x720-${step%:*}.xwd" || fail "no screenshot at ${step%:*} %"
  $TOOLS screenshot "layout-1280x720-${step%:*}.xwd" "layout-1280x720-${step%:*}.png" ||
    fail "the window at ${step%:*} % shows nothing"
done
xdotool key --clearmodifiers ctrl+0
close_orvane
echo "e2e: screenshots layout-1600x950.png, layout-1280x720.png, layout-1024x600.png," \
  "layout-1280x720-150.png, layout-1280x720-200.png"

# Crash recovery: an edit, kept aside a second later, then SIGKILL; the next
# start offers the song back and Enter restores it, unsaved, under its own
# path. Saved under a new name, it holds the edit.
cp "$SONG" "$SCRATCH/crash.mod" || fail "cannot copy $SONG"
start_orvane crash.mod
xdotool mousemove --window "$WINDOW" 800 500
xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
poll 30 settled || fail "the window keeps changing"
click_pattern
for key in z x c; do
  xdotool key "$key"
  sleep 0.15
done
kept() { compgen -G "$RECOVERY/*.mod" >/dev/null; }
poll 15 kept || fail "no copy of the unsaved song appeared in $RECOVERY"
sleep 0.5
COPY=$(compgen -G "$RECOVERY/*.mod" | head -n 1)
[ "$(cat "${COPY%.mod}.path")" = "$SCRATCH/crash.mod" ] || fail "the copy does not name the song's own file"
kill -KILL "$APP_PID"
wait "$APP_PID" 2>/dev/null
APP_PID=
[ -f "$COPY" ] || fail "the copy went with the killed program"
echo "e2e: killed with an unsaved edit, its copy kept"

start_orvane
xdotool mousemove --window "$WINDOW" 800 500
xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
poll 30 settled || fail "the window keeps changing"
shot offered.xwd
key_until_changed Return offered.xwd "Enter on the question" ||
  fail "the start did not offer the song back, or Enter did not restore it"
[ -f "$COPY" ] && fail "the restored copy is still offered under its old name"
poll 20 settled || fail "the window keeps changing after restoring"
poll 10 title_is "*crash.mod - Orvane" || fail "the restored song is not shown unsaved under its own name: \"$(xdotool getwindowname "$WINDOW")\""
shot restored.xwd
save_as restored.xwd "$SCRATCH/restored.mod"
close_orvane
"$CLI" info "$SCRATCH/restored.mod" --patterns >restored.txt || fail "orvane-cli cannot read the restored song"
$TOOLS notes loaded.txt restored.txt "00:C-4 01" "01:D-4 01" "02:E-4 01" || fail "the restored song does not hold the edit"
kept && fail "copies of unsaved work remain after a clean exit: $(ls "$RECOVERY")"
grep -qx "recent=$SCRATCH/restored.mod" "$SETTINGS" || fail "the settings file does not list the restored song's new file"
echo "e2e: the song of a killed program restored"

# Told to end by a termination signal, or by the terminal going away (SIGHUP),
# with an edit unsaved, the program ends normally and keeps the edit for the
# next start.
for signal in TERM HUP; do
  start_orvane crash.mod
  xdotool mousemove --window "$WINDOW" 800 500
  xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
  poll 30 settled || fail "the window keeps changing"
  click_pattern
  xdotool key z
  sleep 0.3
  kill -"$signal" "$APP_PID"
  wait_for_exit "SIG$signal"
  kept || fail "SIG$signal lost the unsaved edit"
  echo "e2e: an edit kept through SIG$signal"
  # Not offered back to the next run of this test.
  rm -f "$RECOVERY"/*
done

# Small and large screens, each on an X server of its own, with settings of
# its own. A first start on a 1280x720 and a 1024x600 screen fits the window
# on the screen; then, with the window as large as the screen, screenshots
# at 100, 150 and 200 % for a person to look at. On the small screen a close
# from the window manager with an edit unsaved shows the question at once,
# with no input after it, and Escape answers it as Cancel.
on_screen() {
  local size=$1
  local main_server=$XVFB_PID
  start_xvfb "$size"
  SCREEN_PID=$XVFB_PID
  XVFB_PID=$main_server
  rm -rf "$SCRATCH/config-$size" "$SCRATCH/state-$size"
  mkdir -p "$SCRATCH/config-$size/orvane"
  printf 'autosave_seconds=0\n' >"$SCRATCH/config-$size/orvane/settings.ini"
}
leave_screen() {
  if [ -n "$APP_PID" ]; then
    kill "$APP_PID" 2>/dev/null
    wait "$APP_PID" 2>/dev/null
    APP_PID=
  fi
  kill "$SCREEN_PID" 2>/dev/null
  wait "$SCREEN_PID" 2>/dev/null
  SCREEN_PID=
  export DISPLAY="$MAIN_DISPLAY"
}
start_on_screen() {
  local size=$1
  shift
  env -u WAYLAND_DISPLAY HOME="$SCRATCH/home" XDG_CONFIG_HOME="$SCRATCH/config-$size" \
    XDG_STATE_HOME="$SCRATCH/state-$size" SDL_VIDEODRIVER=x11 ALSA_CONFIG_PATH="$SCRATCH/asound.conf" \
    PULSE_SERVER="unix:$SCRATCH/no-pulse-server" "$ORVANE" "$@" >orvane.out 2>orvane.err &
  APP_PID=$!
  poll 30 find_window || fail "the window did not appear on a $size screen"
  poll 30 drawn || fail "the window stays blank on a $size screen"
}
MAIN_DISPLAY=$DISPLAY
for size in 1280x720 1024x600; do
  on_screen "$size"
  start_on_screen "$size" "$EIGHT"
  geometry=$(xdotool getwindowgeometry --shell "$WINDOW")
  eval "$geometry"
  [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le "${size%x*}" ] && [ $((Y + HEIGHT)) -le "${size#*x}" ] ||
    fail "on a $size screen the window is ${WIDTH}x${HEIGHT} at $X,$Y: not on the screen"
  echo "e2e: on a $size screen the window is ${WIDTH}x${HEIGHT} at $X,$Y"
  if [ "$size" = 1024x600 ]; then
    # Alt+1: the keyboard to the pattern editor; z enters a note.
    xdotool key --clearmodifiers alt+1
    sleep 0.3
    xdotool key z
    poll 10 settled || fail "the window keeps changing after an edit"
    shot before-close.xwd || fail "no screenshot before the close"
    "$TOOLS_PY" "$HERE/e2e_tools.py" wmclose "$WINDOW" || fail "cannot ask the window to close"
    # No input from here on: the question must show by itself.
    poll 5 changed_from before-close.xwd || fail "a close from the window manager shows nothing without input"
    kill -0 "$APP_PID" 2>/dev/null || fail "the program ended with an edit unsaved"
    shot close-question.xwd && $TOOLS screenshot close-question.xwd close-question.png >/dev/null
    xdotool key Escape
    sleep 0.5
    poll 10 settled || fail "the window keeps changing after Escape"
    shot after-escape.xwd || fail "no screenshot after Escape"
    $TOOLS changed close-question.xwd after-escape.xwd >/dev/null || fail "Escape did not close the question"
    kill -0 "$APP_PID" 2>/dev/null || fail "Escape ended the program"
    echo "e2e: a close from the window manager asks at once; Escape cancels"
  fi
  leave_screen
done
for size in 1024x600 1280x720 1600x950 1920x1080; do
  on_screen "$size"
  printf 'autosave_seconds=0\nwindow_x=0\nwindow_y=0\nwindow_width=%s\nwindow_height=%s\n' \
    "${size%x*}" "${size#*x}" >"$SCRATCH/config-$size/orvane/settings.ini"
  start_on_screen "$size" "$EIGHT"
  # Ctrl+= steps 100, 110, 125, 150, 175, 200 %.
  for step in 100:0 150:3 200:2; do
    for _ in $(seq 1 "${step#*:}"); do
      xdotool key --clearmodifiers ctrl+equal
      sleep 0.2
    done
    poll 20 settled || fail "the window keeps changing at $size, ${step%:*} %"
    shot "screen-$size-${step%:*}.xwd" || fail "no screenshot at $size, ${step%:*} %"
    $TOOLS screenshot "screen-$size-${step%:*}.xwd" "screen-$size-${step%:*}.png" >/dev/null ||
      fail "the window at $size, ${step%:*} % shows nothing"
  done
  leave_screen
done
echo "e2e: screenshots screen-SIZE-PERCENT.png at 1024x600, 1280x720, 1600x950 and 1920x1080, 100/150/200 %"

kill "$SINK_PID" 2>/dev/null
wait "$SINK_PID" 2>/dev/null
SINK_PID=
$TOOLS audio audio.raw || fail "no sound was played (see orvane.err)"

rm -f ./*.xwd
echo "e2e: passed (screenshot: $SCRATCH/screenshot.png)"
