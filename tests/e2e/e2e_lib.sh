# What the end-to-end runs share. Sourced by each run after it has set
# SCRATCH (its folder) and HERE (this folder); a run fails with fail, under
# its name E2E_NAME and with its logs E2E_LOGS, and runs e2e_tools.py as
# $TOOLS. The processes it starts are kept in APP_PID, XVFB_PID and SINK_PID,
# and in the variables the run names in E2E_PIDS; all of them end with the
# run (e2e_cleanup).

TOOLS="python3 $HERE/e2e_tools.py"
APP_PID=
XVFB_PID=
SINK_PID=
E2E_PIDS=

# Ends what the run started: the program and the sound sink, the processes
# of E2E_PIDS in their order, the X server last.
e2e_cleanup() {
  local name pid
  for pid in $APP_PID $SINK_PID; do
    kill "$pid" 2>/dev/null
  done
  for name in $E2E_PIDS; do
    pid=${!name:-}
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
  done
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
}
trap e2e_cleanup EXIT

# Says what failed, shows the window as last seen (now.xwd, where the run
# keeps one) and the end of each of the run's logs, and ends the run.
fail() {
  echo "$E2E_NAME: FAILED: $*" >&2
  if [ -s "$SCRATCH/now.xwd" ] && $TOOLS screenshot "$SCRATCH/now.xwd" "$SCRATCH/failure.png" >/dev/null 2>&1; then
    echo "$E2E_NAME: the window as last seen: $SCRATCH/failure.png" >&2
  fi
  local log
  for log in ${E2E_LOGS:-}; do
    if [ -s "$SCRATCH/$log" ]; then
      echo "---- $log" >&2
      grep -v '^ALSA lib' "$SCRATCH/$log" | tail -n 20 >&2
    fi
  done
  exit 1
}

# Ends the run unless every command named is installed.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/install-deps.sh installs it)"
  done
}

# The run's folder made anew, with a home, a configuration and a state folder
# for the program (and the folders named, inside it), and made the current
# directory.
new_scratch() {
  rm -rf "$SCRATCH"
  mkdir -p "$SCRATCH/home" "$SCRATCH/config/orvane" "$SCRATCH/state" "${@/#/$SCRATCH/}" ||
    fail "cannot create $SCRATCH"
  cd "$SCRATCH" || exit 1
}

# A JACK server of the run's own, named $JACK_DEFAULT_SERVER, on the dummy
# driver (no sound card) at rate $1 with periods of $2 frames, with real-time
# scheduling as musicians run it where the machine allows it; its pid goes
# into JACKD_PID (add it to E2E_PIDS). The run is skipped (exit 77) when
# jackd cannot start at all.
start_jackd() {
  export JACK_NO_START_SERVER=1
  jackd -R -n "$JACK_DEFAULT_SERVER" -d dummy -r "$1" -p "$2" >>jackd.log 2>&1 &
  JACKD_PID=$!
  sleep 1
  if ! kill -0 "$JACKD_PID" 2>/dev/null; then
    echo "$E2E_NAME: no real-time scheduling here: JACK runs without it"
    jackd -r -n "$JACK_DEFAULT_SERVER" -d dummy -r "$1" -p "$2" >>jackd.log 2>&1 &
    JACKD_PID=$!
  fi
  if ! poll 15 jack_lsp >/dev/null 2>&1; then
    if ! kill -0 "$JACKD_PID" 2>/dev/null; then
      echo "$E2E_NAME: SKIPPED: jackd cannot start here:" >&2
      tail -n 5 jackd.log >&2
      exit 77
    fi
    fail "the JACK server does not answer"
  fi
}

app_alive() { [ -z "$APP_PID" ] || kill -0 "$APP_PID" 2>/dev/null; }

# Waits until the command succeeds, for at most $1 seconds; gives up at once
# when the program ended.
poll() {
  local limit=$1
  shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    app_alive || return 1
    sleep 0.2
  done
}

find_window() { WINDOW=$(xdotool search --name 'Orvane$' 2>/dev/null | head -n 1); [ -n "$WINDOW" ]; }

# An X server of its own with a screen of $1 (WIDTHxHEIGHT); its pid goes
# into XVFB_PID and DISPLAY names it. The server picks a free display itself
# and reports it. -noreset: a program connecting right after another one
# ended must not meet a server resetting in between.
start_xvfb() {
  rm -f display.txt
  Xvfb -displayfd 3 -screen 0 "$1x24" -dpi 96 -nolisten tcp -noreset 3>display.txt >>xvfb.log 2>&1 &
  XVFB_PID=$!
  poll 20 test -s display.txt || fail "Xvfb did not start at $1"
  export DISPLAY=":$(head -n 1 display.txt)"
}

# Sound through ALSA into a FIFO: asound.conf in the scratch folder makes the
# default device write raw 16-bit stereo at 44.1 kHz into audio.fifo, and a small reader
# drains it at a sound card's pace, keeping the first $1 bytes in audio.raw.
start_fifo_sound() {
  mkfifo audio.fifo || fail "cannot create a FIFO"
  # A card of 16-bit stereo at 44.1 kHz whatever the program asks for (the
  # plug converts), as the reader expects.
  cat >asound.conf <<CONF
pcm.!default {
    type plug
    slave {
        pcm "e2e_file"
        format S16_LE
        rate 44100
        channels 2
    }
}
pcm.e2e_file {
    type file
    slave.pcm "e2e_null"
    file "$SCRATCH/audio.fifo"
    format "raw"
}
pcm.e2e_null {
    type null
}
CONF
  $TOOLS sink audio.fifo audio.raw "$1" &
  SINK_PID=$!
}

# Waits up to 20 s for the program to end after $1 (what ended it, for the
# messages) and requires exit status $2 (0 when not given).
wait_for_exit() {
  local expected=${2:-0}
  for _ in $(seq 1 100); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.2
  done
  kill -0 "$APP_PID" 2>/dev/null && fail "the program did not end after $1"
  wait "$APP_PID"
  local status=$?
  APP_PID=
  [ "$status" -eq "$expected" ] || fail "the program ended with status $status after $1, not $expected"
}

# Closes the window with Alt+F4 (nothing unsaved) and waits for a clean exit.
close_orvane() {
  xdotool key --clearmodifiers alt+F4
  wait_for_exit Alt+F4
}
