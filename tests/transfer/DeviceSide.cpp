/*
 * Plays both ends of a serial line on a pty for the transfer tests. DeviceProgram::Relay carries
 * bytes between a child program's socket and the pty master, while MonitorLine::Drive reads the
 * slave, hands the bytes to the transfer and steps it. Nothing here runs in a thread of its own:
 * Drive calls Relay at each turn when Device is set, WaitEnd calls it while it waits, and
 * otherwise the caller has to.
 */
#include "DeviceSide.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

DeviceProgram::DeviceProgram(const std::vector<std::string>& argv, int master,
                             const std::string& folder)
    : Master(master) {
    Running = Child.Start(argv, folder);
}

void DeviceProgram::Relay() {
    if (!Running && Child.Io() < 0)
        return;
    char buffer[8192];
    ssize_t n;
    while (Child.Errors() >= 0 && (n = read(Child.Errors(), buffer, sizeof buffer)) > 0) {
        ErrorText.append(buffer, static_cast<size_t>(n));
        // A receiver drains its input until it ends, which a line never does.
        if (ErrorText.find("Transfer complete") != std::string::npos)
            Child.EndInput();
    }
    if (Child.Io() < 0)
        return;
    // Reading stops once 8192 bytes are queued, so ToLine stays under 16384 and a slow line holds
    // the program back through its socket.
    while (ToLine.size() < sizeof buffer &&
           (n = recv(Child.Io(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
        ToLine.append(buffer, static_cast<size_t>(n));
    while (!ToLine.empty()) {
        const size_t room = std::min(ToLine.size(), Allowance(CarriedOut));
        if (room == 0)
            break;
        n = write(Master, ToLine.data(), room);
        if (n <= 0)
            break;
        // The pty may take only part of the queue; the rest stays in order for the next call.
        ToLine.erase(0, static_cast<size_t>(n));
        CarriedOut += static_cast<size_t>(n);
    }
    for (size_t room; (room = std::min(sizeof buffer, Allowance(CarriedIn))) > 0;) {
        n = read(Master, buffer, room);
        if (n <= 0)
            break;
        CarriedIn += static_cast<size_t>(n);
        // MSG_NOSIGNAL turns a write to a program that has already ended into an error instead of
        // a SIGPIPE that would end the test process.
        if (send(Child.Io(), buffer, static_cast<size_t>(n), MSG_NOSIGNAL) < 0)
            break;
    }
}

size_t DeviceProgram::Allowance(size_t& carried) const {
    if (BytesPerSecond <= 0)
        return SIZE_MAX;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Began).count();
    // At 11520 bytes a second, 0.5 s after the start 5760 bytes are due; with 5000 already
    // carried, 760 may go now. Idle time adds up, so a line that was quiet may catch up in one
    // burst.
    const double due = elapsed * BytesPerSecond;
    return due > static_cast<double>(carried) ? static_cast<size_t>(due) - carried : 0;
}

std::optional<int> DeviceProgram::WaitEnd(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (Running) {
        Relay();
        if (const auto status = Child.Ended()) {
            Running = false;
            // What the program wrote just before it ended may still be in the socket, so it is
            // relayed once more before the status is returned.
            Relay();
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return Child.Ended();
}

void DeviceProgram::Kill() {
    Child.Stop();
    Child.CloseIo();
    Running = false;
}

MonitorLine::MonitorLine(const PtyPair& pty) {
    Descriptor = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (Descriptor < 0)
        return;
    termios raw{};
    tcgetattr(Descriptor, &raw);
    // Raw mode turns off echo, line editing, CR and LF translation and XON/XOFF handling, any of
    // which would alter protocol bytes.
    cfmakeraw(&raw);
    tcsetattr(Descriptor, TCSANOW, &raw);
}

int OpenRawSlave(const PtyPair& pty) {
    // Without O_NONBLOCK, unlike MonitorLine's descriptor; the caller has to close it.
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
        // The device program's socket is not among the polled descriptors, so with a Device the
        // wait is cut to 2 ms to keep the relay moving.
        poll(wants.data(), wants.size(), Device ? 2 : 20);
        if (Device)
            Device->Relay();
        char buffer[4096];
        // The read is tried whatever poll reported, so a descriptor given to MonitorLine must be
        // non-blocking, or Drive could hang past its bound.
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
    // A file that cannot be opened reads as an empty string, so a missing file shows up as a
    // content mismatch.
    all << in.rdbuf();
    return all.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // call returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
