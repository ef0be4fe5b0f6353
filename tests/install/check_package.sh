#!/usr/bin/env bash
# Makes the Debian package of a built tree (cpack, as scripts/package.sh does,
# into a scratch folder) and checks it without installing it: its name and
# control fields, its files (dpkg-deb -c), that every dependency is a package
# of Debian 12 itself (in the bookworm lists apt has, with apt's candidate
# from there) and none is Dear ImGui or miniaudio, lintian (no error and no
# warning), the AppStream metadata (appstreamcli validate, offline), the
# desktop entry and MIME definition as the desktop's tools read them, and the
# programs run from the unpacked tree (dpkg-deb -x).
#
# usage: check_package.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 BUILD_DIR SOURCE_DIR SCRATCH_DIR" >&2
  exit 2
fi
BUILD=$(realpath "$1")
SOURCE=$(realpath "$2")
SCRATCH=$(realpath -m "$3")
ROOT="$SCRATCH/root"

fail() {
  echo "package: FAILED: $*" >&2
  exit 1
}

if ! command -v dpkg-deb >/dev/null 2>&1 || ! command -v dpkg >/dev/null 2>&1; then
  echo "package: skipped: no dpkg here, so no Debian package can be made"
  exit 77
fi
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/install-deps.sh installs it)"
  done
}
require_tools cpack dpkg-shlibdeps lintian appstreamcli apt-cache apt-get desktop-file-validate \
  update-desktop-database update-mime-database python3
[ -f "$BUILD/CPackConfig.cmake" ] || fail "$BUILD/CPackConfig.cmake is missing (configure the build first)"

rm -rf "$SCRATCH"
mkdir -p "$SCRATCH" || fail "cannot create $SCRATCH"
cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$SCRATCH" >"$SCRATCH/cpack.log" 2>&1 ||
  { cat "$SCRATCH/cpack.log" >&2; fail "cpack failed"; }

# The name: orvane_VERSION_ARCH.deb, VERSION being what --version prints.
version=$("$BUILD/bin/orvane-cli" --version | sed -n 's/^orvane-cli //p')
arch=$(dpkg --print-architecture)
DEB="$SCRATCH/orvane_${version}_${arch}.deb"
[ -n "$version" ] && [ -f "$DEB" ] || fail "no orvane_${version}_${arch}.deb: $(ls "$SCRATCH")"
echo "package: $(basename "$DEB")"

# The control fields, and no maintainer scripts: the desktop's, MIME and
# manual caches follow the package's files through dpkg triggers.
field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = orvane ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the programs say $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ "$(field Section)" = sound ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
[ -n "$(field Description)" ] && [ -n "$(field Installed-Size)" ] || fail "no Description or Installed-Size"
dpkg-deb -I "$DEB" >"$SCRATCH/info.txt" || fail "dpkg-deb -I failed"
members=$(dpkg-deb --ctrl-tarfile "$DEB" | tar -t | sed 's#^\./##' | grep -v '^$' | sort | tr '\n' ' ')
[ "$members" = "control md5sums " ] || fail "control members: $members(maintainer scripts?)"

# The files: exactly these, root's, with the usual modes.
dpkg-deb -c "$DEB" >"$SCRATCH/contents.txt" || fail "dpkg-deb -c failed"
python3 - "$SCRATCH/contents.txt" <<'PY' || fail "the package's files are not as they should be"
import sys
expected = {"usr/bin/orvane", "usr/bin/orvane-cli",
            "usr/share/applications/orvane.desktop",
            "usr/share/icons/hicolor/scalable/apps/orvane.svg",
            "usr/share/man/man1/orvane.1.gz", "usr/share/man/man1/orvane-cli.1.gz",
            "usr/share/mime/packages/orvane-mod.xml",
            "usr/share/metainfo/org.orvane.orvane.metainfo.xml",
            "usr/share/doc/orvane/copyright", "usr/share/doc/orvane/changelog.gz"}
expected |= {f"usr/share/icons/hicolor/{s}x{s}/apps/orvane.png" for s in (16, 22, 24, 32, 48, 64, 128, 256)}
files, problems = set(), []
for line in open(sys.argv[1]):
    mode, owner, _size, _date, _time, path = line.split(None, 5)
    path = path.strip().removeprefix("./")
    if owner != "root/root":
        problems.append(f"{path} belongs to {owner}")
    if mode.startswith("d"):
        if mode != "drwxr-xr-x":
            problems.append(f"{path} is {mode}")
        continue
    files.add(path)
    want = "-rwxr-xr-x" if path.startswith("usr/bin/") else "-rw-r--r--"
    if mode != want:
        problems.append(f"{path} is {mode}, not {want}")
# The README and the manual, compressed when large, as Debian does.
for doc in ("README.md", "manual.md"):
    found = {f"usr/share/doc/orvane/{doc}", f"usr/share/doc/orvane/{doc}.gz"} & files
    if len(found) != 1:
        problems.append(f"usr/share/doc/orvane/{doc}: {sorted(found)}")
    expected |= found
problems += [f"missing: {p}" for p in sorted(expected - files)]
problems += [f"not expected: {p}" for p in sorted(files - expected)]
for p in problems:
    print("package:", p, file=sys.stderr)
print(f"package: {len(files)} files, as expected" if not problems else "", end="\n" if not problems else "")
sys.exit(1 if problems else 0)
PY

# The dependencies (and what the package recommends): computed from the
# binaries, with what they open at run time added; every alternative a
# package of Debian 12 (its lists: bookworm, bookworm-updates,
# bookworm-security) in a version that meets it, apt's candidate for it
# coming from there (this machine also knows trixie); a virtual package met
# by a Debian 12 package that provides it. Dear ImGui and miniaudio are built
# in, never depended on.
depends=$(field Depends)
[ -n "$depends" ] || fail "no Depends field"
echo "package: Depends: $depends"
recommends=$(field Recommends)
echo "package: Recommends: $recommends"
python3 - "$depends${recommends:+, $recommends}" "$arch" <<'PY' || fail "a dependency is not a Debian 12 package"
import re, subprocess, sys

depends, arch = sys.argv[1], sys.argv[2]
lists = []
for codename in ("bookworm", "bookworm-updates", "bookworm-security"):
    out = subprocess.run(["apt-get", "indextargets", "--format", "$(FILENAME)", "Created-By: Packages",
                          f"Codename: {codename}", f"Architecture: {arch}"],
                         capture_output=True, text=True).stdout
    lists += [line for line in out.splitlines() if line]
if not lists:
    sys.exit("package: apt has no Debian 12 (bookworm) package lists: run apt-get update")

versions, provides = {}, {}
for path in lists:
    text = subprocess.run(["/usr/lib/apt/apt-helper", "cat-file", path], capture_output=True,
                          text=True, check=True).stdout
    for record in text.split("\n\n"):
        fields = dict(re.findall(r"^([\w-]+): (.*)$", record, re.M))
        if "Package" not in fields:
            continue
        name, version = fields["Package"], fields["Version"]
        versions.setdefault(name, set()).add(version)
        for item in filter(None, (p.strip() for p in fields.get("Provides", "").split(","))):
            m = re.match(r"([^\s(]+)(?:\s*\(=\s*([^)]+)\))?", item)
            provides.setdefault(m.group(1), set()).add((name, version, m.group(2)))

def meets(version, relation):
    if relation is None:
        return True
    op, wanted = relation
    return subprocess.run(["dpkg", "--compare-versions", version, op, wanted]).returncode == 0

def candidates(names):
    out = subprocess.run(["apt-cache", "policy", *names], capture_output=True, text=True).stdout
    result, name = {}, None
    for line in out.splitlines():
        if not line.startswith(" "):
            name = line.rstrip(":")
        elif line.strip().startswith("Candidate:"):
            result[name] = line.split(":", 1)[1].strip()
    return result

alternatives = []
for group in depends.split(","):
    for alternative in group.split("|"):
        m = re.fullmatch(r"\s*([a-z0-9][a-z0-9+.-]+)(?::\w+)?\s*(?:\((<<|<=|=|>=|>>)\s*([^)\s]+)\))?\s*",
                         alternative)
        if not m:
            sys.exit(f"package: cannot read the dependency '{alternative.strip()}'")
        alternatives.append((m.group(1), (m.group(2), m.group(3)) if m.group(2) else None))

names = {name for name, _ in alternatives}
names |= {provider for name in names for provider, _, _ in provides.get(name, ())}
candidate = candidates(sorted(names))
bad = []
for name, relation in alternatives:
    shown = name + (f" ({relation[0]} {relation[1]})" if relation else "")
    if re.search(r"imgui|miniaudio", name):
        bad.append(f"{shown}: Dear ImGui and miniaudio are built in, not depended on")
        continue
    if name in versions:
        ok = sorted(v for v in versions[name] if meets(v, relation))
        if not ok:
            bad.append(f"{shown}: Debian 12 has {sorted(versions[name])}")
        elif candidate.get(name) not in versions[name]:
            bad.append(f"{shown}: apt's candidate {candidate.get(name)} is not Debian 12's")
        else:
            print(f"package:   {shown}: Debian 12 has {', '.join(ok)}; candidate {candidate[name]}")
        continue
    providers = sorted(p for p, v, provided in provides.get(name, ())
                       if (relation is None or (provided and meets(provided, relation)))
                       and candidate.get(p) in versions.get(p, ()))
    if providers:
        print(f"package:   {shown}: virtual, provided in Debian 12 by {', '.join(providers)}")
    else:
        bad.append(f"{shown}: no Debian 12 package has or provides it")
for b in bad:
    print("package:", b, file=sys.stderr)
sys.exit(1 if bad else 0)
PY

# lintian: no error, and no warning either (a warning kept would be
# overridden in the package with its reason).
lintian --fail-on error,warning --display-info "$DEB" >"$SCRATCH/lintian.txt" 2>&1
lintian_status=$?
grep -v 'running with root privileges' "$SCRATCH/lintian.txt" | sed 's/^/package: lintian: /'
[ $lintian_status -eq 0 ] || fail "lintian reports errors or warnings"

# The unpacked tree.
dpkg-deb -x "$DEB" "$ROOT" || fail "dpkg-deb -x failed"
(cd "$ROOT" && dpkg-deb --ctrl-tarfile "$DEB" | tar -xO ./md5sums | md5sum --quiet -c) ||
  fail "the files do not match the package's md5sums"

metainfo="$ROOT/usr/share/metainfo/org.orvane.orvane.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate refuses the metainfo file"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo file does not name version $version"
appstreamcli validate-tree --no-net "$ROOT" || fail "appstreamcli validate-tree refuses the unpacked tree"

desktop="$ROOT/usr/share/applications/orvane.desktop"
desktop-file-validate "$desktop" || fail "the .desktop file is not valid"
update-desktop-database "$ROOT/usr/share/applications" || fail "update-desktop-database failed"
grep -q '^audio/x-mod=.*orvane.desktop' "$ROOT/usr/share/applications/mimeinfo.cache" ||
  fail "the desktop entry does not open audio/x-mod"
mkdir -p "$SCRATCH/mime/packages" && cp "$ROOT/usr/share/mime/packages/orvane-mod.xml" "$SCRATCH/mime/packages/"
update-mime-database "$SCRATCH/mime" >"$SCRATCH/mime.log" 2>&1 || fail "update-mime-database does not take the MIME definition"
grep -qx 'audio/x-mod:\*\.mod' "$SCRATCH/mime/globs" || fail "the MIME definition does not map *.mod to audio/x-mod"

# The programs, from the unpacked tree.
for program in orvane orvane-cli; do
  printed=$("$ROOT/usr/bin/$program" --version) || fail "$program --version failed"
  [ "$printed" = "$program $version" ] || fail "$program --version printed: $printed"
done
python3 "$SOURCE/tests/e2e/e2e_tools.py" squaresong "$SCRATCH/song.mod" "package check" 32 32 0x40 0 ||
  fail "cannot write the song"
info=$("$ROOT/usr/bin/orvane-cli" info "$SCRATCH/song.mod") || fail "orvane-cli info failed"
grep -qx 'Title: package check' <<<"$info" && grep -qx 'Tag: M.K.' <<<"$info" ||
  fail "orvane-cli info printed: $info"
"$ROOT/usr/bin/orvane-cli" render "$SCRATCH/song.mod" "$SCRATCH/song.wav" --seconds 1 ||
  fail "orvane-cli render failed"
[ "$(stat -c %s "$SCRATCH/song.wav")" -eq $((44 + 44100 * 4)) ] || fail "the render is not 1 s of 16-bit stereo"

echo "package: passed"
