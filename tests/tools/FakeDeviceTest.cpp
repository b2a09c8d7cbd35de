// The simulated device, run as a program: it stops at once on a stop signal
// and takes its link along, never hangs in a write nobody reads, comes back
// under the same link after an unplug, and sends what its options say.

#include "KernelTermios2.h"
#include "PlotRecorder.h"
#include "RunningProgram.h"
#include "ScratchDir.h"
#include "SpeedTable.h"
#include "UartResample.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Generous: these bound a hang, they do not measure speed.
constexpr auto Patience = 10s;

// lstat looks at the link itself, so a link whose pty is gone still counts as present; stat would
// follow it and report nothing there.
bool Exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// The condition is tried before the clock, so one that already holds returns at once; otherwise it
// is tried again about every 5 ms.
bool WaitUntil(const std::function<bool()>& condition) {
    const auto end = Clock::now() + Patience;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The monitor's side: the device as a serial port.
class Port {
  public:
    explicit Port(const std::string& path)
        : Fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
    ~Port() { Close(); }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    bool Ok() const { return Fd >= 0; }
    void Close() {
        if (Fd >= 0)
            close(Fd);
        Fd = -1;
    }
    // Reads until `count` bytes or `text` arrived, or the patience ran out.
    std::string Read(size_t count, const std::string& text = "") {
        // With `text` given, `count` is only an upper limit: the result may run past the text, up
        // to `count` bytes. Without it, fewer than `count` bytes come back only when the patience
        // ran out or the read failed, so callers check the size or content.
        const auto end = Clock::now() + Patience;
        std::string in;
        while (in.size() < count && (text.empty() || in.find(text) == std::string::npos) &&
               Clock::now() < end) {
            pollfd p{Fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0 || !(p.revents & POLLIN))
                continue;
            char buffer[4096];
            // Asking for no more than is still wanted leaves later bytes in the terminal for the
            // next call.
            const ssize_t n = read(Fd, buffer, std::min(sizeof buffer, count - in.size()));
            if (n <= 0)
                break;
            in.append(buffer, static_cast<size_t>(n));
        }
        return in;
    }
    // Raw, at `speed` bit/s exactly, as the monitor sets its line; what
    // came before is dropped.
    bool SetSpeed(uint32_t speed) {
        // Two steps: the ordinary termios call makes the line raw, then the kernel's own structure
        // is read back and changed in its speed alone, which keeps the raw settings just made.
        termios raw{};
        if (tcgetattr(Fd, &raw) != 0)
            return false;
        cfmakeraw(&raw);
        if (tcsetattr(Fd, TCSANOW, &raw) != 0)
            return false;
        TKernelLineAttributes line;
        if (KernelGetAttributes2(Fd, line) != 0)
            return false;
        // The old speed code is masked out before the new one goes in, since the codes share bits.
        // The code for other speeds makes the numbers in Ispeed and Ospeed count, so a speed
        // without a code of its own, such as 74880, works too.
        line.Cflag = (line.Cflag & ~kSpeedCodeMask) | kSpeedCodeOther;
        line.Ispeed = line.Ospeed = speed;
        // The flush comes after the change: done earlier, it would let bytes sampled for the old
        // speed arrive in between and stay in the queue.
        return KernelSetAttributes2(Fd, line) == 0 && tcflush(Fd, TCIFLUSH) == 0;
    }
    // Reads until what came satisfies `enough`, or the patience ran out.
    std::string ReadUntil(const std::function<bool(const std::string&)>& enough) {
        const auto end = Clock::now() + Patience;
        std::string in;
        // `enough` gets everything read so far, not just the last chunk, and is first asked about
        // an empty string. The result can also be what came before time ran out, so the caller has
        // to test it again.
        while (!enough(in) && Clock::now() < end) {
            pollfd p{Fd, POLLIN, 0};
            char buffer[4096];
            ssize_t n = 0;
            if (poll(&p, 1, 100) > 0 && (n = read(Fd, buffer, sizeof buffer)) > 0)
                in.append(buffer, static_cast<size_t>(n));
        }
        return in;
    }
    bool Write(const std::string& bytes) {
        // One write without a retry: a short count is a failure, which suits the few bytes these
        // tests send.
        return write(Fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    bool SeesHangUp() {
        const auto end = Clock::now() + Patience;
        while (Clock::now() < end) {
            pollfd p{Fd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0 && (p.revents & POLLHUP))
                return true;
            char buffer[4096];
            // The descriptor is non-blocking, so this discards what the device has sent and stops
            // when the queue is empty, letting the next poll wait again.
            while (read(Fd, buffer, sizeof buffer) > 0) {
            }
        }
        return false;
    }

  private:
    int Fd;
};

class FakeDevice : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(Dir.Ok()); }

    // Starts the device linked into the scratch folder and waits until it is ready.
    std::unique_ptr<RunningProgram> Start(std::vector<std::string> arguments,
                                          const std::vector<std::string>& environment = {}) {
        // The link option goes last, after the row's own arguments, so each test that uses Start
        // finds the device under Link.
        arguments.insert(arguments.end(), {"--link", Link});
        auto device = std::make_unique<RunningProgram>(FAKE_DEVICE_PATH, arguments, environment);
        EXPECT_TRUE(device->Started());
        // Waiting for this line lets the tests open Link straight away. The checks are EXPECT
        // because the fatal ASSERT forms need a function that returns void.
        EXPECT_TRUE(device->WaitForOutput("device ready at", Patience)) << device->Output();
        return device;
    }

    // Stops it the way Ctrl-C does; it must end by itself and clean up.
    void ExpectStopsOn(RunningProgram& device, int sig) {
        device.Signal(sig);
        const auto status = device.WaitForExit(Patience);
        ASSERT_TRUE(status.has_value()) << "still running after the signal";
        // A program killed by the signal's default action fails WIFEXITED, so this passes only if
        // the device handles the signal and exits with 0 itself.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << device.Output();
        EXPECT_FALSE(Exists(Link)) << "the link stayed behind";
    }

    ScratchDir Dir;
    // Dir has to stay declared above Link: members are initialised in declaration order, and this
    // one reads Dir.Path().
    const std::string Link = Dir.Path() + "ttyUSB9";
};

// What the device is going through when the signal reaches it.
enum class Before { ReadingLines, NobodyReadsAFlood, Unplugged };

struct StopRow {
    const char* Name;
    int Signal;
    std::vector<std::string> Arguments;
    Before Situation;
};

// GoogleTest finds this by argument type and prints the name in place of the bytes of the row.
void PrintTo(const StopRow& row, std::ostream* os) {
    *os << row.Name;
}

class StopSignals : public FakeDevice, public testing::WithParamInterface<StopRow> {};

TEST_P(StopSignals, EndTheDeviceAndRemoveItsLink) {
    const StopRow& row = GetParam();
    auto device = Start(row.Arguments);
    {
        // The inner scope closes the port before the signal is sent, so in the flood rows nobody
        // drains the pty any more. Reading one line first shows that the device had really begun
        // to send.
        Port port(Link);
        ASSERT_TRUE(port.Ok());
        EXPECT_NE(port.Read(4096, "\r\n").find("tick "), std::string::npos);
    }
    if (row.Situation == Before::NobodyReadsAFlood) {
        // The pty fills up; a device writing blocking would now hang for ever.
        std::this_thread::sleep_for(300ms);
    } else if (row.Situation == Before::Unplugged) {
        // The unplug runs on the device's own timer, so the test waits for its message rather than
        // guess when the link is gone.
        ASSERT_TRUE(device->WaitForOutput("device unplugged", Patience));
    }
    ExpectStopsOn(*device, row.Signal);
}

// The last argument turns each row's Name into part of the test name, so names must be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Device, StopSignals,
    testing::Values(
        StopRow{"Interrupt", SIGINT, {"--interval", "20"}, Before::ReadingLines},
        StopRow{"Terminate", SIGTERM, {"--interval", "20"}, Before::ReadingLines},
        StopRow{"TerminalClosed", SIGHUP, {"--interval", "20"}, Before::ReadingLines},
        StopRow{"InterruptAFloodNobodyReads", SIGINT, {"--flood"}, Before::NobodyReadsAFlood},
        StopRow{"TerminateAFloodNobodyReads", SIGTERM, {"--flood"}, Before::NobodyReadsAFlood},
        StopRow{"InterruptWhileUnplugged",
                SIGINT,
                {"--interval", "20", "--unplug", "0.2"},
                Before::Unplugged}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FakeDevice, ComesBackUnderTheSameLinkAfterEachUnplug) {
    auto device = Start({"--interval", "20", "--unplug", "0.4", "--replug", "0.3"});
    // Two rounds, so that the second one meets a device that has been unplugged and plugged in
    // again.
    for (int plug = 0; plug < 2; ++plug) {
        ASSERT_TRUE(WaitUntil([&] { return Exists(Link); })) << "never came back";
        Port port(Link);
        ASSERT_TRUE(port.Ok()) << "plug " << plug;
        EXPECT_NE(port.Read(4096, "\r\n").find("tick "), std::string::npos) << "plug " << plug;
        EXPECT_TRUE(port.SeesHangUp()) << "plug " << plug;
        // Without this wait the next round could find the old link still there and open the pty
        // that just hung up.
        EXPECT_TRUE(WaitUntil([&] { return !Exists(Link); })) << "link kept while unplugged";
    }
    ExpectStopsOn(*device, SIGINT);
}

TEST_F(FakeDevice, GivesThePtyToTheUserWhoRanSudo) {
    // Changing a file's owner needs root, so an ordinary run skips the test rather than failing
    // it.
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a pty away";
    auto device = Start({"--interval", "0", "--unplug", "0.3", "--replug", "0.2"},
                        {"SUDO_UID=65534", "SUDO_GID=65534"});
    for (int plug = 0; plug < 2; ++plug) {
        ASSERT_TRUE(WaitUntil([&] { return Exists(Link); }));
        struct stat status {};
        // stat follows the link, so the owner checked is that of the pty and not of the link. The
        // second round checks the pty made after the replug.
        ASSERT_EQ(stat(Link.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 65534u) << "plug " << plug;
        EXPECT_EQ(status.st_gid, 65534u) << "plug " << plug;
        ASSERT_TRUE(WaitUntil([&] { return !Exists(Link); }));
    }
    ExpectStopsOn(*device, SIGTERM);
}

// What arrives checks itself: numbered lines counting up from 1 without a
// gap, or bursts of the byte values 0, 1, 2, ... restarting every `Burst`.
struct StreamRow {
    const char* Name;
    std::vector<std::string> Arguments;
    size_t Bytes;
    int Burst; // 0 for text lines
};

void PrintTo(const StreamRow& row, std::ostream* os) {
    *os << row.Name;
}

class Streams : public FakeDevice, public testing::WithParamInterface<StreamRow> {};

TEST_P(Streams, ArriveWholeAndInOrder) {
    const StreamRow& row = GetParam();
    auto device = Start(row.Arguments);
    Port port(Link);
    ASSERT_TRUE(port.Ok());
    // The count starts at the first byte the device ever sent, so anything lost between its start
    // and the opening of the port fails the checks below.
    const std::string in = port.Read(row.Bytes);
    ASSERT_EQ(in.size(), row.Bytes);
    if (row.Burst > 0) {
        // The inner remainder restarts the burst and the outer one wraps the byte. With a burst of
        // 1000, byte 999 is 999 % 256 = 231 and byte 1000 is 0 again; with 256 both fall together.
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(static_cast<unsigned char>(in[i]), (i % row.Burst) % 256) << "at " << i;
    } else {
        size_t at = 0;
        for (unsigned number = 1;; ++number) {
            const size_t end = in.find("\r\n", at);
            // The read stops at a byte count, so the last line may be cut and is left unchecked.
            // Of 100 bytes, ticks 1 to 9 take 72 and ticks 10 to 12 take 27, which leaves one byte
            // over.
            if (end == std::string::npos)
                break;
            ASSERT_EQ(in.substr(at, end - at), "tick " + std::to_string(number));
            at = end + 2;
        }
        // The loop also ends when it finds no line end at all; this keeps such a run from passing
        // without a single comparison.
        EXPECT_GT(at, 0u) << "no whole line";
    }
    ExpectStopsOn(*device, SIGINT);
}

// The binary sizes go past more than one restart: 600 bytes are two bursts of 256 and 88 bytes of
// a third, 2500 are two bursts of 1000 and half of another.
INSTANTIATE_TEST_SUITE_P(
    Device, Streams,
    testing::Values(
        StreamRow{"Ticks", {"--interval", "10"}, 100, 0},
        StreamRow{"Rate", {"--rate", "5000"}, 300, 0}, StreamRow{"Flood", {"--flood"}, 200000, 0},
        StreamRow{"BinaryBursts", {"--binary", "--interval", "10"}, 600, 256},
        StreamRow{
            "LongBinaryBursts", {"--binary", "--burst", "1000", "--interval", "10"}, 2500, 1000},
        StreamRow{"BinaryAtARate", {"--binary", "--rate", "5000"}, 600, 256},
        StreamRow{"BinaryFlood", {"--binary", "--flood"}, 200000, 256}),
    [](const auto& info) { return std::string(info.param.Name); });

// The waves are what the plot reads: three named channels, each line one
// sample of each, counting from the first line on.
TEST_F(FakeDevice, WavesAreNamedChannelsForThePlot) {
    auto device = Start({"--waves", "--interval", "5"});
    Port port(Link);
    ASSERT_TRUE(port.Ok());
    std::string in = port.Read(30 * 30);
    // Cuts after the last line end, so the recorder is not fed a sample whose numbers stop
    // halfway.
    in.erase(in.rfind("\r\n") + 2);
    TPlotRecorder plot;
    plot.Feed(in);
    const TPlotHistory& history = plot.Data();
    ASSERT_EQ(history.ChannelCount(), 3u);
    EXPECT_EQ(history.Name(0), "sin");
    EXPECT_EQ(history.Name(1), "saw");
    EXPECT_EQ(history.Name(2), "square");
    ASSERT_GE(history.SampleCount(), 20);
    for (int64_t s = 0; s < history.SampleCount(); ++s) {
        // Samples are indexed from 0 but the device counts from 1, hence s + 1 in all three
        // formulas.
        const double n = static_cast<double>(s + 1);
        // One period is 100 samples. The tolerance of 0.005 leaves room for a value sent with two
        // decimals.
        EXPECT_NEAR(history.Channel(0).Value(s), 10 * std::sin(2 * M_PI * n / 100), 0.005) << s;
        EXPECT_EQ(history.Channel(1).Value(s), (s + 1) % 20) << s;
        // Integer division from left to right: s = 23 gives 24 / 25 = 0 and so 0, s = 24 gives 1
        // and so 10, s = 49 gives 2 % 2 = 0 and so 0 again.
        EXPECT_EQ(history.Channel(2).Value(s), (s + 1) / 25 % 2 * 10) << s;
    }
    ExpectStopsOn(*device, SIGINT);
}

struct AnswerRow {
    const char* Name;
    std::string Sent;
    std::string Answer;
};

void PrintTo(const AnswerRow& row, std::ostream* os) {
    *os << row.Name;
}

class Answers : public FakeDevice, public testing::WithParamInterface<AnswerRow> {};

TEST_P(Answers, EveryLineItReceives) {
    const AnswerRow& row = GetParam();
    // An interval of 0 turns the ticks off, so the answer is the first thing to arrive and can be
    // compared byte for byte.
    auto device = Start({"--interval", "0"});
    Port port(Link);
    ASSERT_TRUE(port.Ok());
    ASSERT_TRUE(port.Write(row.Sent));
    EXPECT_EQ(port.Read(row.Answer.size()), row.Answer);
    ExpectStopsOn(*device, SIGINT);
}

// CR, LF and CR LF each end one line, but LF CR ends two, the second of them empty. The binary row
// gives its lengths because a plain literal would stop at the NUL: 10 characters of "you sent: ",
// 3 bytes and the line end make 15.
INSTANTIATE_TEST_SUITE_P(
    Device, Answers,
    testing::Values(AnswerRow{"CrLf", "hello\r\n", "you sent: hello\r\n"},
                    AnswerRow{"Lf", "hello\n", "you sent: hello\r\n"},
                    AnswerRow{"Cr", "hello\r", "you sent: hello\r\n"},
                    AnswerRow{"Empty", "\r\n", "you sent: \r\n"},
                    AnswerRow{"TwoLines", "a\r\nb\n", "you sent: a\r\nyou sent: b\r\n"},
                    AnswerRow{"LfCrIsTwoEnds", "a\n\r", "you sent: a\r\nyou sent: \r\n"},
                    AnswerRow{"Binary", std::string("\x00\xff\x03\r\n", 5),
                              std::string("you sent: \x00\xff\x03\r\n", 15)}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FakeDevice, ReplacesOnlyALinkLeftDangling) {
    ASSERT_EQ(symlink("/dev/pts/does-not-exist", Link.c_str()), 0);
    auto device = Start({"--interval", "0"});
    // readlink adds no terminator, so the zeroed buffer and the byte held back provide it.
    char target[256] = {};
    ASSERT_GT(readlink(Link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target).rfind("/dev/pts/", 0), 0u) << target;
    // The device has to be gone first: it takes its link along, so the name is free for a regular
    // file. With the link still there, the stream would write through it into the pty.
    ExpectStopsOn(*device, SIGINT);

    // Something real under that name (an adapter) is left alone.
    { std::ofstream(Link) << "adapter"; }
    // Started directly, since Start would wait for a ready message that a refusing device does not
    // give. It exits with 1 here, while bad options give 2.
    RunningProgram refused(FAKE_DEVICE_PATH, {"--link", Link});
    const auto status = refused.WaitForExit(Patience);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << refused.Output();
    EXPECT_NE(refused.Output().find(Link), std::string::npos) << refused.Output();
    struct stat kept {};
    // lstat again, so a link put in the file's place would show up as a link and fail the check.
    ASSERT_EQ(lstat(Link.c_str(), &kept), 0);
    EXPECT_TRUE(S_ISREG(kept.st_mode));
}

// At its own speed the device's lines come unchanged; at another, each
// line is what a receiver at that speed samples from its bits.
TEST_F(FakeDevice, AtAnotherSpeedSendsWhatAReceiverThereSamples) {
    auto device = Start({"--interval", "20", "--speed", "74880"});
    Port port(Link);
    ASSERT_TRUE(port.Ok());
    for (const uint32_t speed : {74880u, 115200u, 9600u, 1500000u}) {
        ASSERT_TRUE(port.SetSpeed(speed));
        // What each line from 1 to 2999 should look like at this speed. Entry 0 stays empty and is
        // skipped by the search, as the device counts from 1. The bytes are taken raw, so those
        // with a framing error are kept as sampled.
        std::vector<std::string> sampled(3000);
        for (unsigned number = 1; number < sampled.size(); ++number)
            sampled[number] = DeliverSampled(
                ResampleUart("tick " + std::to_string(number) + "\r\n", 74880, speed), false,
                false);
        // Whole lines follow the flush: three in a row, from whichever came first.
        const auto threeLines = [&](const std::string& got) {
            for (size_t first = 1; first + 2 < sampled.size(); ++first) {
                // The number of the first line after the flush is not known, so each start is
                // tried. At the device's own speed, "tick 7", "tick 8" and "tick 9" with their
                // line ends match at first = 7.
                const std::string three = sampled[first] + sampled[first + 1] + sampled[first + 2];
                // An empty string is a prefix of everything, so lines that sample to nothing must
                // not count as a match. The search from position 0 anchors the three lines to the
                // start of what was read.
                if (!three.empty() && got.rfind(three, 0) == 0)
                    return true;
            }
            return false;
        };
        const std::string got = port.ReadUntil(threeLines);
        EXPECT_TRUE(threeLines(got)) << speed << ": " << got.size() << " bytes";
        if (speed == 74880) {
            // At equal speeds the expected lines are plain text, which ties the computed table to
            // something readable.
            EXPECT_EQ(got.rfind("tick ", 0), 0u) << got;
        }
    }
    ExpectStopsOn(*device, SIGINT);
}

TEST_F(FakeDevice, AtAnotherSpeedHearsGarbage) {
    // The device's ear: what it makes of bytes sent at 115200 while it listens at 74880.
    const auto heard = [](const std::string& sent) {
        return DeliverSampled(ResampleUart(sent, 115200, 74880), false, false);
    };
    // Bytes sent at 115200 that a UART at 74880 hears with a line end in
    // them (no single byte does); it answers what it heard before that end.
    std::string sent;
    size_t end = std::string::npos;
    for (int pair = 0; pair < 0x10000 && end == std::string::npos; ++pair) {
        // Tries each pair of bytes after "hello", high byte first, until the slower receiver hears
        // a CR or LF. `end` is then a position in the heard bytes, not in `sent`, and both keep
        // the values of the first hit.
        sent = "hello" + std::string{static_cast<char>(pair >> 8), static_cast<char>(pair & 0xFF)};
        end = heard(sent).find_first_of("\r\n");
    }
    ASSERT_NE(end, std::string::npos);
    // The device echoes what it heard, not what was sent, so the answer is built from the heard
    // bytes up to the line end.
    const std::string answer = "you sent: " + heard(sent).substr(0, end) + "\r\n";

    auto device = Start({"--interval", "0", "--speed", "74880"});
    Port port(Link);
    ASSERT_TRUE(port.Ok());
    ASSERT_TRUE(port.SetSpeed(74880));
    ASSERT_TRUE(port.Write("hello\r\n"));
    // A first exchange at the device's own speed comes back unchanged: 10 + 5 + 2 = 17 bytes.
    // Reading all of it keeps it out of the second answer.
    EXPECT_EQ(port.Read(17), "you sent: hello\r\n");
    ASSERT_TRUE(port.SetSpeed(115200));
    ASSERT_TRUE(port.Write(sent));
    // The way back crosses the speeds the other way round: sent at 74880 and sampled at 115200.
    const std::string expected = DeliverSampled(ResampleUart(answer, 74880, 115200), false, false);
    EXPECT_EQ(port.Read(expected.size()), expected);
    ExpectStopsOn(*device, SIGINT);
}

struct UsageRow {
    const char* Name;
    std::vector<std::string> Arguments;
};

void PrintTo(const UsageRow& row, std::ostream* os) {
    *os << row.Name;
}

// Not built on FakeDevice: these runs end before a device exists, so they need no folder or link.
class BadOptions : public testing::TestWithParam<UsageRow> {};

TEST_P(BadOptions, AreRefusedWithTheUsage) {
    RunningProgram device(FAKE_DEVICE_PATH, GetParam().Arguments);
    const auto status = device.WaitForExit(Patience);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2);
    EXPECT_NE(device.Output().find("usage:"), std::string::npos) << device.Output();
}

// An interval of 0 is missing here because it is valid and used above, whereas a rate, burst or
// speed of 0 is refused. Other rows pair options that exclude each other, or give --replug without
// the --unplug it depends on.
INSTANTIATE_TEST_SUITE_P(Device, BadOptions,
                         testing::Values(UsageRow{"Unknown", {"--fast"}},
                                         UsageRow{"LinkWithoutPath", {"--link"}},
                                         UsageRow{"NegativeInterval", {"--interval", "-5"}},
                                         UsageRow{"IntervalWithUnit", {"--interval", "5ms"}},
                                         UsageRow{"ZeroRate", {"--rate", "0"}},
                                         UsageRow{"WavesAndBinary", {"--waves", "--binary"}},
                                         UsageRow{"ZeroBurst", {"--binary", "--burst", "0"}},
                                         UsageRow{"RateAndFlood", {"--rate", "100", "--flood"}},
                                         UsageRow{"UnplugNotANumber", {"--unplug", "soon"}},
                                         UsageRow{"UnplugNegative", {"--unplug", "-1"}},
                                         UsageRow{"ReplugAlone", {"--replug", "1"}},
                                         UsageRow{"ZeroSpeed", {"--speed", "0"}},
                                         UsageRow{"SpeedNotANumber", {"--speed", "fast"}}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
