#!/usr/bin/env bash
# A song made from nothing with the keyboard alone: the real program on a
# virtual X display, sent key events only (xdotool key and type; the pointer
# is never moved or clicked). From the empty song it starts with:
#   - three WAV files of the run's folder loaded into instruments 1, 2 and 3
#     (load_sample, the path typed into the file dialog, Enter, and Enter
#     again for the import's choices; next_instrument in between);
#   - notes on the four channels with edit step 2 (rows 0, 2, 4 ... 30),
#     instrument 1, 2, 3 and 1, with the piano keys; edit mode turned off,
#     a piano key writes nothing, and on again;
#   - the pattern duplicated (after its step in the order list), a block of
#     the copy (channels 1-2, rows 0-7) transposed two semitones up, and the
#     current instrument (2) set on another block (channels 3-4, rows 8-15);
#   - the order list built with its own keys (Alt+3): 0 1 0 1;
#   - the song saved through the File menu opened with open_menu (Down,
#     Down, Enter: Save module; the path typed into the dialog);
#   - the song exported with export_song into a WAV file.
# The saved file is read back with `orvane-cli info --patterns` and every
# cell checked; the export must decode (sox) and not be silent. Screenshots
# of the pattern full of notes with the cursor at rows 0, 20 and 63 are left
# in the run's folder (keyboard-song-row*.png) for a person to look at.
#
# With "rebound", a keys.ini moves the commands the run uses most to other
# chords (duplicate_pattern, transpose_block_up, set_block_instrument,
# export_song, edit_mode, open_menu, load_sample, next_instrument) and the
# run presses those; the old chords of duplicate_pattern, edit_mode,
# export_song and open_menu are pressed too and must do nothing. That run
# is on a 1024x600 screen, the other on 1280x720.
#
# usage: run_keyboard_song_e2e.sh ORVANE ORVANE_CLI SCRATCH_DIR [rebound]
set -uo pipefail

if [ $# -lt 3 ] || [ $# -gt 4 ] || { [ $# -eq 4 ] && [ "$4" != rebound ]; }; then
  echo "usage: $0 ORVANE ORVANE_CLI SCRATCH_DIR [rebound]" >&2
  exit 2
fi
ORVANE=$(realpath "$1")
CLI=$(realpath "$2")
SCRATCH=$(realpath -m "$3")
REBOUND=${4:-}
HERE=$(cd "$(dirname "$0")" && pwd)

E2E_NAME=keyboard-song-e2e${REBOUND:+-rebound}
E2E_LOGS="orvane.err orvane.out"
# shellcheck source=e2e_lib.sh
. "$HERE/e2e_lib.sh"

require_tools Xvfb xdotool xwd python3 mkfifo cmp sox
new_scratch

# The chords the run presses (xdotool key names), Orvane's own or those
# the key file gives.
LOAD_SAMPLE=ctrl+shift+o
NEXT_INSTRUMENT=shift+period
PREVIOUS_INSTRUMENT=shift+comma
EDIT_STEP_2=ctrl+shift+2
EDIT_MODE=shift+space
DUPLICATE_PATTERN=ctrl+shift+d
TRANSPOSE_BLOCK_UP=ctrl+Up
SET_BLOCK_INSTRUMENT=ctrl+shift+i
OPEN_MENU=F10
EXPORT_SONG=ctrl+e
SIZE=1280x720
if [ -n "$REBOUND" ]; then
  cat >"$SCRATCH/config/orvane/keys.ini" <<'KEYS'
# Another musician's keys
duplicate_pattern = Alt+D
transpose_block_up = Alt+Up
set_block_instrument = Alt+I
export_song = F12
edit_mode = Ctrl+Space
open_menu = F9
load_sample = Alt+O
next_instrument = Alt+Right
KEYS
  OLD_DUPLICATE_PATTERN=$DUPLICATE_PATTERN OLD_EDIT_MODE=$EDIT_MODE OLD_EXPORT_SONG=$EXPORT_SONG OLD_OPEN_MENU=$OPEN_MENU
  DUPLICATE_PATTERN=alt+d
  TRANSPOSE_BLOCK_UP=alt+Up
  SET_BLOCK_INSTRUMENT=alt+i
  EXPORT_SONG=F12
  EDIT_MODE=ctrl+space
  OPEN_MENU=F9
  LOAD_SAMPLE=alt+o
  NEXT_INSTRUMENT=alt+Right
  SIZE=1024x600
fi
printf 'autosave_seconds=0\nwindow_x=0\nwindow_y=0\nwindow_width=%s\nwindow_height=%s\n' \
  "${SIZE%x*}" "${SIZE#*x}" >"$SCRATCH/config/orvane/settings.ini"

# Three short samples of their own sound: a sine, a square and a saw.
python3 - <<'WAVS' || fail "cannot write the samples"
import math, struct, wave
for number, shape in ((1, "sine"), (2, "square"), (3, "saw")):
    rate, frames, hz = 22050, 5512, 220.0 * number
    data = bytearray()
    for i in range(frames):
        phase = (i * hz / rate) % 1.0
        value = {"sine": math.sin(2 * math.pi * phase), "square": 1.0 if phase < 0.5 else -1.0,
                 "saw": 2.0 * phase - 1.0}[shape]
        data += struct.pack("<h", int(value * 0.6 * (1.0 - i / frames) * 32767))
    with wave.open("s%d.wav" % number, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(data))
WAVS

start_xvfb "$SIZE"
start_fifo_sound 0

shot() { xwd -silent -id "$WINDOW" >"$1" 2>/dev/null && cp "$1" now.xwd 2>/dev/null; }
drawn() { shot first.xwd && $TOOLS drawn first.xwd; }
title_is() { [ "$(xdotool getwindowname "$WINDOW" 2>/dev/null)" = "$1" ]; }
settled() {
  shot settle-a.xwd || return 1
  sleep 0.3
  shot settle-b.xwd || return 1
  $TOOLS same settle-a.xwd settle-b.xwd >/dev/null
}
# Keys pressed one after another; the program draws a frame for each.
keys() {
  local key
  for key in "$@"; do
    xdotool key --clearmodifiers "$key"
    sleep 0.08
  done
}
# The piano keys of a channel (one word each), quickly.
play() {
  # shellcheck disable=SC2086
  xdotool key --clearmodifiers --delay 40 $1
}
# A path typed into the file dialog that has just opened, and Enter.
answer() {
  sleep 0.3
  xdotool type --delay 15 "$1"
  keys Return
}
# The window once the keys sent have all been handled, kept as PNG for a
# person to look at. (Keys sent quickly wait in the program's queue.)
keep() {
  poll 10 settled || fail "the window keeps changing"
  cp settle-b.xwd "$1.xwd" && $TOOLS screenshot "$1.xwd" "$1.png" >/dev/null 2>&1 && rm -f "$1.xwd"
}
# Presses an old chord and requires the window to stay as it was (the menu
# or the dialog it stood for does not open, nothing is written).
does_nothing() {
  poll 10 settled || fail "the window keeps changing"
  keys "$1"
  sleep 0.6
  shot after-old.xwd
  $TOOLS same settle-b.xwd after-old.xwd >/dev/null || fail "$1, moved away by keys.ini, still acts"
}

env -u WAYLAND_DISPLAY HOME="$SCRATCH/home" XDG_CONFIG_HOME="$SCRATCH/config" XDG_STATE_HOME="$SCRATCH/state" \
  SDL_VIDEODRIVER=x11 ALSA_CONFIG_PATH="$SCRATCH/asound.conf" \
  PULSE_SERVER="unix:$SCRATCH/no-pulse-server" "$ORVANE" >orvane.out 2>orvane.err &
APP_PID=$!
poll 30 find_window || fail "the window \"Orvane\" did not appear"
poll 30 drawn || fail "the window stays blank"
xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
poll 30 settled || fail "the window keeps changing"
poll 10 title_is "Untitled.mod - Orvane" || fail "no new song at start: \"$(xdotool getwindowname "$WINDOW")\""
STARTED=$SECONDS

# Three samples into instruments 1, 2 and 3.
for number in 1 2 3; do
  [ "$number" -gt 1 ] && keys "$NEXT_INSTRUMENT"
  keys "$LOAD_SAMPLE"
  answer "$SCRATCH/s$number.wav"
  sleep 0.3
  keys Return
done
poll 10 title_is "*Untitled.mod - Orvane" || fail "loading the samples changed nothing"

# Edit step 2; the four channels, each from row 0: instrument 1, 2, 3, 1.
keys "$EDIT_STEP_2" "$PREVIOUS_INSTRUMENT" "$PREVIOUS_INSTRUMENT"
CH1="z x c v b n m z x c v b n m z x"
CH2="z s x d c v g b h n j m z s x d"
CH3="q w e r t y u q w e r t y u q w"
CH4="m n b v c x z m n b v c x z m n"
play "$CH1"
keys Tab "$NEXT_INSTRUMENT" Home
play "$CH2"
keys Tab "$NEXT_INSTRUMENT" Home
play "$CH3"
keys Tab "$PREVIOUS_INSTRUMENT" "$PREVIOUS_INSTRUMENT" Home
play "$CH4"
# Edit mode off: the piano key at row 32 only plays. (The old chord, in the
# rebound run, must leave it off.)
keys "$EDIT_MODE"
[ -n "$REBOUND" ] && keys "$OLD_EDIT_MODE"
keys z "$EDIT_MODE"

# Screenshots of the pattern full of notes: the cursor at row 0, 20, 63.
keys Home Home
keep keyboard-song-row0
keys Page_Down Page_Down Page_Down Page_Down Page_Down
keep keyboard-song-row20
keys End
keep keyboard-song-row63
keys Home Home

# The pattern duplicated; in the copy, channels 1-2 rows 0-7 two semitones
# up, and channels 3-4 rows 8-15 set to instrument 2.
[ -n "$REBOUND" ] && does_nothing "$OLD_DUPLICATE_PATTERN"
keys "$DUPLICATE_PATTERN"
keys shift+Down shift+Down shift+Down shift+Down shift+Down shift+Down shift+Down shift+Right
keys "$TRANSPOSE_BLOCK_UP" "$TRANSPOSE_BLOCK_UP"
keys Down Tab "$NEXT_INSTRUMENT"
keys shift+Down shift+Down shift+Down shift+Down shift+Down shift+Down shift+Down shift+Right
keys "$SET_BLOCK_INSTRUMENT"

# The order list 0 1 (after the duplicate) becomes 0 1 0 1; Escape gives the
# keyboard back.
keys alt+3 End Insert 0 Insert 1 Escape
keep keyboard-song-edited

# Saved through the menu bar: File > Save module asks for the new song's name.
[ -n "$REBOUND" ] && does_nothing "$OLD_OPEN_MENU"
keys "$OPEN_MENU"
sleep 0.3
keys Down Down Return
answer "$SCRATCH/song.mod"
poll 10 test -s song.mod || fail "File > Save module did not save song.mod"
poll 10 title_is "song.mod - Orvane" || fail "the saved song is not the window's: \"$(xdotool getwindowname "$WINDOW")\""
echo "$E2E_NAME: saved through the menu bar"

# Exported by its key.
[ -n "$REBOUND" ] && does_nothing "$OLD_EXPORT_SONG"
keys "$EXPORT_SONG"
answer "$SCRATCH/song-export.wav"
# (Written beside and renamed when whole.)
poll 20 test -s song-export.wav || fail "export_song wrote no song-export.wav"
echo "$E2E_NAME: the keys took $((SECONDS - STARTED)) s"
close_orvane

# What was saved, cell by cell.
"$CLI" info song.mod --patterns >saved.txt || fail "orvane-cli cannot read the saved song"
python3 - saved.txt "$CH1" "$CH2" "$CH3" "$CH4" <<'CHECK' || fail "the saved song is not what was typed (see $SCRATCH/saved.txt)"
import sys

listing, typed = sys.argv[1], [keys.split() for keys in sys.argv[2:6]]
PIANO = "z s x d c v g b h n j m q 2 w 3 e r 5 t 6 y 7 u".split()
NAMES = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]
OCTAVE = 4
INSTRUMENTS = [1, 2, 3, 1]

def name(semitones):
    return NAMES[semitones % 12] + str(semitones // 12)

lines = open(listing, encoding="utf-8").read().splitlines()
problems = []
def expect(what, got, wanted):
    if got != wanted:
        problems.append("%s: %r, not %r" % (what, got, wanted))

expect("order list", [line for line in lines if line.startswith("Orders")], ["Orders (4, restart 0): 0 1 0 1"])
expect("patterns", [line for line in lines if line.startswith("Patterns")], ["Patterns: 2"])
samples = [line.split()[:2] for line in lines if line.startswith("  ")]
expect("samples", samples, [["01", "s1"], ["02", "s2"], ["03", "s3"]])

cells, pattern = {}, None
for line in lines:
    if line.startswith("Pattern "):
        pattern = int(line.split()[1])
    elif pattern is not None and " | " in line:
        parts = line.split(" | ")
        for channel, cell in enumerate(parts[1:]):
            cells[(pattern, int(parts[0]), channel)] = cell.split()

wanted = {}
for channel, keys in enumerate(typed):
    for i, key in enumerate(keys):
        note = OCTAVE * 12 + PIANO.index(key)
        for pattern in (0, 1):
            at = (pattern, 2 * i, channel)
            block = pattern == 1 and at[1] < 8 and channel < 2
            instrument = 2 if pattern == 1 and 8 <= at[1] < 16 and channel >= 2 else INSTRUMENTS[channel]
            wanted[at] = [name(note + (2 if block else 0)), "%02d" % instrument, "000"]
for at, cell in sorted(cells.items()):
    expect("pattern %d row %d channel %d" % (at[0], at[1], at[2] + 1), cell, wanted.get(at, ["---", "00", "000"]))
expect("cells", len(cells), 2 * 64 * 4)
for problem in problems[:12]:
    print("saved song: " + problem)
sys.exit(1 if problems else 0)
CHECK
echo "$E2E_NAME: the notes on 4 channels at rows 0, 2 ... 30, the transposed block, the block's instrument and the order list saved"

sox song-export.wav -t raw -e signed -b 16 export.raw stat 2>sox.txt || fail "sox cannot decode the export"
$TOOLS audio export.raw || fail "the export is silent"
echo "$E2E_NAME: the export decodes, $(grep 'Length' sox.txt | tr -s ' ')"
echo "$E2E_NAME: passed"
