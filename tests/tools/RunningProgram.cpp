/*
 * Runs another program with posix_spawn and gathers what it prints. The constructor puts the
 * child's standard output and error on one pipe, and Collect moves bytes from that pipe into
 * Collected. Both waiting methods call Collect, so output is only taken while one of them runs.
 * Pid and OutputFd turn to -1 separately: a program may close its output and still run.
 */
#include "RunningProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

using Clock = std::chrono::steady_clock;

RunningProgram::RunningProgram(const std::string& path, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& extraEnvironment) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> args{path};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env(extraEnvironment);
    // Extra entries come before the inherited ones, so a lookup that takes the first match, as
    // getenv in glibc does, finds the test's value.
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_CLOEXEC closes both pipe ends in the child at exec; the copies made by dup2 do not carry
    // that flag and stay open.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    if (posix_spawn(&Pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this end too, read would never report the end of the output.
    close(pipeFds[1]);
    OutputFd = pipeFds[0];
}

RunningProgram::~RunningProgram() {
    if (Pid > 0) {
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
    }
    if (OutputFd >= 0)
        close(OutputFd);
}

void RunningProgram::Collect(int timeoutMs) {
    pollfd p{OutputFd, POLLIN, 0};
    if (OutputFd < 0 || poll(&p, 1, timeoutMs) <= 0)
        return;
    char buffer[4096];
    const ssize_t n = read(OutputFd, buffer, sizeof buffer);
    if (n > 0)
        Collected.append(buffer, static_cast<size_t>(n));
    else {
        close(OutputFd); // the program ended
        OutputFd = -1;
    }
}

bool RunningProgram::WaitForOutput(const std::string& text, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    // The search covers everything collected so far, so text printed before the call counts, even
    // with a deadline of zero.
    while (Collected.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0 || OutputFd < 0)
            return false;
        Collect(static_cast<int>(left.count()));
    }
    return true;
}

void RunningProgram::Signal(int sig) {
    if (Pid > 0)
        kill(Pid, sig);
}

std::optional<int> RunningProgram::WaitForExit(std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    while (Pid > 0) {
        int status = 0;
        if (waitpid(Pid, &status, WNOHANG) == Pid) {
            Pid = -1;
            // Its end of the pipe is closed: what is left reads at once.
            for (int i = 0; i < 1000 && OutputFd >= 0; ++i)
                Collect(100);
            return status;
        }
        if (Clock::now() > end)
            break;
        // Reading while waiting keeps a talkative program from blocking on a full pipe and never
        // exiting.
        if (OutputFd >= 0)
            Collect(10);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}
