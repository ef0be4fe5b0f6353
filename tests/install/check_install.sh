#!/usr/bin/env bash
# Installs the build into a scratch folder (DESTDIR, prefix /usr) and checks
# what a Linux desktop gets: both programs (which run from there), the .desktop
# entry (valid, naming what was installed, and taken as the handler of
# audio/x-mod), the icon at every size and as SVG, the manual pages (which
# format without a warning), and the MIME definition of *.mod when the build
# installs it (always checked against the system's own MIME tool), and the
# AppStream metadata (which appstreamcli accepts, offline).
#
# usage: check_install.sh BUILD_DIR SOURCE_DIR INSTALLS_MIME_PACKAGE(ON|OFF) SCRATCH_DIR
set -uo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 BUILD_DIR SOURCE_DIR ON|OFF SCRATCH_DIR" >&2
  exit 2
fi
BUILD=$(realpath "$1")
SOURCE=$(realpath "$2")
MIME_PACKAGE=$3
SCRATCH=$(realpath -m "$4")
ROOT="$SCRATCH/root"

fail() {
  echo "install: FAILED: $*" >&2
  exit 1
}

require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/install-deps.sh installs it)"
  done
}
require_tools cmake desktop-file-validate update-desktop-database update-mime-database groff python3 appstreamcli

rm -rf "$SCRATCH"
mkdir -p "$SCRATCH" || fail "cannot create $SCRATCH"
DESTDIR="$ROOT" cmake --install "$BUILD" --prefix /usr >"$SCRATCH/install.log" 2>&1 ||
  { cat "$SCRATCH/install.log" >&2; fail "cmake --install failed"; }
echo "install: installed into $ROOT:"
(cd "$ROOT" && find . -type f | sort | sed 's/^\./  /')

# The programs, runnable where they were installed.
for program in orvane orvane-cli; do
  [ -x "$ROOT/usr/bin/$program" ] || fail "usr/bin/$program is missing or not executable"
  version=$("$ROOT/usr/bin/$program" --version) || fail "$program --version failed"
  [[ "$version" =~ ^$program\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "$program --version printed: $version"
done

# The desktop entry.
desktop="$ROOT/usr/share/applications/orvane.desktop"
[ -f "$desktop" ] || fail "usr/share/applications/orvane.desktop is missing"
desktop-file-validate "$desktop" || fail "the .desktop file is not valid"
grep -qx 'Exec=orvane %f' "$desktop" || fail "the .desktop file does not start usr/bin/orvane with the file"
grep -qx 'Icon=orvane' "$desktop" || fail "the .desktop file does not name the icon"
grep -q '^Categories=.*\bAudio;' "$desktop" || fail "the .desktop file is not in the Audio category"
update-desktop-database "$ROOT/usr/share/applications" || fail "update-desktop-database failed"
grep -q '^audio/x-mod=.*orvane.desktop' "$ROOT/usr/share/applications/mimeinfo.cache" ||
  fail "the .desktop file does not open audio/x-mod"

# The icon.
python3 - "$ROOT/usr/share/icons/hicolor" <<'PY' || fail "the icon is missing or broken"
import struct, sys, zlib, xml.etree.ElementTree as ET
theme = sys.argv[1]
for size in (16, 22, 24, 32, 48, 64, 128, 256):
    path = f"{theme}/{size}x{size}/apps/orvane.png"
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, chunks, idat = 8, [], b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]
        assert zlib.crc32(kind + body) & 0xFFFFFFFF == crc, f"{path}: bad CRC in {kind}"
        chunks.append(kind)
        if kind == b"IDAT":
            idat += body
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (width, height, depth, colour) == (size, size, 8, 6), f"{path}: {width}x{height}"
        pos += 12 + length
    assert chunks[0] == b"IHDR" and chunks[-1] == b"IEND", path
    raw = zlib.decompress(idat)
    assert len(raw) == size * (1 + 4 * size), path
    alphas = [raw[y * (1 + 4 * size) + 1 + 4 * x + 3] for y in range(size) for x in range(size)]
    assert max(alphas) == 255 and min(alphas) == 0, f"{path}: no opaque tile on a clear ground"
svg = ET.parse(f"{theme}/scalable/apps/orvane.svg").getroot()
assert svg.tag == "{http://www.w3.org/2000/svg}svg", svg.tag
print("install: icon at 8 sizes and as SVG")
PY

# The manual pages.
for page in orvane orvane-cli; do
  file="$ROOT/usr/share/man/man1/$page.1"
  [ -f "$file" ] || fail "usr/share/man/man1/$page.1 is missing"
  warnings=$(groff -man -Tutf8 -ww -z "$file" 2>&1)
  [ -z "$warnings" ] || fail "$page.1 formats with warnings: $warnings"
  grep -q '@' "$file" && fail "$page.1 holds an unreplaced @NAME@"
done

# The AppStream metadata, naming the desktop entry installed.
metainfo="$ROOT/usr/share/metainfo/org.orvane.orvane.metainfo.xml"
[ -f "$metainfo" ] || fail "usr/share/metainfo/org.orvane.orvane.metainfo.xml is missing"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate refuses the metainfo file"
grep -q '<launchable type="desktop-id">orvane.desktop</launchable>' "$metainfo" ||
  fail "the metainfo file does not launch orvane.desktop"

# The MIME definition: installed as the build says, and understood by the
# system's MIME tool.
mime="$ROOT/usr/share/mime/packages/orvane-mod.xml"
if [ "$MIME_PACKAGE" = ON ]; then
  [ -f "$mime" ] || fail "usr/share/mime/packages/orvane-mod.xml is missing"
else
  [ -e "$mime" ] && fail "usr/share/mime/packages/orvane-mod.xml is installed where the system defines audio/x-mod"
fi
mkdir -p "$SCRATCH/mime/packages"
cp "$SOURCE/data/orvane-mod.xml" "$SCRATCH/mime/packages/" || fail "no data/orvane-mod.xml"
update-mime-database "$SCRATCH/mime" >/dev/null || fail "update-mime-database does not take data/orvane-mod.xml"
grep -qx 'audio/x-mod:\*\.mod' "$SCRATCH/mime/globs" || fail "data/orvane-mod.xml does not map *.mod to audio/x-mod"

echo "install: passed"
