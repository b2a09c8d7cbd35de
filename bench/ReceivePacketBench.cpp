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
#include "PtyFlood.h"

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

DrainResult RunClass(size_t size, bool text) {
    BenchPty pty;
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
    std::thread writer = StartFloodWriter(pty.Master, size, text);
    while (total < size) {
        const std::string packet = port.ReceivePacket(0);
        if (packet.empty()) {
            pollfd p{port.Handle, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) {
                std::fprintf(stderr, "class side stalled at %zu bytes\n", total);
                std::exit(1);
            }
            continue;
        }
        sum += Checksum(packet.data(), packet.size());
        total += packet.size();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    return {seconds, 0, sum};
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
        const unsigned expected = FloodChecksum(size, text);
        double bestPlain = 1e30;
        double bestClass = 1e30;
        // Alternate the sides so drift in machine load hits both.
        for (int round = 0; round < rounds; ++round) {
            const DrainResult plain = DrainWithPlainReads(size, FloodOf(text));
            const DrainResult byClass = RunClass(size, text);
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
