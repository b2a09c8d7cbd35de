#pragma once
// The X server the window draws on, and the CPU time it
// spends: what the window costs beyond its own thread on a real display.

#include <optional>
#include <sys/types.h>

// The server of DISPLAY, as the script that started it tells in
// BENCH_X_SERVER_PID (tools/bench-xcb.sh); nothing offscreen.
std::optional<pid_t> XServerPid();
// CPU time of all the process's threads, from the scheduler's own count.
double ProcessCpuSeconds(pid_t pid);
