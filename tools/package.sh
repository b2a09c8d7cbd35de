#!/usr/bin/env bash
# One command: install what is missing, build in Release with Debian's
# hardening flags, and make the .deb; prints the path of the package.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/deps.sh" >&2

build="$root/build-deb"
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
# The install rules build nothing themselves: only what the package holds is
# built, not the tests and benchmarks.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVIMBRA_SANITIZE=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >&2
cmake --build "$build" --target vimbra-serial-monitor vimbra_icons -j2 >&2

rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB) >&2
ls "$build"/*.deb
