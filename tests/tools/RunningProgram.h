#pragma once
// A program the test starts and stops: its standard output and error are
// collected, and the destructor kills it if it is still running.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class RunningProgram {
  public:
    RunningProgram(const std::string& path, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& extraEnvironment = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Started() const { return Pid > 0; }
    // Collects output until it contains `text` or the deadline passed.
    bool WaitForOutput(const std::string& text,
                       std::chrono::milliseconds deadline = std::chrono::seconds(10));
    const std::string& Output() const { return Collected; }
    void Signal(int sig);
    // The wait status, or nothing when it still runs at the deadline.
    std::optional<int> WaitForExit(std::chrono::milliseconds deadline);

  private:
    void Collect(int timeoutMs);

    pid_t Pid = -1;
    int OutputFd = -1;
    std::string Collected;
};
