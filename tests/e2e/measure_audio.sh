#!/usr/bin/env bash
# Measures the audio output as musicians on Linux run it, with servers of
# its own and the real program on a virtual X display (1920x1080) whose
# window draws all along (the song plays, the pattern editor follows it):
#
# 1. JACK (dummy driver, 48 kHz, 256-frame periods), Orvane started with
#    --audio jack: jack_midiseq plays 20 notes into orvane:midi_in and into
#    jack_probe, which records orvane:out_left/out_right on the server's
#    frame clock; the latency from each note's frame to the onset of its
#    sound is printed in frames and periods (median, worst).
# 2. The song played through JACK, recorded with jack_rec, against
#    `orvane-cli render` of the same song (envcorr.py).
# 3. The same through PulseAudio (a server of its own with a null sink,
#    its monitor recorded with parec), and the underruns the program counted
#    at the default buffer.
# The run ends the servers it started. Exit status 1 when a goal is missed
# (median latency over 2 periods, worst over 3, envcorr under 0.99,
# underruns through PulseAudio), 77 when jackd cannot start at all.
#
# usage: measure_audio.sh ORVANE ORVANE_CLI JACK_PROBE SONG.mod ENVCORR SCRATCH_DIR
set -uo pipefail
# The system's Python, which has numpy.
export PATH="/usr/bin:$PATH"

if [ $# -ne 6 ]; then
  echo "usage: $0 ORVANE ORVANE_CLI JACK_PROBE SONG.mod ENVCORR SCRATCH_DIR" >&2
  exit 2
fi
ORVANE=$(realpath "$1")
CLI=$(realpath "$2")
PROBE=$(realpath "$3")
SONG=$(realpath "$4")
ENVCORR=$(realpath "$5")
SCRATCH=$(realpath -m "$6")
HERE=$(cd "$(dirname "$0")" && pwd)
RATE=48000
PERIOD=256
SONG_SECONDS=20
GOALS_MET=1

E2E_NAME=audio-measure
E2E_LOGS="orvane.err jackd.log midiseq.log pulse.log probe.log"
# shellcheck source=e2e_lib.sh
. "$HERE/e2e_lib.sh"
missed() {
  echo "audio-measure: GOAL MISSED: $*"
  GOALS_MET=0
}

require_tools jackd jack_midiseq jack_rec jack_connect jack_lsp Xvfb xdotool python3 sox pulseaudio parec pactl
new_scratch pulse

JACKD_PID=
PULSE_PID=
SEQ_PID=
REC_PID=
PROBE_PID=
E2E_PIDS="SEQ_PID REC_PID PROBE_PID JACKD_PID PULSE_PID"

# The settings: no MIDI device of the machine, no autosave, the window as
# large as the screen.
printf 'midi_input=none\nautosave_seconds=0\nwindow_x=0\nwindow_y=0\nwindow_width=1920\nwindow_height=1080\n' \
  >"$SCRATCH/config/orvane/settings.ini"
# AUDIO_BUFFER=FRAMES measures another buffer than the default.
[ -n "${AUDIO_BUFFER:-}" ] && echo "audio_buffer=$AUDIO_BUFFER" >>"$SCRATCH/config/orvane/settings.ini"
# MEASURE=pulse measures only PulseAudio.
ONLY=${MEASURE:-all}

export JACK_DEFAULT_SERVER="orvane-audio-measure-$$"
start_jackd "$RATE" "$PERIOD"

start_xvfb 1920x1080

# A song whose instrument 1 is a loud looped square from its first frame
# (its onset is unmistakable) and whose one pattern is empty: it plays (and
# the window draws) in silence, so only the MIDI notes sound.
$TOOLS squaresong notes.mod latency 16 2 0x60 0 || fail "cannot write the song"

has_port() { jack_lsp 2>/dev/null | grep -qx "$1"; }
# Starts the program with $1 (the song) and the options after it.
start_orvane() {
  local song=$1
  shift
  env -u WAYLAND_DISPLAY ORVANE_AUDIO_REPORT=1 HOME="$SCRATCH/home" XDG_CONFIG_HOME="$SCRATCH/config" XDG_STATE_HOME="$SCRATCH/state" \
    SDL_VIDEODRIVER=x11 "$@" "$ORVANE" "${ORVANE_OPTIONS[@]}" "$song" >orvane.out 2>orvane.err &
  APP_PID=$!
  poll 30 find_window || fail "the window \"Orvane\" did not appear"
}
# Plays the song from its start (F5) with the window focused.
play_song() {
  xdotool mousemove --window "$WINDOW" 960 540
  xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
  xdotool key --clearmodifiers F5
}

# The recording from the song's first sound on, at the render's rate.
compare() {
  local recorded=$1 label=$2
  sox "$recorded" -r 44100 -b 16 rec44.wav 2>/dev/null || fail "sox cannot read $recorded"
  local start
  start=$(python3 - rec44.wav <<'PY'
import sys, wave
import numpy as np
with wave.open(sys.argv[1]) as w:
    x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, w.getnchannels())
on = np.flatnonzero(np.abs(x).max(axis=1) > 64)
print(f"{(on[0] if len(on) else 0) / 44100:.4f}")
PY
)
  sox rec44.wav trimmed.wav trim "$start" "$((SONG_SECONDS))" 2>/dev/null || fail "sox cannot trim"
  local corr
  corr=$(python3 "$ENVCORR" render.wav trimmed.wav "$((SONG_SECONDS - 1))" | tail -n 1)
  echo "audio-measure: $label recording vs orvane-cli render: envcorr $corr (song from ${start} s)"
  python3 -c "import sys; sys.exit(0 if float('$corr'.split()[-1]) >= 0.99 else 1)" ||
    missed "$label recording differs from the render (envcorr $corr)"
}
if [ "$ONLY" = all ]; then
# ---- 1. Latency of MIDI notes through JACK
ORVANE_OPTIONS=(--audio jack)
start_orvane "$SCRATCH/notes.mod" env
poll 15 has_port orvane:midi_in || fail "Orvane's JACK port orvane:midi_in did not appear"
has_port orvane:out_left && has_port orvane:out_right || fail "Orvane's JACK ports out_left/out_right are missing"
jack_lsp -c orvane:out_left | grep -q "system:playback_1" || fail "orvane:out_left is not connected to system:playback_1"
echo "audio-measure: orvane:out_left, out_right and midi_in are there, the outputs connected to the system's"
play_song

# 20 notes 0.4 s apart (at frames that fall anywhere in a period), each
# held 0.2 s, in a loop of 30 s that does not come round while measured.
events=()
for i in $(seq 0 19); do
  events+=($((RATE + i * (RATE * 2 / 5) + i * 37)) $((48 + i % 12)) $((RATE / 5)))
done
"$PROBE" probe 14 probe >probe.log 2>&1 &
PROBE_PID=$!
poll 5 has_port probe:midi_in || fail "jack_probe did not start"
jack_connect orvane:out_left probe:in_left && jack_connect orvane:out_right probe:in_right ||
  fail "cannot connect the probe"
jack_midiseq seq $((RATE * 30)) "${events[@]}" >midiseq.log 2>&1 &
SEQ_PID=$!
poll 5 has_port seq:out || fail "jack_midiseq's port did not appear"
jack_connect seq:out orvane:midi_in && jack_connect seq:out probe:midi_in || fail "cannot connect jack_midiseq"
wait "$PROBE_PID"
PROBE_PID=
kill "$SEQ_PID" 2>/dev/null
wait "$SEQ_PID" 2>/dev/null
SEQ_PID=
app_alive || fail "the program ended while notes came in"

python3 - probe "$PERIOD" <<'PY' >latency.txt || fail "the latency could not be measured: $(cat latency.txt)"
import sys
import numpy as np
prefix, period = sys.argv[1], int(sys.argv[2])
info = open(prefix + ".info").read().split()
rate, first = int(info[1]), int(info[5])
notes = [int(x) for x in open(prefix + ".notes").read().split()]
audio = np.fromfile(prefix + ".raw", dtype=np.float32).reshape(-1, 2)
loud = np.abs(audio).max(axis=1) > 0.01
lat = []
over = 0
for n in notes[:20]:
    at = n - first
    if at < 0 or at >= len(loud):
        continue
    # The sound before the note has ended (a note lasts 0.2 s of 0.4); a
    # note that arrives while another still sounds (the sequencer's note-off
    # lost at its loop's end) has no onset to measure.
    if loud[max(at - 64, 0):at].any():
        over += 1
        continue
    window = loud[at:at + rate // 5]
    on = np.flatnonzero(window)
    lat.append(int(on[0]) if len(on) else None)
heard = [x for x in lat if x is not None]
print("notes", len(notes), "measured", len(lat), "silent", len(lat) - len(heard), "over sound", over)
if len(heard) < 18:
    sys.exit(1)
med, worst = float(np.median(heard)), max(heard)
print("latency_frames", " ".join(str(x) for x in heard))
print(f"median {med:.0f} frames = {med / period:.2f} periods = {med * 1000 / rate:.2f} ms;"
      f" worst {worst} frames = {worst / period:.2f} periods = {worst * 1000 / rate:.2f} ms")
print("goal_met", int(med <= 2 * period and worst <= 3 * period))
PY
cat latency.txt | sed 's/^/audio-measure: latency: /'
grep -q "goal_met 1" latency.txt || missed "latency over 2 periods (median) or 3 (worst)"
XRUNS=$(grep -c "XRun" jackd.log)
: >jackd.log
echo "audio-measure: JACK server xruns while the notes played: $XRUNS"
# The server ends under the program and comes back: the program goes on
# without sound, then plays through the new server by itself.
kill "$JACKD_PID" 2>/dev/null
wait "$JACKD_PID" 2>/dev/null
sleep 3
app_alive || fail "the program ended with the JACK server"
start_jackd "$RATE" "$PERIOD"
poll 20 has_port orvane:out_left || fail "Orvane did not come back to the JACK server"
jack_lsp -c orvane:out_left | grep -q "system:playback_1" || fail "orvane:out_left came back unconnected"
echo "audio-measure: the JACK server ended and came back: Orvane went on, and is its client again"
# Edit mode wrote the notes into the song: saved, so the window closes at once.
xdotool key --clearmodifiers ctrl+s
sleep 1
close_orvane
echo "audio-measure: $(grep "audio underruns" orvane.err)"

# ---- 2. The song through JACK against its render
"$CLI" render "$SONG" render.wav --seconds $((SONG_SECONDS + 2)) >/dev/null || fail "orvane-cli render failed"
start_orvane "$SONG" env
poll 15 has_port orvane:out_left || fail "orvane:out_left did not appear"
jack_rec -f jack.wav -b 16 -d $((SONG_SECONDS + 3)) orvane:out_left orvane:out_right >rec.log 2>&1 &
REC_PID=$!
sleep 1
play_song
wait "$REC_PID"
REC_PID=
close_orvane
echo "audio-measure: $(grep "audio underruns" orvane.err)"

compare jack.wav JACK
else
  "$CLI" render "$SONG" render.wav --seconds $((SONG_SECONDS + 2)) >/dev/null || fail "orvane-cli render failed"
fi

# ---- 3. PulseAudio: a server of its own with a null sink
kill "$JACKD_PID" 2>/dev/null
wait "$JACKD_PID" 2>/dev/null
JACKD_PID=
export PULSE_RUNTIME_PATH="$SCRATCH/pulse"
export PULSE_SERVER="unix:$SCRATCH/pulse/native"
start_pulse() {
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
    -L "module-native-protocol-unix socket=$SCRATCH/pulse/native auth-anonymous=1" \
    -L "module-null-sink sink_name=measure rate=44100" >>pulse.log 2>&1 &
  PULSE_PID=$!
  poll 15 pactl info >/dev/null 2>&1 || fail "the PulseAudio server did not start"
  pactl set-default-sink measure >/dev/null 2>&1
}
start_pulse
ORVANE_OPTIONS=(--audio pulse)
start_orvane "$SONG" env PULSE_SERVER="$PULSE_SERVER"
parec -d measure.monitor --file-format=wav --rate=44100 --channels=2 --format=s16le pulse.wav 2>>pulse.log &
REC_PID=$!
sleep 1
play_song
sleep $((SONG_SECONDS + 2))
kill "$REC_PID" 2>/dev/null
wait "$REC_PID" 2>/dev/null
REC_PID=
# The count beside the meter, as the settings window and the status line
# read it: the program prints it on standard error when it ends.
close_orvane
compare pulse.wav PulseAudio
UNDERRUNS=$(sed -n 's/^Orvane: audio underruns: \([0-9]*\).*/\1/p' orvane.err | tail -n 1)
echo "audio-measure: PulseAudio underruns at the default buffer: ${UNDERRUNS:-unknown}"
[ "${UNDERRUNS:-1}" = 0 ] || missed "underruns through PulseAudio: ${UNDERRUNS:-unknown}"

# ---- 4. The PulseAudio server ends under the program and comes back.
start_orvane "$SONG" env PULSE_SERVER="$PULSE_SERVER"
playing_stream() { [ -n "$(pactl list short sink-inputs 2>/dev/null)" ]; }
poll 10 playing_stream || fail "Orvane's stream is not on the PulseAudio server"
kill "$PULSE_PID" 2>/dev/null
wait "$PULSE_PID" 2>/dev/null
sleep 4
app_alive || fail "the program ended with the PulseAudio server"
start_pulse
poll 20 playing_stream || fail "Orvane did not come back to the PulseAudio server"
echo "audio-measure: the PulseAudio server ended and came back: Orvane went on, and plays through it again"
close_orvane

[ "$GOALS_MET" = 1 ] || exit 1
echo "audio-measure: all goals met"
