#!/usr/bin/env bash
# End-to-end run of MIDI input with real components: a JACK server of its
# own (dummy driver, no sound card, its own server name), the real program on
# a virtual X display with a small song on its command line, and
# jack_midiseq playing three notes (C-4, D-4, E-4) into orvane:midi_in
# (connected with jack_connect). With edit mode on and "Velocity as volume"
# set in the settings file, the three notes must be written into the first
# channel, one row each with a volume command, and saved with Ctrl+S (read
# back with orvane-cli). How long each note-on waited from reaching the
# program to the end of the frame that started its preview is printed, in
# milliseconds and in audio buffers. Then the program again with no sound
# output at all (nothing else wakes it while idle): a fourth note must still
# be written. The run ends the server it started.
# Skipped (exit 77) only when jackd cannot start at all.
#
# usage: run_midi_e2e.sh ORVANE ORVANE_CLI SCRATCH_DIR
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 ORVANE ORVANE_CLI SCRATCH_DIR" >&2
  exit 2
fi
ORVANE=$(realpath "$1")
CLI=$(realpath "$2")
SCRATCH=$(realpath -m "$3")
HERE=$(cd "$(dirname "$0")" && pwd)
RATE=44100

E2E_NAME=midi-e2e
E2E_LOGS="orvane.err jackd.log midiseq.log"
# shellcheck source=e2e_lib.sh
. "$HERE/e2e_lib.sh"

require_tools jackd jack_midiseq jack_connect jack_lsp Xvfb xdotool xwd python3 mkfifo cmp
new_scratch
# Only the connection this test makes (no device of the machine), notes
# written with their velocity, no autosave.
printf 'midi_input=none\nvelocity_as_volume=true\nautosave_seconds=0\n' >"$SCRATCH/config/orvane/settings.ini"

JACKD_PID=
SEQ_PID=
E2E_PIDS="SEQ_PID JACKD_PID"

# The JACK server: its own name, so it meets no other server on the machine.
export JACK_DEFAULT_SERVER="orvane-midi-e2e-$$"
start_jackd "$RATE" 512
echo "midi-e2e: JACK server $JACK_DEFAULT_SERVER"

# A song of one pattern whose instrument 1 is a short square wave.
$TOOLS squaresong song.mod "midi e2e" 32 32 0x40 0 || fail "cannot write the song"
"$CLI" info song.mod --patterns >before.txt || fail "orvane-cli cannot read the song"

start_xvfb 1280x800
# Sound goes through ALSA into a FIFO drained at a sound card's pace.
start_fifo_sound $((RATE * 4 * 10))

# Starts the program on song.mod with ALSA's configuration $1 and waits for
# its JACK port.
has_port() { jack_lsp 2>/dev/null | grep -qx "$1"; }
start_orvane() {
  rm -f trace.txt
  env -u WAYLAND_DISPLAY HOME="$SCRATCH/home" XDG_CONFIG_HOME="$SCRATCH/config" XDG_STATE_HOME="$SCRATCH/state" \
    SDL_VIDEODRIVER=x11 ALSA_CONFIG_PATH="$1" PULSE_SERVER="unix:$SCRATCH/no-pulse-server" \
    ORVANE_MIDI_TRACE="$SCRATCH/trace.txt" "$ORVANE" "$SCRATCH/song.mod" >orvane.out 2>orvane.err &
  APP_PID=$!
  poll 30 find_window || fail "the window \"Orvane\" did not appear"
  poll 15 has_port orvane:midi_in || fail "Orvane's JACK port orvane:midi_in did not appear"
}

# Plays MIDI notes $2... 0.5 s apart from 3 s after jack_midiseq starts, in
# a loop of 12 s that never comes round, into orvane:midi_in; waits until
# the program has taken $1 note-ons, then ends jack_midiseq.
play_notes() {
  local count=$1 at=30 events=()
  shift
  second() { echo $(($1 * RATE / 10)); }
  for note in "$@"; do
    events+=("$(second $at)" "$note" "$(second 2)")
    at=$((at + 5))
  done
  jack_midiseq e2eseq "$(second 120)" "${events[@]}" >midiseq.log 2>&1 &
  SEQ_PID=$!
  poll 5 has_port e2eseq:out || fail "jack_midiseq's port did not appear"
  jack_connect e2eseq:out orvane:midi_in || fail "jack_connect e2eseq:out orvane:midi_in failed"
  taken() { [ "$(grep -c note_on trace.txt 2>/dev/null)" -ge "$count" ]; }
  poll 15 taken || fail "Orvane did not take $count note-ons (trace: $(cat trace.txt 2>/dev/null))"
  sleep 0.5
  kill "$SEQ_PID" 2>/dev/null
  wait "$SEQ_PID" 2>/dev/null
  SEQ_PID=
}

# Saves in place with Ctrl+S and reads the song back into $1.
save_into() {
  xdotool mousemove --window "$WINDOW" 640 400
  xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
  saved() { ! cmp -s song.mod.before song.mod; }
  cp song.mod song.mod.before
  for _ in 1 2 3; do
    xdotool key --clearmodifiers ctrl+s
    poll 5 saved && break
  done
  saved || fail "Ctrl+S did not save the song"
  "$CLI" info song.mod --patterns >"$1" || fail "orvane-cli cannot read the saved song"
}

start_orvane "$SCRATCH/asound.conf"
echo "midi-e2e: orvane:midi_in is there"
play_notes 3 60 62 64
save_into after.txt
$TOOLS notes before.txt after.txt "00:C-4 01 C" "01:D-4 01 C" "02:E-4 01 C" ||
  fail "the saved song does not hold the three MIDI notes with their volumes"
echo "midi-e2e: the three notes were written and saved"

# The wait of each note-on, in milliseconds and in audio buffers (the
# preview voice starts at the next buffer the output renders after that).
python3 - trace.txt "$RATE" <<'PY'
import re, sys
rate = int(sys.argv[2])
for line in open(sys.argv[1]):
    m = re.match(r"note_on_to_frame_end_ms=([0-9.]+) period_frames=(\d+)", line)
    if not m:
        continue
    ms, period = float(m.group(1)), int(m.group(2))
    buffers = ms / (period * 1000.0 / rate) if period else float("nan")
    print(f"midi-e2e: note-on to preview started: {ms:.2f} ms = {buffers:.2f} buffers of {period} frames "
          f"(the voice sounds from the next buffer: at most {buffers + 1:.2f})")
PY

close_orvane

# Without a sound card nothing else wakes the idle program: a MIDI note
# still must.
printf 'pcm.!default { type null_but_unknown }\n' >no-audio.conf
"$CLI" info song.mod --patterns >before.txt
start_orvane "$SCRATCH/no-audio.conf"
play_notes 1 67
save_into after.txt
$TOOLS notes before.txt after.txt "00:G-4 01 C" || fail "without sound the MIDI note was not written"
echo "midi-e2e: a note taken with no sound output running"
close_orvane
kill "$JACKD_PID" 2>/dev/null
wait "$JACKD_PID" 2>/dev/null
JACKD_PID=
echo "midi-e2e: passed"
