// The network links against the real server: Debian's ser2net serving a
// pseudo-terminal on loopback, the test playing the device on the master.

#include "AnyLink.h"
#include "BlockSerial.h"
#include "Rfc2217Link.h"
#include "Ser2netServer.h"
#include "SerialFault.h"
#include "SocketLink.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
using Mode = Ser2netServer::TMode;

// Runs the open's steps until it is done, waiting on its descriptor.
TOpenResult OpenFully(TPortLink& link, const std::string& url,
                      std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    TOpenResult result = link.Open(url);
    const auto end = Clock::now() + bound;
    while (result == TOpenResult::InProgress && Clock::now() < end) {
        pollfd p{link.Descriptor(), POLLOUT, 0};
        if (p.fd >= 0)
            poll(&p, 1, 20);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        result = link.FinishOpen();
    }
    return result;
}

std::unique_ptr<TPortLink> Connected(Ser2netServer& server) {
    auto link = MakeAnyLink(server.Url());
    EXPECT_EQ(OpenFully(*link, server.Url()), TOpenResult::Open) << link->LastErrorText() << "\n"
                                                                 << server.Log();
    return link;
}

// Reads until `count` bytes came, the link failed or the bound passed.
std::string ReadFromLink(TPortLink& link, size_t count,
                         std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    std::string got;
    const auto end = Clock::now() + bound;
    while (got.size() < count && Clock::now() < end) {
        link.WaitReadable(20);
        got += link.Read();
        if (link.LastError() != 0)
            break;
    }
    return got;
}

bool WriteAll(TPortLink& link, const std::string& bytes) {
    size_t done = 0;
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (done < bytes.size() && Clock::now() < end) {
        done += link.Write(bytes.data() + done, bytes.size() - done);
        if (link.LastError() != 0)
            return false;
        if (done < bytes.size()) {
            pollfd p{link.Descriptor(), POLLOUT, 0};
            poll(&p, 1, 20);
        }
    }
    return done == bytes.size();
}

// Until the server has opened the device: bytes the device writes before
// that are not relayed. A byte sent from the link shows it is open.
void WaitForTheDevice(Ser2netServer& server, TPortLink& link) {
    ASSERT_TRUE(WriteAll(link, "?"));
    ASSERT_EQ(server.Device().ReadExactly(1), "?") << server.Log();
}

// Every byte value, telnet commands as data, and lines.
std::string AwkwardBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    bytes +=
        "\xff\xff\xff\xfb\x01\xff\xfd\x2c\xff\xfa\x2c\x01\x00\x00\x25\x80\xff\xf0\r\n\r\0x\xff";
    for (int i = 0; i < 40; ++i)
        bytes += "line\r\n\xff";
    return bytes;
}

speed_t PtySpeed(int master) {
    termios t{};
    tcgetattr(master, &t);
    return cfgetospeed(&t);
}

class BothKinds : public testing::TestWithParam<Mode> {};

TEST_P(BothKinds, BytesPassBothWaysByteForByte) {
    Ser2netServer server(GetParam());
    ASSERT_TRUE(server.Ok()) << server.Log();
    auto link = Connected(server);
    ASSERT_TRUE(link->IsOpen());
    WaitForTheDevice(server, *link);

    const std::string bytes = AwkwardBytes();
    ASSERT_TRUE(WriteAll(*link, bytes));
    EXPECT_EQ(server.Device().ReadExactly(bytes.size()), bytes) << server.Log();

    ASSERT_TRUE(server.Device().Write(bytes));
    EXPECT_EQ(ReadFromLink(*link, bytes.size()), bytes) << link->LastErrorText();
    EXPECT_EQ(link->LastError(), 0);
}

// The server stopped mid-stream is a device gone; started again, the same
// address connects again.
TEST_P(BothKinds, StoppedServerIsDeviceGoneAndARestartedOneReconnects) {
    Ser2netServer server(GetParam());
    ASSERT_TRUE(server.Ok()) << server.Log();
    auto link = Connected(server);
    WaitForTheDevice(server, *link);
    ASSERT_TRUE(server.Device().Write("before\n"));
    EXPECT_EQ(ReadFromLink(*link, 7), "before\n");

    server.Stop();
    const std::string after = ReadFromLink(*link, 1000);
    EXPECT_EQ(after, "");
    EXPECT_EQ(ClassifySerialError(link->LastError()), TSerialFault::DeviceGone)
        << link->LastError() << " " << link->LastErrorText();
    link->Close();

    ASSERT_TRUE(server.Start()) << server.Log();
    EXPECT_EQ(OpenFully(*link, server.Url()), TOpenResult::Open) << link->LastErrorText();
    WaitForTheDevice(server, *link);
    ASSERT_TRUE(server.Device().Write("again\n"));
    EXPECT_EQ(ReadFromLink(*link, 6), "again\n");
}

INSTANTIATE_TEST_SUITE_P(Ser2net, BothKinds, testing::Values(Mode::Rfc2217, Mode::RawTcp),
                         [](const auto& info) {
                             return std::string(info.param == Mode::Rfc2217 ? "Rfc2217" : "RawTcp");
                         });

// Pumps the link (answers arrive with the data) until `done` or the bound.
template <typename Done>
bool PumpUntil(TPortLink& link, Done done,
               std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    const auto end = Clock::now() + bound;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        link.WaitReadable(20);
        link.Read();
    }
    return true;
}

TEST(Rfc2217, LineSettingsReachTheDeviceAndTheAnswerIsInForce) {
    Ser2netServer server(Mode::Rfc2217);
    ASSERT_TRUE(server.Ok()) << server.Log();
    auto link = std::make_unique<TRfc2217Link>();
    ASSERT_EQ(OpenFully(*link, server.Url()), TOpenResult::Open) << link->LastErrorText();
    WaitForTheDevice(server, *link);
    const int master = server.Device().MasterFd();

    TLineSettings wanted;
    wanted.Speed = 9600;
    wanted.DataBits = 7;
    wanted.Parity = TParity::Even;
    wanted.StopBits = 2;
    // Never waits for the server: what was asked stands until it answers.
    const auto asked = link->Configure(wanted);
    ASSERT_TRUE(asked.has_value()) << link->LastErrorText();
    EXPECT_EQ(*asked, wanted);
    EXPECT_TRUE(PumpUntil(*link, [&] { return PtySpeed(master) == B9600; }))
        << "the pty runs at " << PtySpeed(master);
    EXPECT_TRUE(PumpUntil(*link, [&] {
        const auto line = link->ReadLine();
        return line && line->Speed == 9600 && line->DataBits == 7 &&
               line->Parity == TParity::Even && line->StopBits == 2;
    }));

    wanted.Speed = 57600;
    link->Configure(wanted);
    EXPECT_TRUE(PumpUntil(*link, [&] { return PtySpeed(master) == B57600; }));

    // DTR and RTS go out without waiting; ser2net 4 answers "on" with
    // nothing at all, and the link goes on carrying bytes.
    for (const bool raised : {false, true, false, true})
        EXPECT_TRUE(link->SetModemLines(ModemDTR | ModemRTS, raised)) << link->LastErrorText();
    EXPECT_TRUE(link->SetBreak(true));
    EXPECT_TRUE(link->SetBreak(false));
    ASSERT_TRUE(server.Device().Write("still here\n"));
    EXPECT_EQ(ReadFromLink(*link, 11), "still here\n");
    ASSERT_TRUE(WriteAll(*link, "and you?\n"));
    EXPECT_EQ(server.Device().ReadExactly(9), "and you?\n");
    uint32_t lines = 0;
    EXPECT_TRUE(link->ModemLines(lines)) << "no NOTIFY-MODEMSTATE came";
    EXPECT_EQ(lines & (ModemDTR | ModemRTS), ModemDTR | ModemRTS);
    EXPECT_TRUE(link->Purge());
}

// A flood of mostly 0xFF, more than the socket and the pty hold, so writes
// come back short, some cut between the two halves of a doubled byte:
// every byte still arrives once, in order.
TEST(Rfc2217, FloodOfEscapedBytesArrivesWhole) {
    Ser2netServer server(Mode::Rfc2217);
    ASSERT_TRUE(server.Ok()) << server.Log();
    auto link = Connected(server);
    WaitForTheDevice(server, *link);
    std::string flood(512 * 1024, '\xff');
    for (size_t i = 0; i < flood.size(); i += 7)
        flood[i] = static_cast<char>(i / 7);
    const int master = server.Device().MasterFd();
    std::string arrived;
    size_t written = 0;
    bool shortWrite = false;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (arrived.size() < flood.size() && Clock::now() < end) {
        if (written < flood.size()) {
            const size_t n = link->Write(flood.data() + written, flood.size() - written);
            ASSERT_EQ(link->LastError(), 0) << link->LastErrorText();
            shortWrite |= n < flood.size() - written;
            written += n;
        }
        link->Read(); // the server's answers and notifications
        char buffer[4096];
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 5) > 0) {
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0)
                arrived.append(buffer, static_cast<size_t>(got));
        }
    }
    EXPECT_TRUE(shortWrite);
    EXPECT_EQ(arrived.size(), flood.size());
    EXPECT_TRUE(arrived == flood) << "the bytes differ";
}

// A Telnet port without RFC 2217 says DONT to the com-port option: the
// line cannot be set, and says why, but bytes still pass.
TEST(Rfc2217, ServerWithoutTheOptionRefusesTheLineButCarriesBytes) {
    Ser2netServer server(Mode::Telnet);
    ASSERT_TRUE(server.Ok()) << server.Log();
    auto link = Connected(server);
    WaitForTheDevice(server, *link);
    EXPECT_TRUE(PumpUntil(*link, [&] { return !link->Configure(TLineSettings{}).has_value(); }));
    EXPECT_EQ(link->LastError(), EOPNOTSUPP);
    EXPECT_EQ(link->LastErrorText(), "The server does not offer line control (RFC 2217)");
    EXPECT_FALSE(link->SetModemLines(ModemDTR, false));
    ASSERT_TRUE(server.Device().Write("plain\xff\n"));
    EXPECT_EQ(ReadFromLink(*link, 7), "plain\xff\n");
}

TEST(RawTcp, HasNoLineSettingsNorModemLines) {
    Ser2netServer server(Mode::RawTcp);
    ASSERT_TRUE(server.Ok()) << server.Log();
    auto link = Connected(server);
    EXPECT_FALSE(link->Configure(TLineSettings{}).has_value());
    EXPECT_EQ(link->LastError(), EOPNOTSUPP);
    uint32_t lines = 0;
    EXPECT_FALSE(link->ModemLines(lines));
    EXPECT_FALSE(link->SetModemLines(ModemDTR, true));
    EXPECT_EQ(ClassifySerialError(link->LastError()), TSerialFault::NoModemLines);
    EXPECT_FALSE(PortAbilities(server.Url()).LineSettings);
    EXPECT_FALSE(PortAbilities(server.Url()).Reason.empty());
    EXPECT_TRUE(PortAbilities("rfc2217://127.0.0.1:1").ModemLines);
}

// A connection that cannot be made says why, without a wait.
TEST(Connect, RefusedPortAndUnknownHostSayWhyAtOnce) {
    const uint16_t port = FreeLoopbackPort();
    for (const std::string scheme : {"rfc2217", "tcp"}) {
        auto refused = MakeAnyLink(scheme + "://127.0.0.1:" + std::to_string(port));
        EXPECT_EQ(OpenFully(*refused, scheme + "://127.0.0.1:" + std::to_string(port),
                            std::chrono::seconds(1)),
                  TOpenResult::Failed);
        EXPECT_EQ(refused->LastError(), ECONNREFUSED);
        EXPECT_EQ(refused->LastErrorText(), "Connection refused");

        auto unknown = MakeAnyLink(scheme + "://no-such-board.invalid:2000");
        EXPECT_EQ(unknown->Open(scheme + "://no-such-board.invalid:2000"), TOpenResult::Failed);
        EXPECT_EQ(unknown->LastErrorText(), "Name or service not known");
        EXPECT_EQ(unknown->Descriptor(), -1);
    }
}

// A name goes to glibc's lookup thread; the open goes on in steps, and
// each address found is tried in turn (localhost may be ::1 first, where
// nothing listens).
TEST(Connect, NameIsLookedUpInStepsAndEachAddressTried) {
    Ser2netServer server(Mode::RawTcp);
    ASSERT_TRUE(server.Ok()) << server.Log();
    const std::string url = "tcp://localhost:" + std::to_string(server.Port());
    // Given up while the lookup may still run: nothing leaks or writes
    // into freed memory later.
    for (int i = 0; i < 20; ++i) {
        TSocketLink abandoned;
        abandoned.Open(url);
    }
    // Waiting on the link itself works while no descriptor is there yet.
    TSocketLink link;
    TOpenResult opened = link.Open(url);
    for (int i = 0; i < 100 && opened == TOpenResult::InProgress; ++i)
        if (link.WaitReadable(50))
            opened = link.FinishOpen();
    EXPECT_EQ(opened, TOpenResult::Open) << link.LastErrorText();
    EXPECT_EQ(link.Address(), url);
    WaitForTheDevice(server, link);
}

// A listener whose queue is full drops the handshake: the connect hangs
// until the bound says "timed out".
TEST(Connect, BoundEndsAConnectThatHangs) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // Fill the accept queue.
    std::vector<std::unique_ptr<TSocketLink>> fillers;
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(std::make_unique<TSocketLink>(200));
        OpenFully(*fillers.back(), url, std::chrono::seconds(1));
    }
    TSocketLink link(300);
    EXPECT_EQ(OpenFully(link, url, std::chrono::seconds(5)), TOpenResult::Failed);
    EXPECT_EQ(link.LastError(), ETIMEDOUT);
    EXPECT_EQ(ClassifySerialError(link.LastError()), TSerialFault::Timeout);
    close(listener);
}

} // namespace
