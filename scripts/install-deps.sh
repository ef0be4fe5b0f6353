#!/usr/bin/env bash
# Installs what Orvane needs to build, run and test on Debian 12.
# Everything comes from Debian 12 except libimgui-dev and libminiaudio-dev, which
# Debian ships from its next release (trixie). That suite is added at a low pin
# priority, so nothing else is ever taken from it; the two packages are asked
# for by name. openmpt123 and xmp are reference players the tests compare
# Orvane's playback and saved files with. libsndfile, libsoxr and RtMidi read and
# write sound files, resample and take MIDI input; libjack-jackd2-dev is JACK 2's
# library (asked for by name: RtMidi's headers would otherwise pull in JACK 1,
# which replaces a JACK 2 the machine already has); jackd2 and pulseaudio are
# sound servers that tests start for themselves (no sound card needed), and
# pulseaudio-utils records a PulseAudio server's monitor (parec); openbox
# is a window manager with title bars for the end-to-end runs; sox and mpg123
# decode the exported files in the tests; git lists the files the format check
# reads; x11-utils has xwininfo and xprop (the window run), time has
# /usr/bin/time (the measuring scripts). The test tools_come_from_install_deps
# checks that every tool the scripts require comes from this list. Quick and
# silent when everything is already there.
#
# Nothing is ever removed: apt runs with --no-remove, and a package that would
# have to go is named instead.
#   install-deps.sh             installs what is missing
#   install-deps.sh --simulate  asks apt what installing everything would do and
#                               fails if it would remove any package
#   install-deps.sh --list      prints the packages it installs, one a line
set -euo pipefail

simulate=0
[ "${1:-}" = "--simulate" ] && simulate=1

BOOKWORM_PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  libsdl2-dev libx11-dev libgl-dev
  fonts-jetbrains-mono
  xvfb xauth xdotool x11-apps x11-utils x11-xkb-utils libgl1-mesa-dri openbox
  openmpt123 xmp python3-numpy
  desktop-file-utils shared-mime-info groff-base
  # The Debian package: dpkg-shlibdeps (dpkg-dev) computes its dependencies,
  # lintian and appstreamcli check it, debootstrap makes the Debian 12 system
  # scripts/check-package-debian12.sh installs it in.
  dpkg-dev lintian appstream debootstrap
  libsndfile1-dev libsoxr-dev libjack-jackd2-dev librtmidi-dev
  jackd2 pulseaudio pulseaudio-utils sox libsox-fmt-mp3 mpg123 git time
)
TRIXIE_PACKAGES=(libimgui-dev libminiaudio-dev)

if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${BOOKWORM_PACKAGES[@]}" "${TRIXIE_PACKAGES[@]}"
  exit 0
fi

missing=()
for p in "${BOOKWORM_PACKAGES[@]}" "${TRIXIE_PACKAGES[@]}"; do
  if [ $simulate -eq 1 ] || ! dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ] && [ $simulate -eq 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive

# The archive Debian's own packages come from, as this machine's apt knows it.
archive_base() {
  apt-get indextargets --format '$(URI)' 'Created-By: Packages' 2>/dev/null \
    | sed -n 's#^\(.*/\)dists/bookworm/main/.*$#\1#p' | head -n 1
}

list=/etc/apt/sources.list.d/orvane-trixie.list
pin=/etc/apt/preferences.d/orvane-trixie
if [ $simulate -eq 0 ]; then
  if [ ! -f "$list" ]; then
    base=$(archive_base)
    if [ -z "$base" ]; then
      $SUDO apt-get update -qq
      base=$(archive_base)
    fi
    if [ -z "$base" ]; then
      echo "install-deps: cannot find the Debian archive in the apt configuration" >&2
      exit 1
    fi
    printf 'Package: *\nPin: release n=trixie\nPin-Priority: 1\n' | $SUDO tee "$pin" >/dev/null
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] ${base} trixie main" | $SUDO tee "$list" >/dev/null
  fi
  $SUDO apt-get update -qq
fi

bookworm_missing=()
trixie_missing=()
for p in "${missing[@]}"; do
  case " ${TRIXIE_PACKAGES[*]} " in
    *" $p "*) trixie_missing+=("$p/trixie") ;;
    *) bookworm_missing+=("$p") ;;
  esac
done

# One apt run for everything, so apt weighs all the packages at once. With
# --no-remove apt stops rather than take away a package the machine has; the
# simulation then names what stood in the way.
apt_install() {
  local sim=("$@")
  apt-get "${sim[@]}" install -y -q --no-install-recommends --no-remove \
    "${bookworm_missing[@]}" "${trixie_missing[@]}"
}

if [ $simulate -eq 1 ]; then
  out=$(apt_install -s 2>&1) || { echo "$out" >&2; echo "install-deps: apt cannot install without removing a package" >&2; exit 1; }
  removals=$(echo "$out" | grep '^Remv' || true)
  if [ -n "$removals" ]; then
    echo "install-deps: installing would remove:" >&2
    echo "$removals" >&2
    exit 1
  fi
  echo "install-deps: nothing would be removed"
  exit 0
fi

if ! $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends --no-remove \
  "${bookworm_missing[@]}" "${trixie_missing[@]}"; then
  echo "install-deps: apt stopped rather than remove a package this machine has." >&2
  echo "install-deps: what it would have removed (apt-get -s without --no-remove):" >&2
  apt-get -s install --no-install-recommends "${bookworm_missing[@]}" "${trixie_missing[@]}" 2>&1 \
    | grep -E '^(Remv|Conf|The following packages will be REMOVED|  )' >&2 || true
  exit 1
fi
