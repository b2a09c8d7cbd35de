#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, only when one is missing.
set -euo pipefail

# fonts-symbola draws the control pictures (U+2400 to U+2421) the console shows
# for control bytes.
packages=(g++ cmake ninja-build pkg-config libgtest-dev qt6-base-dev qt6-base-dev-tools libqt6svg6
          libgl1-mesa-dev fonts-dejavu-core fonts-symbola)
# Icons rendered at build time; the .deb and the checks of what gets installed.
packages+=(librsvg2-bin dpkg-dev desktop-file-utils appstream lintian)
# ser2net is the port server the network port tests connect to.
packages+=(ser2net)
# clang and its libFuzzer runtime build the fuzz targets the tests run.
[ "${1:-}" != "--with-display" ] && packages+=(clang libclang-rt-14-dev)
[ "${1:-}" = "--with-display" ] && packages+=(qt6-qpa-plugins)
# Only tools/screenshot.sh needs a virtual display and a way to drive it.
[ "${1:-}" = "--with-screenshot" ] && packages+=(xvfb xdotool x11-utils imagemagick)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
