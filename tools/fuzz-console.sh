#!/usr/bin/env bash
# Builds the console fuzz target with clang's libFuzzer and runs it for a
# bounded time (seconds, default 60) from the seed corpus. A crash, a
# sanitizer report or a failed check fails the run and leaves the input
# that caused it in the build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
"$root/tools/deps.sh"

build="$root/build-fuzz"
CXX=clang++ cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target fuzz_console

# New inputs the run finds go to a corpus of its own; the seeds stay as
# they are.
corpus="$build/corpus-console"
mkdir -p "$corpus"
# No leak search per input: Qt loads fonts and fills its glyph caches
# whenever an input brings characters of a new script, and each search of
# the whole heap would cost more than the input. The unit tests run under
# LeakSanitizer.
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/fuzz_console" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -detect_leaks=0 \
  -dict="$root/tests/fuzz/console.dict" -artifact_prefix="$build/" -print_final_stats=1 \
  "$corpus" "$root/tests/fuzz/corpus/console"
