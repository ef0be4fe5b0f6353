#!/usr/bin/env bash
# Tries the Debian package as a user of a plain Debian 12 would, before a
# release: in a fresh minimal Debian 12 system (debootstrap --variant=minbase)
# that has only Debian 12's sources (the archive this machine's apt uses), with
# the desktop's MIME and menu tools, it
#   1. installs the package with apt (apt install ./orvane_*.deb),
#   2. renders a song with orvane-cli,
#   3. starts orvane on an X server of this machine (Xvfb, its socket bound
#      into the system) and takes a screenshot of its window,
#   4. removes the package with apt and checks that no file of it is left and
#      that the desktop's caches no longer name it; then, with its
#      dependencies removed too (apt autoremove --purge), that the system's
#      files are as they were before it was installed.
# Run as root, with the network to the archive; takes some minutes. Everything
# is mounted only while it runs.
#
# usage: check-package-debian12.sh PACKAGE.deb SONG.mod SYSTEM_DIR OUT_DIR
#   SYSTEM_DIR  where the Debian 12 system is made (must not exist, or be one
#               this script made: it is made anew)
#   OUT_DIR     logs, the screenshot (window.png) and the lists compared
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 PACKAGE.deb SONG.mod SYSTEM_DIR OUT_DIR" >&2
  exit 2
fi
DEB=$(realpath "$1")
SONG=$(realpath "$2")
SYSTEM=$(realpath -m "$3")
OUT=$(realpath -m "$4")
HERE=$(cd "$(dirname "$0")/.." && pwd)
MARK=.orvane-debian12-check

fail() {
  echo "debian12: FAILED: $*" >&2
  exit 1
}
say() { echo "debian12: $*"; }

[ "$(id -u)" -eq 0 ] || fail "run as root (debootstrap, chroot and mounts need it)"
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/install-deps.sh installs it)"
  done
}
require_tools debootstrap chroot mount umount Xvfb xwd python3 dpkg-deb
[ -f "$DEB" ] || fail "no package $DEB"
[ -f "$SONG" ] || fail "no song $SONG"
if [ -e "$SYSTEM" ] && [ ! -f "$SYSTEM/$MARK" ]; then
  fail "$SYSTEM exists and is not a system this script made: give a new folder"
fi
mkdir -p "$OUT"

# Debian 12's archives as this machine's apt has them.
repo() {
  apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' "Codename: $1" 2>/dev/null | head -n 1
}
ARCHIVE=$(repo bookworm)
SECURITY=$(repo bookworm-security)
[ -n "$ARCHIVE" ] || fail "this machine's apt has no Debian 12 (bookworm) archive"

XVFB_PID=
APP_PID=
mounts=()
cleanup() {
  set +e
  if [ -n "$APP_PID" ]; then kill "$APP_PID" 2>/dev/null; fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null; fi
  wait 2>/dev/null
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount -R "${mounts[$i]}" 2>/dev/null || umount -R -l "${mounts[$i]}"
  done
  if grep -q " $SYSTEM/" /proc/mounts; then
    echo "debian12: still mounted under $SYSTEM:" >&2
    grep " $SYSTEM/" /proc/mounts >&2
  fi
}
trap cleanup EXIT
bind() {
  mkdir -p "$SYSTEM$2"
  mount "${@:3}" "$1" "$SYSTEM$2"
  mounts+=("$SYSTEM$2")
}
in_system() {
  chroot "$SYSTEM" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
# Every file of the system but those that change with any apt run or are the
# user's own (root's home), one path a line. The account files' backups are
# left out too: a dependency that adds a system user (dbus) keeps it when
# purged, as Debian's packages do, and the shadow tools leave a backup.
snapshot() {
  (cd "$SYSTEM" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./run -o -path ./tmp \
    -o -path ./root -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./var/cache -o -path ./var/log \
    -o -path ./etc/ld.so.cache -o -path ./etc/passwd- -o -path ./etc/group- -o -path ./etc/shadow- \
    -o -path ./etc/gshadow- \) -prune -o -print | sort) >"$1"
}

# 1. The system.
if [ -e "$SYSTEM" ]; then
  rm -rf --one-file-system "$SYSTEM"
fi
say "debootstrap --variant=minbase bookworm from $ARCHIVE"
debootstrap --variant=minbase bookworm "$SYSTEM" "$ARCHIVE" >"$OUT/debootstrap.log" 2>&1 ||
  { tail -n 20 "$OUT/debootstrap.log" >&2; fail "debootstrap failed"; }
touch "$SYSTEM/$MARK"
{
  echo "deb $ARCHIVE bookworm main"
  echo "deb $ARCHIVE bookworm-updates main"
  [ -n "$SECURITY" ] && echo "deb $SECURITY bookworm-security main"
} >"$SYSTEM/etc/apt/sources.list"
rm -f "$SYSTEM"/etc/apt/sources.list.d/*
say "its sources:"
sed 's/^/  /' "$SYSTEM/etc/apt/sources.list"

bind /proc /proc -t proc
bind /sys /sys --rbind
bind /dev /dev --bind
bind /dev/pts /dev/pts --bind
in_system apt-get update -q >"$OUT/apt.log" 2>&1 || fail "apt-get update failed (see $OUT/apt.log)"
# The desktop's own tools, whose triggers keep its menu and MIME caches.
in_system apt-get install -y -q --no-install-recommends desktop-file-utils shared-mime-info >>"$OUT/apt.log" 2>&1 ||
  fail "cannot install desktop-file-utils and shared-mime-info"
in_system dpkg-query -W -f '${Package} ${Version}\n' | sort >"$OUT/packages-before.txt"
snapshot "$OUT/files-before.txt"

# 2. Installing, as a user does.
cp "$DEB" "$SYSTEM/root/"
name=$(basename "$DEB")
say "apt install ./$name"
in_system sh -c "cd /root && apt install -y ./$name" >"$OUT/install.log" 2>&1 ||
  { tail -n 20 "$OUT/install.log" >&2; fail "apt install failed"; }
grep -E '^(Get|Setting up|Processing triggers)' "$OUT/install.log" | sed 's/^/  /' | grep -E 'orvane|triggers' || true
in_system dpkg -L orvane | sort >"$OUT/orvane-files.txt"
in_system orvane-cli --version
in_system grep -q '^audio/x-mod=.*orvane.desktop' /usr/share/applications/mimeinfo.cache ||
  fail "the desktop's MIME cache does not give audio/x-mod to orvane.desktop"
in_system test -f /usr/share/mime/audio/x-mod.xml || fail "the MIME database has no audio/x-mod"
say "the menu's cache gives audio/x-mod to orvane.desktop"

# 3. orvane-cli render, and the window.
cp "$SONG" "$SYSTEM/root/song.mod"
in_system orvane-cli render /root/song.mod /root/song.wav --seconds 10 || fail "orvane-cli render failed"
size=$(stat -c %s "$SYSTEM/root/song.wav")
[ "$size" -eq $((44 + 10 * 44100 * 4)) ] || fail "the render has $size bytes, not 10 s of 16-bit stereo"
say "orvane-cli render: 10 s into song.wav ($size bytes)"

display=97
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x720x24 -nolisten tcp >"$OUT/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
[ -e "/tmp/.X11-unix/X$display" ] || fail "Xvfb did not start"
bind /tmp/.X11-unix /tmp/.X11-unix --bind
chroot "$SYSTEM" env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 DISPLAY=":$display" \
  orvane /root/song.mod >"$OUT/orvane.log" 2>&1 &
APP_PID=$!
sleep 8
kill -0 "$APP_PID" 2>/dev/null || { cat "$OUT/orvane.log" >&2; fail "orvane ended at start"; }
xwd -root -silent -display ":$display" >"$OUT/window.xwd" || fail "xwd failed"
python3 "$HERE/tests/e2e/e2e_tools.py" screenshot "$OUT/window.xwd" "$OUT/window.png" >/dev/null ||
  fail "cannot convert the screenshot"
python3 "$HERE/tests/e2e/e2e_tools.py" drawn "$OUT/window.xwd" || fail "the window shows nothing"
say "orvane's window: $OUT/window.png"
kill "$APP_PID"
wait "$APP_PID" 2>/dev/null || true
APP_PID=
umount "$SYSTEM/tmp/.X11-unix"
unset 'mounts[-1]'
kill "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null || true
XVFB_PID=

# 4. Removing.
say "apt remove orvane"
in_system apt remove -y orvane >"$OUT/remove.log" 2>&1 || { tail -n 20 "$OUT/remove.log" >&2; fail "apt remove failed"; }
left=()
while read -r path; do
  [ "$path" = /. ] && continue
  if [ -d "$SYSTEM$path" ] && [ ! -L "$SYSTEM$path" ]; then
    # A folder stays only while another package has it.
    in_system dpkg -S "$path" >/dev/null 2>&1 || left+=("$path/")
  elif [ -e "$SYSTEM$path" ] || [ -L "$SYSTEM$path" ]; then
    left+=("$path")
  fi
done <"$OUT/orvane-files.txt"
[ ${#left[@]} -eq 0 ] || fail "left after apt remove: ${left[*]}"
status=$(in_system dpkg-query -W -f '${db:Status-Status}' orvane 2>/dev/null || true)
case "$status" in
  "" | not-installed) ;;
  *) fail "orvane is $status after apt remove" ;;
esac
if in_system grep -rl orvane /usr/share/applications /usr/share/mime /usr/share/icons /usr/share/metainfo \
  /usr/share/man /usr/share/doc 2>/dev/null; then
  fail "files above still name orvane after apt remove"
fi
say "no file of the package is left ($(wc -l <"$OUT/orvane-files.txt") paths checked), and no cache names it"
say "the user's own files (root's home) kept:"
(cd "$SYSTEM/root" && find . -type f | sort | sed 's/^/  /')

in_system apt-get autoremove -y --purge >>"$OUT/remove.log" 2>&1 || fail "apt-get autoremove failed"
in_system dpkg-query -W -f '${Package} ${Version}\n' | sort >"$OUT/packages-after.txt"
diff "$OUT/packages-before.txt" "$OUT/packages-after.txt" || fail "the packages differ from before the install"
snapshot "$OUT/files-after.txt"
diff "$OUT/files-before.txt" "$OUT/files-after.txt" || fail "the system's files differ from before the install"
say "with its dependencies removed too, the system's files and packages are as before"
say "passed"
