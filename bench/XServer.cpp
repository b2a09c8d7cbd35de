/*
 * Finds the X server's process through the environment and sums the CPU time of its threads from
 * /proc, in seconds.
 */
#include "XServer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

std::optional<pid_t> XServerPid() {
    const char* display = std::getenv("DISPLAY");
    const char* server = std::getenv("BENCH_X_SERVER_PID");
    if (!display || !server)
        return std::nullopt;
    const long pid = std::strtol(server, nullptr, 10);
    // Text that is not a number parses as 0 and is refused here too.
    if (pid <= 0)
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

double ProcessCpuSeconds(pid_t pid) {
    double seconds = 0;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "schedstat");
        double nanoseconds = 0;
        // A thread that ended since the listing has no file to read and adds nothing.
        if (stat >> nanoseconds)
            seconds += nanoseconds / 1e9;
    }
    return seconds;
}
