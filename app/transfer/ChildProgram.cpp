/*
 * Spawns a program with its standard streams tied to a socket and a pipe, and owns both the
 * process and the parent's descriptors. Start fills Pid, IoFd and ErrFd; Ended or Stop collects
 * the process, stores Status and sets Pid back to -1. The descriptors live on after that, so
 * output left behind by an ended program can still be read until they are closed.
 */
#include "ChildProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace {

// The -1 left behind makes a second call do nothing, so a descriptor number reused elsewhere is
// not closed by mistake.
void CloseFd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace

TChildProgram::~TChildProgram() {
    Stop();
    CloseIo();
    CloseErrors();
}

bool TChildProgram::Start(const std::vector<std::string>& argv, const std::string& folder) {
    int io[2];
    int err[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, io) != 0) {
        Why = std::strerror(errno);
        return false;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        Why = std::strerror(errno);
        close(io[0]);
        close(io[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves its copies without the close-on-exec flag, so 0, 1 and 2 survive while the
    // originals vanish.
    posix_spawn_file_actions_adddup2(&actions, io[1], 0);
    posix_spawn_file_actions_adddup2(&actions, io[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // Nothing else of ours, the serial port least of all, goes with it.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    // Ignored and blocked signals are inherited across exec, so both are reset or the program
    // would start with our settings.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // Its reports are read as English text, so no translation may change them.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("LC_ALL=") && !text.starts_with("LANGUAGE="))
            environment.emplace_back(text);
    }
    // LC_ALL overrides LANG and the other LC_ variables, so those can stay as they are.
    environment.emplace_back("LC_ALL=C");
    std::vector<char*> env;
    for (std::string& entry : environment)
        env.push_back(entry.data());
    env.push_back(nullptr);
    const int result = posix_spawnp(&Pid, args[0], &actions, &attributes, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child's ends must be closed here too: while we held a copy, reading would never meet the
    // end of its output.
    close(io[1]);
    close(err[1]);
    if (result != 0) {
        Pid = -1;
        NotFound = result == ENOENT;
        Why = std::strerror(result);
        close(io[0]);
        close(err[0]);
        return false;
    }
    IoFd = io[0];
    ErrFd = err[0];
    fcntl(IoFd, F_SETFL, fcntl(IoFd, F_GETFL) | O_NONBLOCK);
    fcntl(ErrFd, F_SETFL, fcntl(ErrFd, F_GETFL) | O_NONBLOCK);
    return true;
}

void TChildProgram::CloseIo() {
    CloseFd(IoFd);
}

void TChildProgram::EndInput() {
    if (IoFd >= 0)
        shutdown(IoFd, SHUT_WR);
}

void TChildProgram::CloseErrors() {
    CloseFd(ErrFd);
}

// Once collected, the status is remembered and Pid is -1, so neither waitpid nor a later Stop can
// touch a process that has since been given the same number.
std::optional<int> TChildProgram::Ended() {
    if (Status || Pid < 0)
        return Status;
    int status = 0;
    if (waitpid(Pid, &status, WNOHANG) == Pid) {
        Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        Pid = -1;
    }
    return Status;
}

// Waits for the killed process so that no zombie remains. Status becomes -1, as for an end by
// signal.
void TChildProgram::Stop() {
    if (Pid < 0)
        return;
    kill(Pid, SIGKILL);
    int status = 0;
    while (waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
    }
    Status = -1;
    Pid = -1;
}
