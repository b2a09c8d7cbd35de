#!/usr/bin/env bash
# One command: install what is missing, build the monitor and the simulated
# device, start the monitor.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/deps.sh" --with-display

build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target vimbra-serial-monitor vimbra-fake-device
exec "$build/app/vimbra-serial-monitor"
