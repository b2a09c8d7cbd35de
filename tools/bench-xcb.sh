#!/usr/bin/env bash
# Runs a window benchmark on a real X11 display path: a virtual X server
# (Xvfb) and Qt's xcb platform, where drawing and the round trips to the
# server cost what they cost on a desktop. Usage:
#   tools/bench-xcb.sh build/bench/bench_window [arguments...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 1 ] || { echo "usage: $0 BENCHMARK [ARGUMENTS...]" >&2; exit 2; }
"$root/tools/deps.sh" --with-screenshot

work="$(mktemp -d)"
cleanup() {
    [ -z "${xvfb_pid:-}" ] || kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display number no one uses, told by the server itself.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.err" >&2; exit 1; }

DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb BENCH_X_SERVER_PID="$xvfb_pid" "$@"
