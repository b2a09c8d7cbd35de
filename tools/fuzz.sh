#!/usr/bin/env bash
# Builds one fuzz target (console, telnet or plot) with clang's libFuzzer and
# runs it for a bounded time (seconds, default 60) from its seed corpus. A
# crash, a sanitizer report or a failed check fails the run and leaves the
# input that caused it in the build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
target="${1:-}"
seconds="${2:-60}"

options=(-timeout=30 -rss_limit_mb=4096)
export ASAN_OPTIONS="abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
case "$target" in
  console)
    # No leak search per input: Qt loads fonts and fills its glyph caches
    # whenever an input brings characters of a new script, and each search
    # of the whole heap would cost more than the input. The unit tests run
    # under LeakSanitizer.
    export QT_QPA_PLATFORM=offscreen
    export ASAN_OPTIONS="abort_on_error=1:detect_leaks=0"
    options+=(-detect_leaks=0) ;;
  telnet) options=(-timeout=10 -rss_limit_mb=1024) ;;
  plot) options+=(-max_len=8192) ;;
  *) echo "usage: tools/fuzz.sh console|telnet|plot [seconds]" >&2; exit 2 ;;
esac
"$root/tools/deps.sh"

build="$root/build-fuzz"
CXX=clang++ cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target "fuzz_$target"

# New inputs the run finds go to a corpus of their own; the seeds stay as
# they are.
corpus="$build/corpus-$target"
mkdir -p "$corpus"
"$build/fuzz_$target" -max_total_time="$seconds" "${options[@]}" \
  -dict="$root/tests/fuzz/$target.dict" -artifact_prefix="$build/$target-" -print_final_stats=1 \
  "$corpus" "$root/tests/fuzz/corpus/$target"
