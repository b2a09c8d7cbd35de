/*
 * Runs ser2net as a child process that joins a loopback TCP port to a pty. The constructor picks
 * the port once; Start writes the configuration, spawns the child and polls the kernel's socket
 * table until the port listens. Pid is the shared state: it is positive while a child is held, and
 * Ok() reads just that. Port and pty outlive Stop, so a later Start serves the same Url().
 */
#include "Ser2netServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

// Binding to port 0 makes the kernel choose a free one, which getsockname then reads back. Closing
// the socket gives up the claim on it. Returns 0 if binding failed.
uint16_t FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

bool ListensOnLoopback(uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == "0A")
            return true;
    }
    return false;
}

Ser2netServer::Ser2netServer(TMode mode) : Mode(mode) {
    if (!Pty.Ok() || !Dir.Ok())
        return;
    TcpPort = FreeLoopbackPort();
    Start();
}

Ser2netServer::~Ser2netServer() {
    Stop();
}

std::string Ser2netServer::Url() const {
    // Telnet mode also gets the rfc2217 scheme, so that the client asks for the option this server
    // refuses.
    return std::string(Mode == TMode::RawTcp ? "tcp" : "rfc2217") +
           "://127.0.0.1:" + std::to_string(TcpPort);
}

std::string Ser2netServer::Log() const {
    std::ifstream log(Dir.Path() + "ser2net.log");
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
}

bool Ser2netServer::Start() {
    Stop();
    const std::string config = Dir.Path() + "ser2net.yaml";
    {
        // The inner scope closes the file, so the text is on disk before the child reads it.
        std::ofstream out(config);
        out << "%YAML 1.1\n---\n"
            << "connection: &board\n"
            << "  accepter: "
            << (Mode == TMode::Rfc2217  ? "telnet(rfc2217),tcp"
                : Mode == TMode::Telnet ? "telnet,tcp"
                                        : "tcp")
            << ",127.0.0.1," << TcpPort << "\n"
            << "  connector: serialdev(nouucplock)," << Pty.SlavePath() << ",115200n81,local\n";
    }
    const std::string pidFile = Dir.Path() + "ser2net.pid";
    const std::string log = Dir.Path() + "ser2net.log";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Appending keeps the output of earlier runs in Log() after a restart.
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    const char* argv[] = {"ser2net",       "-n",   "-d", "-c", config.c_str(), "-P",
                          pidFile.c_str(), nullptr};
    pid_t pid = -1;
    const int spawned =
        posix_spawnp(&pid, "ser2net", &files, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0)
        return false;
    Pid = pid;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ListensOnLoopback(TcpPort)) {
        int status = 0;
        if (waitpid(Pid, &status, WNOHANG) == Pid || std::chrono::steady_clock::now() > end) {
            Stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void Ser2netServer::Stop() {
    // Besides sparing a second stop, this keeps kill from being called with -1, which would signal
    // every process it may reach.
    if (Pid <= 0)
        return;
    kill(Pid, SIGTERM);
    // ser2net ends at once on SIGTERM; a bounded wait, then the hard way.
    for (int i = 0; i < 500; ++i) {
        if (waitpid(Pid, nullptr, WNOHANG) == Pid) {
            Pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(Pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait needs no bound; it also reaps the child.
    waitpid(Pid, nullptr, 0);
    Pid = -1;
}
