#include "DeviceSide.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

DeviceProgram::DeviceProgram(const std::vector<std::string>& argv, int master,
                             const std::string& folder) {
    ErrorsPath = folder + "/.device-errors";
    // lrzsz reads as a terminal program does: a read that would wait must wait.
    Master = master;
    MasterFlags = fcntl(master, F_GETFL);
    fcntl(master, F_SETFL, MasterFlags & ~O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, master, 0);
    posix_spawn_file_actions_adddup2(&actions, master, 1);
    posix_spawn_file_actions_addopen(&actions, 2, ErrorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&Pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

DeviceProgram::~DeviceProgram() {
    Kill();
}

std::optional<int> DeviceProgram::WaitEnd(std::chrono::milliseconds bound) {
    if (Pid <= 0)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        int status = 0;
        if (waitpid(Pid, &status, WNOHANG) == Pid) {
            Pid = -1;
            fcntl(Master, F_SETFL, MasterFlags);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void DeviceProgram::Kill() {
    if (Pid <= 0)
        return;
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
    Pid = -1;
    fcntl(Master, F_SETFL, MasterFlags);
}

std::string DeviceProgram::Errors() const {
    return ReadFile(ErrorsPath);
}

MonitorLine::MonitorLine(const PtyPair& pty) {
    Descriptor = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (Descriptor < 0)
        return;
    termios raw{};
    tcgetattr(Descriptor, &raw);
    cfmakeraw(&raw);
    tcsetattr(Descriptor, TCSANOW, &raw);
}

int OpenRawSlave(const PtyPair& pty) {
    const int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    return fd;
}

MonitorLine::~MonitorLine() {
    if (Owned && Descriptor >= 0)
        close(Descriptor);
}

bool MonitorLine::Drive(TFileTransfer& transfer, std::chrono::milliseconds bound,
                        const std::function<void()>& each) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool gone = false;
    while (transfer.Running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::vector<pollfd> wants = transfer.Wants();
        if (!gone)
            wants.push_back({Descriptor, POLLIN, 0});
        poll(wants.data(), wants.size(), 20);
        char buffer[4096];
        const ssize_t got = gone ? 0 : read(Descriptor, buffer, sizeof buffer);
        if (got > 0) {
            if (transfer.TakesLineInput())
                transfer.FromLine(std::string_view(buffer, static_cast<size_t>(got)));
            else
                Console.append(buffer, static_cast<size_t>(got));
        } else if (!gone && got < 0 && errno == EIO) {
            // The master closed: an unplugged adapter.
            gone = true;
            transfer.LineGone();
        }
        transfer.Step();
        if (each)
            each();
    }
    return true;
}

std::string EveryByteValue(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 256);
    return bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
