// Drains N MiB that a device floods through Debian's ser2net, once with the
// monitor's network links (RFC 2217 and raw TCP, the way the connection
// reads them: Read() while bytes come, a bounded wait when none) and once
// with a plain blocking recv() loop (64 KiB buffer) on the server's raw TCP
// port, in the same run. The server's own cost is in every figure, so the
// ratio shows what the link adds on top of it.
//
// Usage: bench_remote_drain [MiB=32] [rounds=3]

#include "PtyFlood.h"
#include "Rfc2217Link.h"
#include "Ser2netServer.h"
#include "SocketLink.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Mode = Ser2netServer::TMode;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// A started server whose device the flood writer may block on.
std::unique_ptr<Ser2netServer> StartServer(Mode mode) {
    auto server = std::make_unique<Ser2netServer>(mode);
    if (!server->Ok())
        Fail("ser2net did not start: " + server->Log());
    const int master = server->Device().MasterFd();
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) & ~O_NONBLOCK);
    return server;
}

// ser2net opens the device only once a client came: a byte from the client
// reaching the device shows it is open.
void AwaitDevice(Ser2netServer& server) {
    if (server.Device().ReadExactly(1, std::chrono::seconds(5)) != "?")
        Fail("the device was not opened: " + server.Log());
}

DrainResult DrainWithLink(Mode mode, size_t size, bool text) {
    auto server = StartServer(mode);
    std::unique_ptr<TSocketLink> link =
        mode == Mode::Rfc2217 ? std::make_unique<TRfc2217Link>() : std::make_unique<TSocketLink>();
    TOpenResult opened = link->Open(server->Url());
    for (int i = 0; i < 500 && opened == TOpenResult::InProgress; ++i) {
        pollfd p{link->Descriptor(), POLLOUT, 0};
        poll(&p, p.fd >= 0 ? 1 : 0, 10);
        opened = link->FinishOpen();
    }
    if (opened != TOpenResult::Open)
        Fail("connect: " + link->LastErrorText());
    if (link->Write("?", 1) != 1)
        Fail("write: " + link->LastErrorText());
    AwaitDevice(*server);

    size_t total = 0;
    unsigned sum = 0;
    const double cpuStart = ThreadCpuSeconds();
    const auto start = Clock::now();
    std::thread writer = StartFloodWriter(server->Device().MasterFd(), size, text);
    while (total < size) {
        const std::string chunk = link->Read();
        if (link->LastError() != 0)
            Fail("read: " + link->LastErrorText());
        if (chunk.empty()) {
            if (!link->WaitReadable(1000))
                Fail("the link stalled at " + std::to_string(total) + " bytes");
            continue;
        }
        sum += Checksum(chunk.data(), chunk.size());
        total += chunk.size();
    }
    DrainResult result;
    result.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.CpuSeconds = ThreadCpuSeconds() - cpuStart;
    result.Sum = sum;
    writer.join();
    return result;
}

// The reference: a blocking recv() loop on the server's raw TCP port.
DrainResult DrainWithPlainSocket(size_t size, bool text) {
    auto server = StartServer(Mode::RawTcp);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server->Port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        send(fd, "?", 1, MSG_NOSIGNAL) != 1)
        Fail("plain socket: connect failed");
    AwaitDevice(*server);

    std::vector<char> buffer(64 * 1024);
    size_t total = 0;
    unsigned sum = 0;
    const double cpuStart = ThreadCpuSeconds();
    const auto start = Clock::now();
    std::thread writer = StartFloodWriter(server->Device().MasterFd(), size, text);
    while (total < size) {
        const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            Fail("plain socket: the server closed");
        sum += Checksum(buffer.data(), static_cast<size_t>(got));
        total += static_cast<size_t>(got);
    }
    DrainResult result;
    result.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.CpuSeconds = ThreadCpuSeconds() - cpuStart;
    result.Sum = sum;
    writer.join();
    close(fd);
    return result;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 32;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const size_t size = mib * 1024 * 1024;
    std::printf("bench_remote_drain: %zu MiB through ser2net on loopback, %d rounds, medians\n",
                mib, rounds);
    std::printf("%-8s %-8s %10s %10s %12s %12s\n", "flood", "link", "MiB/s", "plain MiB/s",
                "time ratio", "CPU ratio");
    for (const bool text : {true, false}) {
        const unsigned wanted = FloodChecksum(size, text);
        for (const Mode mode : {Mode::Rfc2217, Mode::RawTcp}) {
            std::vector<double> speeds, plainSpeeds, timeRatios, cpuRatios;
            for (int round = 0; round < rounds; ++round) {
                // Alternated, so a busy moment of the machine hits both.
                const DrainResult plain = DrainWithPlainSocket(size, text);
                const DrainResult link = DrainWithLink(mode, size, text);
                if (plain.Sum != wanted || link.Sum != wanted)
                    Fail("the bytes that arrived differ from the flood");
                speeds.push_back(mib / link.Seconds);
                plainSpeeds.push_back(mib / plain.Seconds);
                timeRatios.push_back(link.Seconds / plain.Seconds);
                cpuRatios.push_back(link.CpuSeconds / std::max(plain.CpuSeconds, 1e-6));
            }
            std::printf("%-8s %-8s %10.1f %10.1f %12.2f %12.2f\n", text ? "text" : "binary",
                        mode == Mode::Rfc2217 ? "rfc2217" : "tcp", Median(speeds),
                        Median(plainSpeeds), Median(timeRatios), Median(cpuRatios));
        }
    }
    return 0;
}
