#!/usr/bin/env bash
# One command: install what is missing, build with sanitizers, run every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/deps.sh"

build="$root/build-test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVIMBRA_SANITIZE=ON -DVIMBRA_WERROR=ON
cmake --build "$build"

# What a user installs: the .deb, the installed tree, the validators.
"$root/tools/check-package.sh"
# The README's way to try it without hardware, followed as written.
"$root/tools/check-readme-try.sh"
# Every byte stream shows right in the console: a minute of fuzzing.
"$root/tools/fuzz.sh" console 60
# Whatever a port server sends, the Telnet codec holds: half a minute.
"$root/tools/fuzz.sh" telnet 30
# Every stream gives the plot the same channels, whatever the reads: half a minute.
"$root/tools/fuzz.sh" plot 30

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure --timeout 600 -j2
