#!/usr/bin/env bash
# Installs what Orvane needs to build, run and test on Debian 12.
# Everything comes from Debian 12 except libimgui-dev and libminiaudio-dev, which
# Debian ships from its next release (trixie). That suite is added at a low pin
# priority, so nothing else is ever taken from it; the two packages are asked
# for by name. openmpt123 and xmp are reference players the tests compare
# Orvane's playback and saved files with. libsndfile, libsoxr and RtMidi read and
# write sound files, resample and take MIDI input; jackd2 and pulseaudio are sound
# servers that tests start for themselves (no sound card needed); git lists the
# files the format check reads. Quick and silent when everything is already there.
set -euo pipefail

BOOKWORM_PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  libsdl2-dev libgl-dev
  fonts-jetbrains-mono
  xvfb xauth xdotool x11-apps x11-xkb-utils libgl1-mesa-dri
  openmpt123 xmp python3-numpy
  desktop-file-utils shared-mime-info groff-base
  libsndfile1-dev libsoxr-dev librtmidi-dev
  jackd2 pulseaudio git
)
TRIXIE_PACKAGES=(libimgui-dev libminiaudio-dev)

missing=()
for p in "${BOOKWORM_PACKAGES[@]}" "${TRIXIE_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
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
bookworm_missing=()
trixie_missing=()
for p in "${missing[@]}"; do
  case " ${TRIXIE_PACKAGES[*]} " in
    *" $p "*) trixie_missing+=("$p/trixie") ;;
    *) bookworm_missing+=("$p") ;;
  esac
done
if [ ${#bookworm_missing[@]} -gt 0 ]; then
  $SUDO apt-get install -y -qq --no-install-recommends "${bookworm_missing[@]}"
fi
if [ ${#trixie_missing[@]} -gt 0 ]; then
  $SUDO apt-get install -y -qq --no-install-recommends "${trixie_missing[@]}"
fi
