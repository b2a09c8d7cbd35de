#!/usr/bin/env bash
# Checks what a user installs: builds the .deb (tools/package.sh), installs
# into staging folders, validates the desktop entry, the AppStream metadata
# and the manual page, starts the installed binary offscreen, and checks the
# package's fields, contents and lintian's verdict.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-deb"
app_id="org.vimbra.SerialMonitor"
icon_sizes=(16 32 48 64 128 256)

passed=0
failed=0
check() { # NAME COMMAND...: runs COMMAND, reports NAME with its output on failure
    local name="$1" out
    shift
    if out="$("$@" 2>&1)"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $name" >&2
        [ -z "$out" ] || sed 's/^/    /' <<<"$out" >&2
    fi
}

work="$(mktemp -d)"
cleanup() {
    [ -z "${monitor_pid:-}" ] || kill "$monitor_pid" 2>/dev/null || true
    [ -z "${device_pid:-}" ] || { kill "$device_pid" 2>/dev/null && wait "$device_pid"; } || true
    rm -rf "$work"
}
trap cleanup EXIT

deb="$("$root/tools/package.sh")"
cmake --build "$build" --target vimbra-fake-device -j2 >/dev/null

# The files below PREFIX that `cmake --install` must put in place, no more.
installed_files() {
    local prefix="$1"
    echo "$prefix/bin/vimbra-serial-monitor"
    echo "$prefix/share/applications/$app_id.desktop"
    for size in "${icon_sizes[@]}"; do
        echo "$prefix/share/icons/hicolor/${size}x$size/apps/$app_id.png"
    done
    echo "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg"
    echo "$prefix/share/man/man1/vimbra-serial-monitor.1"
    echo "$prefix/share/metainfo/$app_id.metainfo.xml"
}
quiet() { # COMMAND...: succeeds and prints nothing, else shows what it said
    local out
    out="$("$@" 2>&1)" && [ -z "$out" ] || { echo "$out"; return 1; }
}
empty_file() { # FILE
    [ ! -s "$1" ] || { cat "$1"; return 1; }
}
only_device_names() { # FILE: shows the lines that are not
    ! grep -vE '^tty(USB|ACM)' "$1"
}
same_file_list() { # EXPECTED-LIST ACTUAL-LIST
    diff <(sort <<<"$1") <(sort <<<"$2")
}
png_size_is() { # FILE SIZE: width and height from the PNG header, big-endian
    local b w h
    read -ra b < <(od -An -tu1 -j16 -N8 "$1")
    w=$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))
    h=$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))
    [ "$w" -eq "$2" ] && [ "$h" -eq "$2" ] || { echo "is ${w}x$h"; return 1; }
}

# Any prefix: the same tree under /opt as under /usr.
for prefix in /usr /opt/vimbra; do
    DESTDIR="$work/stage$prefix" cmake --install "$build" --prefix "$prefix" >/dev/null
    check "installed files under $prefix" same_file_list "$(installed_files "$work/stage$prefix$prefix")" \
        "$(find "$work/stage$prefix" -type f -o -type l)"
done
stage="$work/stage/usr/usr"
share="$stage/share"

check "desktop entry: no errors, no warnings" quiet desktop-file-validate "$share/applications/$app_id.desktop"
check "desktop entry runs the installed name" grep -qx "Exec=vimbra-serial-monitor" "$share/applications/$app_id.desktop"
check "desktop entry names the installed icon" grep -qx "Icon=$app_id" "$share/applications/$app_id.desktop"
# Strict: warnings and infos fail too; only pedantic hints pass.
check "AppStream metadata" appstreamcli validate --no-net --strict "$share/metainfo/$app_id.metainfo.xml"
check "AppStream tree: launchable found" appstreamcli validate-tree --no-net --strict "$stage/.."
check "scalable icon is the window's artwork" cmp "$root/app/MAINICON.svg" \
    "$share/icons/hicolor/scalable/apps/$app_id.svg"
for size in "${icon_sizes[@]}"; do
    check "${size}px icon size" png_size_is "$share/icons/hicolor/${size}x$size/apps/$app_id.png" "$size"
done
man_warnings() {
    LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        man --warnings -E UTF-8 -l -Tutf8 -Z "$share/man/man1/vimbra-serial-monitor.1" >/dev/null
}
check "manual page has no troff warnings" quiet man_warnings

# The installed binary from the staging tree, on Qt's offscreen platform.
# A desktop session always has a private runtime folder; without one Qt warns.
mkdir -m 700 "$work/runtime"
device_name=""
if [ "$(id -u)" -eq 0 ]; then
    # Root can link a simulated device into /dev, so the listing is seen too.
    device_name="ttyUSB-vimbra-check-$$"
    "$build/tools/vimbra-fake-device" --link "/dev/$device_name" --interval 0 >"$work/device.out" &
    device_pid=$!
    for _ in $(seq 50); do
        [ -s "$work/device.out" ] && break
        sleep 0.1
    done
fi
XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
    "$stage/bin/vimbra-serial-monitor" >"$work/monitor.out" 2>"$work/monitor.err" &
monitor_pid=$!
if [ -n "$device_name" ]; then
    for _ in $(seq 100); do
        grep -qx "$device_name" "$work/monitor.out" && break
        sleep 0.1
    done
fi
# show() comes before the event loop: still running two seconds on means the
# window was shown and the loop is serving it.
sleep 2
check "installed binary keeps running with its window" kill -0 "$monitor_pid"
kill "$monitor_pid" 2>/dev/null || true
wait "$monitor_pid" 2>/dev/null || true
monitor_pid=""
check "installed binary writes nothing on standard error" empty_file "$work/monitor.err"
if [ -n "$device_name" ]; then
    check "installed binary lists the device on standard output" grep -qx "$device_name" "$work/monitor.out"
fi
check "standard output carries only device names" only_device_names "$work/monitor.out"

# The .deb.
field() { dpkg-deb -f "$deb" "$1"; }
version="$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$share/metainfo/$app_id.metainfo.xml")"
check "package name" test "$(field Package)" = vimbra-serial-monitor
check "package version is the metainfo's release" test "$(field Version)" = "$version"
check "package section" test "$(field Section)" = electronics
check "installed size" grep -qE '^[1-9][0-9]*$' <<<"$(field Installed-Size)"
check "maintainer" grep -qE '^[^<]+ <[^@ ]+@[^> ]+>$' <<<"$(field Maintainer)"
check "description has a synopsis and a body" test "$(field Description | wc -l)" -gt 3
for dep in 'libqt6widgets6 (' libqt6svg6 fonts-dejavu-core fonts-symbola; do
    check "depends on $dep" grep -qF "$dep" <<<"$(field Depends)"
done
deb_files() {
    installed_files ./usr | sed 's/\.1$/.1.gz/'
    echo ./usr/share/doc/vimbra-serial-monitor/copyright
    echo ./usr/share/doc/vimbra-serial-monitor/changelog.gz
}
check "package contents" same_file_list "$(deb_files)" \
    "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}')"
check "lintian: no errors, no warnings" lintian --fail-on error,warning "$deb"

echo "package checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
