#pragma once
// A program started without a shell, its standard input and output on one
// socket (so a write after it ended fails instead of raising SIGPIPE) and
// its error stream on a pipe. The parent's ends never wait.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

class TChildProgram {
  public:
    TChildProgram() = default;
    ~TChildProgram();
    TChildProgram(const TChildProgram&) = delete;
    TChildProgram& operator=(const TChildProgram&) = delete;

    // Runs argv[0] from PATH in `folder` with exactly these arguments. In
    // its own session: it can reach no terminal and no other descriptor
    // of ours. False with Problem() when it could not start.
    bool Start(const std::vector<std::string>& argv, const std::string& folder);
    // The program was not found on PATH.
    bool Missing() const { return NotFound; }
    const std::string& Problem() const { return Why; }

    int Io() const { return IoFd; }      // its stdin and stdout
    int Errors() const { return ErrFd; } // its stderr

    void CloseIo();
    void CloseErrors();
    // Its input ends; its output can still be read.
    void EndInput();

    // Its exit status once it ended (-1 when a signal ended it); never waits.
    std::optional<int> Ended();
    // Stops it at once and collects it.
    void Stop();

  private:
    pid_t Pid = -1;
    int IoFd = -1;
    int ErrFd = -1;
    std::optional<int> Status;
    bool NotFound = false;
    std::string Why;
};
