// What the RFC 2217 link puts on the wire when the socket takes only part
// of a write: a loopback listener with tiny buffers stands at the other end
// and reads the raw bytes, so writes come back short at any place, also
// between the two halves of a doubled 0xFF.

#include "Rfc2217Link.h"
#include "TelnetCodec.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {
using Clock = std::chrono::steady_clock;

class WireListener {
  public:
    WireListener() {
        Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const int small = 4096;
        setsockopt(Listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        if (bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(Listener, 1) == 0 &&
            getsockname(Listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            Port = ntohs(address.sin_port);
    }
    ~WireListener() {
        if (Peer >= 0)
            close(Peer);
        close(Listener);
    }
    std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(Port); }
    bool Accept() {
        pollfd p{Listener, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            return false;
        Peer = accept(Listener, nullptr, nullptr);
        return Peer >= 0;
    }
    // What is there now, without waiting.
    std::string Take() {
        char buffer[1024];
        const ssize_t got = recv(Peer, buffer, sizeof buffer, MSG_DONTWAIT);
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
    }

  private:
    int Listener = -1;
    int Peer = -1;
    uint16_t Port = 0;
};

TEST(Rfc2217Wire, ShortWritesCountEveryByteOnceAndEscapeIt) {
    WireListener peer;
    TRfc2217Link link;
    TOpenResult opened = link.Open(peer.Url());
    ASSERT_TRUE(peer.Accept());
    const auto openEnd = Clock::now() + std::chrono::seconds(5);
    while (opened == TOpenResult::InProgress && Clock::now() < openEnd)
        opened = link.FinishOpen();
    ASSERT_EQ(opened, TOpenResult::Open) << link.LastErrorText();
    const int small = 4096;
    setsockopt(link.Descriptor(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

    std::string data(200 * 1024, '\xff');
    for (size_t i = 0; i < data.size(); i += 3)
        data[i] = static_cast<char>(i % 251);
    std::string wire;
    size_t written = 0;
    int shortWrites = 0;
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (written < data.size() && Clock::now() < end) {
        const size_t n = link.Write(data.data() + written, data.size() - written);
        ASSERT_EQ(link.LastError(), 0) << link.LastErrorText();
        shortWrites += n < std::min<size_t>(data.size() - written, 16 * 1024);
        written += n;
        // Reads only a little at a time, so the link's socket stays full.
        wire += peer.Take();
    }
    ASSERT_EQ(written, data.size());
    const auto drained = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < drained) {
        link.Write(nullptr, 0); // sends what waits
        const std::string more = peer.Take();
        wire += more;
        if (more.empty() && link.BytesUnsent() == 0)
            break;
        if (more.empty())
            poll(nullptr, 0, 5);
    }
    EXPECT_GT(shortWrites, 10);

    // Read as the server does: the client's greeting, then data with 0xFF
    // doubled (binary mode, so no NUL after a CR).
    TTelnetCodec server;
    TTelnetInput got;
    server.Feed(std::string{char(Telnet::Iac), char(Telnet::Will), char(Telnet::Binary)}, got);
    got.Clear();
    server.Feed(wire, got);
    EXPECT_EQ(got.Data.size(), data.size());
    EXPECT_TRUE(got.Data == data) << "the bytes on the wire differ";
}

} // namespace
