#!/usr/bin/env bash
# Builds the plot's fuzz target with clang's libFuzzer and runs it for a
# bounded time (seconds, default 30) from the seed corpus. A crash, a
# sanitizer report or a failed check fails the run and leaves the input
# that caused it in the build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
"$root/tools/deps.sh"

build="$root/build-fuzz"
CXX=clang++ cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target fuzz_plot

# New inputs the run finds go to a corpus of their own; the seeds stay.
corpus="$build/corpus-plot"
mkdir -p "$corpus"
export ASAN_OPTIONS="abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/fuzz_plot" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len=8192 \
  -dict="$root/tests/fuzz/plot.dict" -artifact_prefix="$build/plot-" -print_final_stats=1 \
  "$corpus" "$root/tests/fuzz/corpus/plot"
