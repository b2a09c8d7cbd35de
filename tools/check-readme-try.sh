#!/usr/bin/env bash
# Follows the README's way to try the monitor without hardware, line by line
# as written, with the window offscreen: the launch command builds the
# monitor and the simulated device and starts the monitor; each device line
# of "Trying it without hardware" runs (without sudo when already root); the
# monitor lists the linked device; a window test opens it and sees a line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
export QT_QPA_PLATFORM=offscreen
logs="$(mktemp -d)"
running=()

fail() {
  echo "check-readme-try: $*" >&2
  for f in "$logs"/*; do [ -s "$f" ] && { echo "--- $f"; tail -n 30 "$f"; } >&2; done
  exit 1
}

stop_all() {
  for pid in "${running[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
  for pid in "${running[@]}"; do wait "$pid" 2>/dev/null || true; done
  running=()
}

forget() {
  local left=()
  for pid in "${running[@]}"; do [ "$pid" = "$1" ] || left+=("$pid"); done
  running=("${left[@]}")
}
trap 'stop_all; rm -rf "$logs"' EXIT

# The indented command lines of a README section, without their comments.
commands() {
  awk -v heading="## $1" 'index($0, heading) == 1 { on = 1; next } /^## / { on = 0 } on' README.md |
    sed -n 's/^    \([^ ].*\)$/\1/p' | sed 's/[[:space:]]\+#.*$//'
}

# Waits up to $2 seconds for the command $1 to succeed.
wait_for() {
  local deadline=$((SECONDS + $2))
  until eval "$1"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

# Ctrl-C: the device must end by itself, with status 0.
stop() {
  kill -INT "$1"
  local status=0
  wait "$1" || status=$?
  forget "$1"
  return $status
}

launch="$(commands "Quick start" | head -n 1)"
mapfile -t device_lines < <(commands "Trying it without hardware" | grep 'vimbra-fake-device')
[ -n "$launch" ] || fail "no launch command under Quick start"
[ ${#device_lines[@]} -gt 0 ] || fail "no device command under Trying it without hardware"

# The launch command builds, then becomes the monitor.
monitor="$root/build/app/vimbra-serial-monitor"
read -ra words <<<"$launch"
"${words[@]}" >"$logs/launch" 2>&1 &
pid=$!
running+=("$pid")
wait_for '[ "$(readlink /proc/$pid/exe 2>/dev/null)" = "$monitor" ] || ! kill -0 $pid 2>/dev/null' 3600 ||
  fail "'$launch' neither started the monitor nor ended within an hour"
kill -0 "$pid" 2>/dev/null || fail "'$launch' ended without starting the monitor"
kill -TERM "$pid"
wait "$pid" || true
forget "$pid"

link=""
for line in "${device_lines[@]}"; do
  read -ra words <<<"$line"
  if [ "${words[0]}" = sudo ] && [ "$(id -u)" -eq 0 ]; then
    words=("${words[@]:1}")
  fi
  echo "check-readme-try: $line"
  out="$logs/device-${#running[@]}"
  "${words[@]}" >"$out" 2>&1 &
  pid=$!
  running+=("$pid")
  path=""
  for ((i = 0; i < ${#words[@]} - 1; i++)); do
    [ "${words[$i]}" = --link ] && path="${words[$((i + 1))]}"
  done
  if [ -n "$path" ]; then
    wait_for '[ -e "$path" ]' 30 || fail "'$line' made no $path"
    link="$path"
  else
    wait_for 'grep -q "device ready at /dev/pts/" "$out"' 30 || fail "'$line' printed no /dev/pts/N"
    pts="$(sed -n 's|^device ready at \(/dev/pts/[0-9]*\).*|\1|p' "$out")"
    [ -c "$pts" ] || fail "'$line' printed $pts, which is no device"
    stop "$pid" || fail "'$line' did not end cleanly on Ctrl-C"
  fi
done
[ -n "$link" ] || fail "no device line with --link"
case "$link" in /dev/*) ;; *) fail "$link is not where the monitor searches" ;; esac

# The monitor prints the names it lists.
"$monitor" >"$logs/monitor" 2>&1 &
pid=$!
running+=("$pid")
wait_for 'grep -qx "$(basename "$link")" "$logs/monitor"' 30 || fail "the monitor did not list $link"
kill -TERM "$pid"
wait "$pid" || true
forget "$pid"

# The window opens it and a line arrives.
cmake --build build --target test_readme_device >"$logs/build" 2>&1 || fail "building the window test"
VIMBRA_README_DEVICE="$link" build/tests/app/test_readme_device >"$logs/window" 2>&1 ||
  fail "the window did not open $link and show a line"

for pid in "${running[@]}"; do
  stop "$pid" || fail "the device did not end cleanly on Ctrl-C"
done
[ ! -e "$link" ] && [ ! -L "$link" ] || fail "$link stayed behind"
echo "check-readme-try: the README's lines work"
