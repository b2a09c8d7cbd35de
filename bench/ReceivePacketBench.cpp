// Drains N MiB pushed through a pseudo-terminal, once with
// TBlockSerial::ReceivePacket(0) in a loop and once with a plain blocking
// read() loop (64 KiB buffer), on identical raw ptys in the same run.
//
// Fairness: a writer thread feeds the master in 64 KiB blocking writes for
// both sides. The plain loop blocks in read() (VMIN 1), its natural form.
// ReceivePacket(0) never blocks, so when it returns empty the class loop
// polls the descriptor (1 s limit) before calling again; it does not poll
// while data keeps coming. Both loops add every byte to a checksum.
//
// Usage: bench_receive_packet [MiB=64] [rounds=3]

#include "BlockSerial.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Pty {
    int Master = -1;
    int Slave = -1;
    std::string Path;
    Pty() {
        char name[256] = {};
        if (openpty(&Master, &Slave, name, nullptr, nullptr) != 0) {
            std::perror("openpty");
            std::exit(1);
        }
        Path = name;
    }
    ~Pty() {
        close(Master);
        close(Slave);
    }
};

std::vector<char> MakeData(size_t size, bool text) {
    std::vector<char> data(size);
    const std::string line = "The quick brown fox jumps over the lazy dog 0123456789\r\n";
    for (size_t i = 0; i < size; ++i)
        data[i] = text ? line[i % line.size()] : static_cast<char>((i * 131 + i / 251) & 0xFF);
    return data;
}

unsigned Checksum(const std::vector<char>& data) {
    unsigned sum = 0;
    for (char c : data)
        sum += static_cast<unsigned char>(c);
    return sum;
}

std::thread StartWriter(int master, const std::vector<char>& data) {
    return std::thread([master, &data] {
        size_t done = 0;
        while (done < data.size()) {
            const size_t chunk = std::min<size_t>(65536, data.size() - done);
            const ssize_t n = write(master, data.data() + done, chunk);
            if (n <= 0) {
                std::perror("writer");
                std::exit(1);
            }
            done += static_cast<size_t>(n);
        }
    });
}

struct Result {
    double Seconds;
    unsigned Sum;
};

Result RunPlain(const std::vector<char>& data) {
    Pty pty;
    const int fd = open(pty.Path.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);

    std::vector<char> buffer(65536);
    size_t total = 0;
    unsigned sum = 0;
    const auto start = Clock::now();
    std::thread writer = StartWriter(pty.Master, data);
    while (total < data.size()) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0) {
            std::perror("plain read");
            std::exit(1);
        }
        for (ssize_t i = 0; i < n; ++i)
            sum += static_cast<unsigned char>(buffer[static_cast<size_t>(i)]);
        total += static_cast<size_t>(n);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    close(fd);
    return {seconds, sum};
}

Result RunClass(const std::vector<char>& data) {
    Pty pty;
    TBlockSerial port;
    port.LinuxLock = false;
    port.Connect(pty.Path);
    port.Configure(115200, 8, 'N', 0, false, false);
    if (port.LastError() != 0) {
        std::fprintf(stderr, "connect: %s\n", port.LastErrorDesc().c_str());
        std::exit(1);
    }
    size_t total = 0;
    unsigned sum = 0;
    const auto start = Clock::now();
    std::thread writer = StartWriter(pty.Master, data);
    while (total < data.size()) {
        const std::string packet = port.ReceivePacket(0);
        if (packet.empty()) {
            pollfd p{port.Handle, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) {
                std::fprintf(stderr, "class side stalled at %zu bytes\n", total);
                std::exit(1);
            }
            continue;
        }
        for (char c : packet)
            sum += static_cast<unsigned char>(c);
        total += packet.size();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    return {seconds, sum};
}

} // namespace

int main(int argc, char** argv) {
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (mib == 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: %s [MiB=64] [rounds=3]\n", argv[0]);
        return 2;
    }
    const size_t size = mib * 1024 * 1024;
    int status = 0;
    for (const bool text : {true, false}) {
        const std::vector<char> data = MakeData(size, text);
        const unsigned expected = Checksum(data);
        double bestPlain = 1e30;
        double bestClass = 1e30;
        // Alternate the sides so drift in machine load hits both.
        for (int round = 0; round < rounds; ++round) {
            const Result plain = RunPlain(data);
            const Result byClass = RunClass(data);
            if (plain.Sum != expected || byClass.Sum != expected) {
                std::fprintf(stderr, "checksum mismatch\n");
                status = 1;
            }
            bestPlain = std::min(bestPlain, plain.Seconds);
            bestClass = std::min(bestClass, byClass.Seconds);
        }
        const double plainRate = static_cast<double>(mib) / bestPlain;
        const double classRate = static_cast<double>(mib) / bestClass;
        std::printf("%-6s %zu MiB, best of %d: ReceivePacket(0) %.1f MiB/s, plain read() %.1f "
                    "MiB/s, ratio %.2f\n",
                    text ? "text" : "binary", mib, rounds, classRate, plainRate,
                    classRate / plainRate);
    }
    return status;
}
