#!/usr/bin/env bash
# Builds the Telnet/RFC 2217 codec's fuzz target with clang's libFuzzer and
# runs it for a bounded time (seconds, default 30) from the seed corpus. A
# crash, a sanitizer report or a failed check fails the run and leaves the
# input that caused it in the build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
"$root/tools/deps.sh"

build="$root/build-fuzz"
CXX=clang++ cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target fuzz_telnet

corpus="$build/corpus-telnet"
mkdir -p "$corpus"
export ASAN_OPTIONS="abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/fuzz_telnet" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
  -dict="$root/tests/fuzz/telnet.dict" -artifact_prefix="$build/" -print_final_stats=1 \
  "$corpus" "$root/tests/fuzz/corpus/telnet"
