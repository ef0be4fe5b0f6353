#!/usr/bin/env bash
# Installs what is missing, builds Orvane in build-package/ and makes its
# Debian package there (CPack's DEB generator, packaging/package.cmake); the
# last line printed is the package's path: build-package/orvane_VERSION_ARCH.deb.
#   apt install ./build-package/orvane_*.deb   installs it
# The build is the tested one (RelWithDebInfo) with the flags Debian builds
# its own packages with (dpkg-buildflags, hardening on), and the package's
# programs are stripped. Arguments are passed on to cmake's configure step
# (e.g. -DCMAKE_CXX_COMPILER_LAUNCHER=ccache).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >&2

dir=build-package
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BENCHMARKS=OFF \
  -DCMAKE_C_FLAGS="$(flags CFLAGS) $(flags CPPFLAGS)" -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" "$@" >&2
cmake --build "$dir" -j "$(nproc)" --target orvane orvane-cli orvane_icons >&2

rm -f "$dir"/orvane_*.deb
(cd "$dir" && cpack -G DEB --config CPackConfig.cmake) >&2
package=$(ls "$dir"/orvane_*.deb)
echo "$PWD/$package"
