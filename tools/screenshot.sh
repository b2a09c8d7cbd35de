#!/usr/bin/env bash
# Makes docs/screenshot.png: the real window on a virtual display, connected
# to the simulated device with lines streaming and one line sent. With
# --plot it makes docs/plot.png instead: the device streams its waves and
# View > Plot shows them. Needs root (or sudo) to link the simulated device
# as /dev/ttyUSB9.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
plot=false
[ "${1:-}" = "--plot" ] && plot=true
"$root/tools/deps.sh" --with-screenshot

build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vimbra-serial-monitor vimbra-fake-device -j2 >/dev/null

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
link=/dev/ttyUSB9
if [ -e "$link" ] || [ -L "$link" ]; then
    echo "$link exists already; unplug it or remove the link first" >&2
    exit 1
fi

work="$(mktemp -d)"
cleanup() {
    for pid in ${monitor_pid:-} ${xvfb_pid:-}; do
        kill "$pid" 2>/dev/null || true
    done
    # The device removes its link when it ends on SIGTERM.
    [ -z "${device_pid:-}" ] || $sudo kill "$device_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

wait_for() { # TRIES COMMAND...: polls every 0.1 s
    local tries="$1"
    shift
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# A display number no one uses, told by the server itself.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
xvfb_pid=$!
wait_for 100 test -s "$work/display" || { cat "$work/xvfb.err" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"

device_args=(--interval 100)
$plot && device_args=(--waves --interval 20)
$sudo "$build/tools/vimbra-fake-device" --link "$link" "${device_args[@]}" >"$work/device.out" &
device_pid=$!
wait_for 50 test -s "$work/device.out" || { echo "the simulated device did not start" >&2; exit 1; }

mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" "$build/app/vimbra-serial-monitor" >"$work/monitor.out" 2>"$work/monitor.err" &
monitor_pid=$!
window="$(xdotool search --sync --onlyvisible --name '^VimbraSerialMonitor$' | head -n1)"
# At start the first device listed is selected; it must be ours.
if [ "$(head -n1 "$work/monitor.out")" != "${link#/dev/}" ]; then
    echo "another USB device is listed before $link:" >&2
    cat "$work/monitor.out" >&2
    exit 1
fi

# No window manager: give the window the keyboard, then move from the port
# list past Refresh and the speed list to Connect and press it.
xdotool windowfocus --sync "$window"
# Qt takes the focus change as an event of its own; keys sent at once are lost.
sleep 1
xdotool key --delay 200 Tab Tab Tab space
# Each connect attempt lists the ports again once the line has settled.
listed_twice() { [ "$(grep -c . "$work/monitor.out")" -ge 2 ]; }
wait_for 100 listed_twice || { echo "Connect did not finish" >&2; exit 1; }
sleep 2
if $plot; then
    # Room for the console and the plot below it, then View > Plot.
    xdotool windowmove "$window" 0 0
    xdotool windowsize "$window" 900 740
    xdotool key ctrl+p
    # Some periods of each wave.
    sleep 5
else
    # Connect leaves the keyboard in the send line.
    xdotool type --delay 50 "AT+VERSION?"
    xdotool key Return
    # Two refreshes later the answer is on screen, not yet scrolled away.
    sleep 1
fi

# On X11 the desktop matches the window to its entry by the class.
entry_class="$(sed -n 's/^StartupWMClass=//p' "$build/packaging/org.vimbra.SerialMonitor.desktop")"
if ! xprop -id "$window" WM_CLASS | grep -qF "\"$entry_class\""; then
    echo "the window's class is not the desktop entry's StartupWMClass ($entry_class)" >&2
    xprop -id "$window" WM_CLASS >&2
    exit 1
fi
if [ -s "$work/monitor.err" ]; then
    echo "the monitor wrote on standard error:" >&2
    cat "$work/monitor.err" >&2
    exit 1
fi
mkdir -p "$root/docs"
shot="$root/docs/screenshot.png"
$plot && shot="$root/docs/plot.png"
# Without the time chunks the same window gives the same file.
import -window "$window" -strip -define png:exclude-chunks=date,time "$shot"
echo "$shot"
