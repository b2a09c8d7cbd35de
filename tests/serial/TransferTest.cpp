/*
 * Drives the transfer side of TBlockSerial: packet reads, reads into a buffer, sends, readiness
 * waits and the bandwidth limiter, with the LastError code and status reports each one leaves.
 * Most tests share a fixture in which the test plays the device on the pty's master end while the
 * port works on the slave end. Real time decides when pty bytes arrive, so those tests first wait
 * for input with the shared helpers. The limiter and whole-call timeouts run on FakeClock instead,
 * so their sleeps and budgets can be compared exactly. The last tests take the device away, by a
 * failing descriptor, the end of a file or a closed master, and expect an error code rather than a
 * hang.
 */
#include "SerialTestSupport.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Generous bound for "returns promptly": only catches a hang.
constexpr auto kPrompt = 2s;

class Transfer : public testing::Test {
  protected:
    // The clock goes in before connecting, so the port never schedules by real ticks. ConnectRaw
    // returns nothing; LastError after its last step, Configure, is what shows whether the port is
    // usable.
    void SetUp() override {
        ASSERT_TRUE(Pty.Ok());
        Port.SetClock(Clock);
        ConnectRaw(Port, Pty);
        ASSERT_EQ(Port.LastError(), 0) << Port.LastErrorDesc();
    }
    // Members are destroyed in reverse order, so Port goes first, while the clock it was handed
    // and the pty it is open on still exist. Keep Port last.
    PtyPair Pty;
    FakeClock Clock;
    TBlockSerial Port;
};

TEST_F(Transfer, ReceivePacketWithNothingQueued) {
    const auto start = SteadyClock::now();
    EXPECT_EQ(Port.ReceivePacket(0), "");
    EXPECT_LT(SteadyClock::now() - start, kPrompt);
    // A packet read that finds nothing is a timeout even with a limit of 0. ReceiveAvailable
    // differs: there an empty queue leaves LastError at 0.
    EXPECT_EQ(Port.LastError(), 9997);
    EXPECT_EQ(Port.LastErrorDesc(), "Timeout during operation");
}

TEST_F(Transfer, ReceivePacketReturnsQueuedBytes) {
    ReportLog reports(Port);
    // The length is given because the bytes hold a NUL; without it the string would end after "a".
    // The NUL, CR and LF must come back unchanged.
    const std::string sent("a\0b\r\n", 5);
    ASSERT_TRUE(Pty.Write(sent));
    ASSERT_TRUE(InputArrives(Port));
    // The poll before this may have seen only the first byte. Waiting for the count of 5 makes
    // sure a single packet can hold them all.
    ASSERT_TRUE(CountReaches(Port, 5));
    // Drops whatever the waiting helpers caused to be reported, so the comparison below covers
    // ReceivePacket alone.
    reports.Items.clear();
    EXPECT_EQ(Port.ReceivePacket(0), sent);
    EXPECT_EQ(Port.LastError(), 0);
    EXPECT_EQ(reports.Items, (std::vector<Report>{{HR_ReadCount, "5"}}));
}

TEST_F(Transfer, ReceivePacketWaitsForLateByte) {
    ReportLog reports(Port);
    std::thread device([this] {
        std::this_thread::sleep_for(100ms);
        Pty.Write("Z");
    });
    // The wait is real: the byte comes after about 100 ms, well inside the 5000 ms limit. Because
    // the call had to wait, HR_CanRead is reported before the count; with bytes already queued
    // only the count is.
    const std::string got = Port.ReceivePacket(5000);
    // Joined before the checks, since destroying a joinable std::thread ends the program.
    device.join();
    EXPECT_EQ(got, "Z");
    EXPECT_EQ(Port.LastError(), 0);
    EXPECT_EQ(reports.Items, (std::vector<Report>{{HR_CanRead, ""}, {HR_ReadCount, "1"}}));
}

// The reader called per packet: what is there, never a wait, and every
// outcome told apart by LastError alone.
TEST_F(Transfer, ReceiveAvailableReadsWhatIsThereAndNeverWaits) {
    char buffer[8];
    const auto start = SteadyClock::now();
    EXPECT_EQ(Port.ReceiveAvailable(buffer, sizeof buffer), 0);
    EXPECT_LT(SteadyClock::now() - start, kPrompt);
    EXPECT_EQ(Port.LastError(), 0) << "nothing there is no failure";

    ReportLog reports(Port);
    const std::string sent("a\0b\r\n0123456789", 15);
    ASSERT_TRUE(Pty.Write(sent));
    ASSERT_TRUE(CountReaches(Port, 15));
    reports.Items.clear();
    std::string got;
    // With 15 bytes queued and room for 8, the turns give 8 and then 7, and the 0 after them ends
    // the loop. A failure would also return 0, which is why LastError is checked afterwards.
    for (int32_t n; (n = Port.ReceiveAvailable(buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(got, sent) << "a small buffer takes the bytes in turns";
    EXPECT_EQ(Port.LastError(), 0);
    EXPECT_EQ(reports.Items.front(), (Report{HR_ReadCount, "8"}));
}

TEST_F(Transfer, ReceiveAvailableTakesLineBufferFirst) {
    ASSERT_TRUE(Pty.Write("kernel"));
    ASSERT_TRUE(CountReaches(Port, 6));
    Port.LineBuffer = "held";
    char buffer[3];
    ASSERT_EQ(Port.ReceiveAvailable(buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "hel");
    // One byte comes back although the buffer has room for three and six more wait in the kernel:
    // a call that empties LineBuffer does not go on to the device. Held bytes are older, so they
    // must come out first.
    ASSERT_EQ(Port.ReceiveAvailable(buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer[0], 'd');
    char rest[16];
    ASSERT_EQ(Port.ReceiveAvailable(rest, sizeof rest), 6);
    EXPECT_EQ(std::string(rest, 6), "kernel");
}

TEST_F(Transfer, ReceiveAvailableRefusesAnEmptyBufferAndReadsNothing) {
    ASSERT_TRUE(Pty.Write("x"));
    ASSERT_TRUE(CountReaches(Port, 1));
    char buffer[1];
    // The return value is 0 here just as for an empty queue; only EINVAL tells the caller that the
    // size was refused.
    EXPECT_EQ(Port.ReceiveAvailable(buffer, 0), 0);
    EXPECT_EQ(Port.LastError(), EINVAL);
    EXPECT_EQ(Port.ReceiveAvailable(buffer, -5), 0);
    EXPECT_EQ(Port.LastError(), EINVAL);
    EXPECT_EQ(Port.BytesWaiting(), 1) << "the byte stays queued";
}

TEST_F(Transfer, ReceiveAvailableTellsAGoneDeviceFromNothingThere) {
    Pty.CloseMaster();
    char buffer[4];
    EXPECT_EQ(Port.ReceiveAvailable(buffer, sizeof buffer), 0);
    EXPECT_EQ(Port.LastError(), EIO);
}

// A negative timeout other than -1 is one rule everywhere: refused with
// EINVAL before anything is read, written or waited for.
struct InvalidTimeoutRow {
    // Also becomes the last part of the test's name, so it must be unique in the table and hold
    // only letters, digits and underscores, as gtest demands.
    const char* Name;
    // Returns what the call transferred (bytes, or 1 for a wait that said ready).
    std::function<int64_t(TBlockSerial&, int32_t timeout)> Run;
};

// gtest finds this by argument lookup when it prints a parameter; without it a failure would show
// the struct's raw bytes.
void PrintTo(const InvalidTimeoutRow& row, std::ostream* os) {
    *os << row.Name;
}

// Transfer already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class InvalidTimeout : public Transfer, public testing::WithParamInterface<InvalidTimeoutRow> {};

TEST_P(InvalidTimeout, IsRefusedAtOnceWithInvalidArgument) {
    // The queued byte is bait: a call that went ahead despite its timeout would find it ready and
    // take it, and the count below would drop to 0.
    ASSERT_TRUE(Pty.Write("q"));
    ASSERT_TRUE(InputArrives(Port));
    // -1 is left out because it means waiting without limit. INT32_MIN is the edge case, as it has
    // no positive counterpart in 32 bits.
    for (const int32_t timeout : {-2, -5, INT32_MIN}) {
        SCOPED_TRACE(timeout);
        // Clears the code of the previous round, so the 22 below must come from this call.
        Port.SetError(0);
        const auto start = SteadyClock::now();
        EXPECT_EQ(GetParam().Run(Port, timeout), 0);
        EXPECT_LT(SteadyClock::now() - start, kPrompt);
        EXPECT_EQ(Port.LastError(), 22);
        EXPECT_EQ(Port.LastErrorDesc(), "Invalid argument");
        EXPECT_EQ(Port.BytesWaiting(), 1) << "the input was read";
    }
    EXPECT_EQ(Pty.ReadUntilQuiet(100ms), "") << "something was sent";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, InvalidTimeout,
    testing::Values(InvalidTimeoutRow{"WaitReadable",
                                      [](TBlockSerial& port, int32_t t) {
                                          return int64_t{port.WaitReadable(t) ? 1 : 0};
                                      }},
                    InvalidTimeoutRow{"WaitWritable",
                                      [](TBlockSerial& port, int32_t t) {
                                          return int64_t{port.WaitWritable(t) ? 1 : 0};
                                      }},
                    InvalidTimeoutRow{"ReadableOrBuffered",
                                      [](TBlockSerial& port, int32_t t) {
                                          return int64_t{port.ReadableOrBuffered(t) ? 1 : 0};
                                      }},
                    InvalidTimeoutRow{"ReceivePacket",
                                      [](TBlockSerial& port, int32_t t) {
                                          return static_cast<int64_t>(port.ReceivePacket(t).size());
                                      }},
                    InvalidTimeoutRow{"ReceiveBufferTimeout",
                                      [](TBlockSerial& port, int32_t t) {
                                          char buffer[4];
                                          return int64_t{port.ReceiveBufferTimeout(buffer, 4, t)};
                                      }},
                    InvalidTimeoutRow{"SendBuffer",
                                      [](TBlockSerial& port, int32_t t) {
                                          // SendBuffer has no timeout argument and goes by this
                                          // field. It stays set afterwards, which does no harm
                                          // since each test has a port of its own.
                                          port.SendTimeout = t;
                                          return int64_t{port.SendBuffer("ab", 2)};
                                      }}),
    [](const auto& info) { return std::string(info.param.Name); });

// LineHungUp leaves LastError alone, so it cannot refuse: it only looks.
TEST_F(Transfer, LineHungUpWithInvalidTimeoutOnlyLooks) {
    const auto start = SteadyClock::now();
    EXPECT_FALSE(Port.LineHungUp(-2));
    EXPECT_LT(SteadyClock::now() - start, kPrompt);
    // Closing the master hangs up the slave end, so the same call with the same odd timeout must
    // now answer true.
    Pty.CloseMaster();
    EXPECT_TRUE(Port.LineHungUp(-2));
}

TEST_F(Transfer, ReceivePacketHandsOutLineBufferFirst) {
    ASSERT_TRUE(Pty.Write("device"));
    ASSERT_TRUE(InputArrives(Port));
    Port.LineBuffer = "kept";
    EXPECT_EQ(Port.ReceivePacket(0), "kept");
    EXPECT_EQ(Port.LastError(), 0);
    EXPECT_TRUE(Port.LineBuffer.empty());
    // Only "more than 0" can be asked for, since InputArrives may return before all six bytes have
    // been handed over.
    EXPECT_GT(Port.BytesWaiting(), 0) << "the device was not read";
}

// Uses no fixture: the port was never connected. The calls that count bytes return 0, while
// SendString returns nothing and shows the refusal through LastError alone.
TEST(TransferUnconnected, EveryTransferRefusesWithNotConnected) {
    TBlockSerial port;
    char buffer[4];
    EXPECT_EQ(port.ReceivePacket(0), "");
    EXPECT_EQ(port.LastError(), 9994);
    EXPECT_EQ(port.SendBuffer("ab", 2), 0);
    EXPECT_EQ(port.ReceiveBuffer(buffer, 4), 0);
    EXPECT_EQ(port.ReceiveBufferTimeout(buffer, 4, 0), 0);
    port.SendString("x");
    EXPECT_EQ(port.LastError(), 9994);
}

TEST(TransferUnconnected, WaitsReturnAtOnceWithBadFileNumber) {
    TBlockSerial port;
    const auto start = SteadyClock::now();
    // poll() skips a negative descriptor and would sleep out the whole timeout, here for ever. The
    // waits must therefore refuse by themselves, with 9 (EBADF) rather than the 9994 of the
    // transfers.
    EXPECT_FALSE(port.WaitReadable(-1));
    EXPECT_EQ(port.LastError(), 9);
    EXPECT_FALSE(port.WaitWritable(60000));
    EXPECT_EQ(port.LastError(), 9);
    EXPECT_FALSE(port.ReadableOrBuffered(60000));
    EXPECT_LT(SteadyClock::now() - start, kPrompt);
    EXPECT_EQ(port.BytesUnsent(), 0);
    EXPECT_EQ(port.LastError(), 9);
    // Bytes already held count as readable and available even without a connection, so the same
    // 60000 ms wait now says yes at once.
    port.LineBuffer = "x";
    EXPECT_TRUE(port.ReadableOrBuffered(60000));
    EXPECT_EQ(port.BytesAvailable(), 1);
}

TEST_F(Transfer, WaitsReportReadiness) {
    ReportLog reports(Port);
    EXPECT_TRUE(Port.WaitWritable(0));
    // A wait that runs out is an answer, not a failure: LastError stays 0 and nothing is reported,
    // so the list below has no entry for it.
    EXPECT_FALSE(Port.WaitReadable(0));
    EXPECT_EQ(Port.LastError(), 0);
    ASSERT_TRUE(Pty.Write("x"));
    EXPECT_TRUE(Port.WaitReadable(2000));
    EXPECT_EQ(reports.Items, (std::vector<Report>{{HR_CanWrite, ""}, {HR_CanRead, ""}}));
}

TEST_F(Transfer, ReceiveBufferTimeoutKeepsSurplus) {
    ASSERT_TRUE(Pty.Write("0123456789"));
    ASSERT_TRUE(InputArrives(Port));
    ASSERT_TRUE(CountReaches(Port, 10));
    char buffer[4] = {};
    // Takes in the whole packet of 10, hands out the 4 asked for and leaves the other 6 in
    // LineBuffer. The next ReceivePacket must return those, or they would be lost.
    EXPECT_EQ(Port.ReceiveBufferTimeout(buffer, 4, 1000), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(Port.LineBuffer, "456789");
    EXPECT_EQ(Port.BytesAvailable(), 6);
    EXPECT_TRUE(Port.ReadableOrBuffered(0));
    EXPECT_EQ(Port.ReceivePacket(0), "456789");
    EXPECT_EQ(Port.LastError(), 0);
}

TEST_F(Transfer, ReceiveBufferTimeoutCollectsSeveralPackets) {
    std::thread device([this] {
        Pty.Write("ab");
        std::this_thread::sleep_for(50ms);
        Pty.Write("cdef");
    });
    char buffer[5] = {};
    // Needs both writes: 2 bytes from the first, 3 of the 4 from the second, and "f" is held over.
    // Should the pty deliver them in other portions, the result is the same.
    const int32_t got = Port.ReceiveBufferTimeout(buffer, 5, 3000);
    device.join();
    EXPECT_EQ(got, 5);
    EXPECT_EQ(std::string(buffer, 5), "abcde");
    EXPECT_EQ(Port.LineBuffer, "f");
}

TEST_F(Transfer, ReceiveBufferTimeoutTimesOut) {
    ASSERT_TRUE(Pty.Write("ab"));
    ASSERT_TRUE(InputArrives(Port));
    char buffer[5] = {};
    const auto start = SteadyClock::now();
    const int32_t got = Port.ReceiveBufferTimeout(buffer, 5, 50);
    EXPECT_LT(SteadyClock::now() - start, kPrompt);
    // The call may return fewer bytes than asked for along with the timeout code, so a caller has
    // to look at both.
    EXPECT_EQ(Port.LastError(), 9997);
    EXPECT_LE(got, 2);
}

// Time passes only through the fake clock: each ReceivePacket "takes" as
// long as the clock says.
// Packets that each take a set time on the fake clock; the port is open on
// /dev/null so the precheck passes.
class SlowPackets : public TBlockSerial {
  public:
    explicit SlowPackets(FakeClock& clock) : Time(&clock) {
        SetClock(clock);
        LinuxLock = false;
        Connect("/dev/null");
    }
    FakeClock* Time;
    std::vector<std::pair<uint32_t, std::string>> Packets; // (ms taken, bytes)
    size_t Next = 0;
    // The timeout each call was given, in order. This is what the tests below compare, since it
    // shows how much of the budget ReceiveBufferTimeout thought was left.
    std::vector<int32_t> Timeouts;
    // Stands in for the device: ReceiveBufferTimeout gets its packets through this override. Once
    // the list is used up it reports a timeout without moving the clock.
    std::string ReceivePacket(int32_t Timeout) override {
        Timeouts.push_back(Timeout);
        if (Next == Packets.size()) {
            SetError(9997);
            return {};
        }
        auto [ms, bytes] = Packets[Next++];
        // Ticks count milliseconds within a day and start again at 0. From 100 ms before midnight,
        // a packet of 150 ms leads to tick 50.
        Time->Now = (Time->Now + ms) % kTicksPerDay;
        SetError(0);
        return bytes;
    }
};

TEST(ReceiveBufferTimeoutClock, WholeCallTimeoutCountsAcrossMidnight) {
    FakeClock clock;
    clock.Now = kTicksPerDay - 100;
    SlowPackets port(clock);
    // With this off, the timeout is one budget for the whole call and each packet gets only what
    // is left. The ticks seen are midnight minus 100, then 50, 150 and 250.
    port.InterPacketTimeout = false;
    port.Packets = {{150, "a"}, {100, "b"}, {100, "c"}};
    char buffer[8] = {};
    EXPECT_EQ(port.ReceiveBufferTimeout(buffer, 8, 400), 3);
    // 400, then 400-150, then 250-100: the wrap at midnight counts as 150 ms.
    EXPECT_EQ(port.Timeouts, (std::vector<int32_t>{400, 250, 150, 50}));
    EXPECT_EQ(port.LastError(), 9997);
}

TEST(ReceiveBufferTimeoutClock, PerPacketTimeoutRestartsEachTime) {
    FakeClock clock;
    SlowPackets port(clock);
    port.Packets = {{300, "ab"}, {300, "cd"}};
    char buffer[4] = {};
    EXPECT_EQ(port.ReceiveBufferTimeout(buffer, 4, 400), 4);
    // The two packets take 600 ms together, more than the 400 ms given, yet the call succeeds: by
    // default the limit starts afresh for every packet.
    EXPECT_EQ(port.Timeouts, (std::vector<int32_t>{400, 400}));
    EXPECT_EQ(port.LastError(), 0);
}

TEST(ReceiveBufferTimeoutClock, WholeCallWithoutLimitNeverRunsOut) {
    FakeClock clock;
    SlowPackets port(clock);
    port.InterPacketTimeout = false;
    port.Packets = {{40000, "ab"}, {40000, "cd"}};
    char buffer[8] = {};
    // -1 must be passed on as it is. Subtracting the elapsed 40000 ms would give -40001, a timeout
    // that is refused as invalid.
    EXPECT_EQ(port.ReceiveBufferTimeout(buffer, 8, -1), 4);
    // Only the fake's "nothing more" ended it, not a used-up budget.
    EXPECT_EQ(port.Timeouts, (std::vector<int32_t>{-1, -1, -1}));
}

TEST(ReceiveBufferTimeoutClock, WholeCallTimeoutEndsWhenUsedUp) {
    FakeClock clock;
    SlowPackets port(clock);
    port.InterPacketTimeout = false;
    port.Packets = {{300, "ab"}, {300, "cd"}, {0, "ef"}};
    char buffer[8] = {};
    // 500 less 300 leaves 200, and the second packet overruns that by 100. The call stops there
    // with 9997 and the 4 bytes it has; "ef" is never asked for, though it would take no time.
    EXPECT_EQ(port.ReceiveBufferTimeout(buffer, 8, 500), 4);
    EXPECT_EQ(port.Timeouts, (std::vector<int32_t>{500, 200}));
    EXPECT_EQ(port.LastError(), 9997);
}

TEST_F(Transfer, SendStringWritesItsBytesInOneRequest) {
    ReportLog reports(Port);
    const std::string line("AT\0x\r\n", 6);
    Port.SendString(line);
    EXPECT_EQ(Port.LastError(), 0);
    EXPECT_EQ(Pty.ReadExactly(6), line);
    // Catches anything sent beyond the six bytes, such as an added line end. The single
    // HR_WriteCount below shows that they went out in one request.
    EXPECT_EQ(Pty.ReadUntilQuiet(100ms), "");
    EXPECT_EQ(reports.Items, (std::vector<Report>{{HR_WriteCount, "6"}}));

    reports.Items.clear();
    // Sending nothing still produces a report, with a count of 0.
    Port.SendString("");
    EXPECT_EQ(reports.Items, (std::vector<Report>{{HR_WriteCount, "0"}}));
}

TEST_F(Transfer, SendBufferReturnsCount) {
    EXPECT_EQ(Port.SendBuffer("hello world!", 12), 12);
    EXPECT_EQ(Pty.ReadExactly(12), "hello world!");
}

TEST_F(Transfer, NegativeLengthTransfersNothing) {
    ASSERT_TRUE(Pty.Write("abc"));
    ASSERT_TRUE(InputArrives(Port));
    char buffer[2] = {'x', 'y'};
    // Passed on to read() or write(), -1 would turn into a huge unsigned length. The marker bytes
    // must survive although input is waiting.
    EXPECT_EQ(Port.ReceiveBuffer(buffer, -1), 0);
    EXPECT_EQ(std::string(buffer, 2), "xy");
    EXPECT_EQ(Port.SendBuffer("abc", -1), 0);
    EXPECT_EQ(Pty.ReadUntilQuiet(100ms), "");
}

TEST_F(Transfer, LimiterDelaysTheNextSend) {
    ReportLog reports(Port);
    // The rate is in bytes per second, so 500 bytes take up 500 ms. The first send goes out at
    // tick 1000 and books until 1500; the second sleeps until then and books until 2000, which is
    // Clock.Now + 500 below.
    Port.SetBandwidth(1000);
    const std::string block(500, 'x');
    Port.SendString(block);
    Port.SendString(block);
    EXPECT_EQ(Clock.Sleeps, (std::vector<uint32_t>{500}));
    EXPECT_EQ(
        reports.Items,
        (std::vector<Report>{{HR_WriteCount, "500"}, {HR_Wait, "500"}, {HR_WriteCount, "500"}}));
    EXPECT_EQ(Port.NextSend(), Clock.Now + 500);
    EXPECT_EQ(Pty.ReadExactly(1000).size(), 1000u);
}

TEST_F(Transfer, LimiterWaitsOnlyWhatIsLeft) {
    Port.SetBandwidth(1000);
    Port.SendString(std::string(500, 'x'));
    // Sent at 1000, the block books until 1500. At 1200 the "y" has 300 ms left to wait, and then
    // books one more millisecond, until 1501. The "z" at 1510 is past that.
    Clock.Now += 200;
    Port.SendString("y");
    EXPECT_EQ(Clock.Sleeps, (std::vector<uint32_t>{300}));
    Clock.Now += 10;
    Port.SendString("z"); // 1 byte set 1 ms, already past
    EXPECT_EQ(Clock.Sleeps.size(), 1u);
}

TEST_F(Transfer, LimiterAppliesToReceivingSeparately) {
    Port.SetBandwidth(100);
    ASSERT_TRUE(Pty.Write("abcdefghij"));
    ASSERT_TRUE(InputArrives(Port));
    char buffer[10];
    // Ten bytes at 100 bytes per second hold back the next receive by 100 ms. The send after it
    // must not sleep, as it goes by a schedule of its own; only the second receive does.
    EXPECT_GT(Port.ReceiveBuffer(buffer, 10), 0);
    Port.SendString("q"); // own schedule: no wait
    EXPECT_TRUE(Clock.Sleeps.empty());
    ASSERT_TRUE(Pty.Write("k"));
    ASSERT_TRUE(InputArrives(Port));
    Port.ReceiveBuffer(buffer, 10);
    EXPECT_EQ(Clock.Sleeps, (std::vector<uint32_t>{100}));
}

struct BackwardsRow {
    const char* Name;
    uint32_t SendAt;   // tick of the first send (500 bytes at 1000 B/s)
    uint32_t SecondAt; // tick of the second send
    uint32_t Wait;     // expected sleep, 0 for none
};

void PrintTo(const BackwardsRow& row, std::ostream* os) {
    *os << row.Name;
}

class LimiterTickBackwards : public Transfer, public testing::WithParamInterface<BackwardsRow> {};

// The 500 byte block books 500 ms ahead, wrapping at midnight: from 100 ms before it, the schedule
// ends at tick 400, so tick 100 waits 300 and 8 o'clock waits nothing. With the clock set back an
// hour the plain difference would be 3600500 ms, so the wait is capped at the 500 ms interval.
TEST_P(LimiterTickBackwards, NeverWaitsLongerThanTheInterval) {
    const BackwardsRow& row = GetParam();
    Port.SetBandwidth(1000);
    Clock.Now = row.SendAt;
    Port.SendString(std::string(500, 'x'));
    Clock.Now = row.SecondAt;
    Port.SendString("y");
    if (row.Wait == 0)
        EXPECT_TRUE(Clock.Sleeps.empty());
    else
        EXPECT_EQ(Clock.Sleeps, (std::vector<uint32_t>{row.Wait}));
}

INSTANTIATE_TEST_SUITE_P(Ticks, LimiterTickBackwards,
                         testing::Values(
                             // 100 ms before midnight, next send 100 ms after: 300 ms are left.
                             BackwardsRow{"JustAfterMidnight", kTicksPerDay - 100, 100, 300},
                             // The schedule ran out long ago, on the new day.
                             BackwardsRow{"MorningAfter", kTicksPerDay - 100, 8 * 3600000, 0},
                             // Clock set back an hour: at most the interval.
                             BackwardsRow{"ClockSetBack", 10 * 3600000, 9 * 3600000, 500}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Transfer, ExceptionModeRaisesFromFailedTransfers) {
    Port.RaiseExcept = true;
    // A timeout raises as well, not only an I/O failure. The code is still in LastError once the
    // exception has been caught.
    EXPECT_THROW(Port.ReceivePacket(0), ESerialError); // 9997
    EXPECT_EQ(Port.LastError(), 9997);
    TBlockSerial closed;
    closed.RaiseExcept = true;
    EXPECT_THROW(closed.SendString("x"), ESerialError);
    EXPECT_EQ(closed.LastError(), 9994);
}

// The device reports more than it delivers, or the read itself fails.
class CountingPort : public TBlockSerial {
  public:
    int32_t Claimed = 0;
    // ReceivePacket asks for its count through this override, so a test can make it try a read the
    // device cannot satisfy. CountReaches names the base class in its call and still sees the real
    // count.
    int32_t BytesWaiting() override { return Claimed; }
};

TEST_F(Transfer, ReadFailureReturnsNoBytes) {
    CountingPort port;
    port.LinuxLock = false;
    port.Connect(Pty.SlavePath());
    ASSERT_TRUE(port.InstanceActive());
    const int writeOnly = open("/dev/null", O_WRONLY);
    ASSERT_GE(writeOnly, 0);
    // Kept so that the port gets its own descriptor back before it is destroyed. Between the swap
    // and the restore use only EXPECT checks: a failing ASSERT would return with the wrong handle
    // in place.
    const int real = port.Handle;
    port.Handle = writeOnly; // read() on it fails with EBADF
    port.Claimed = 5;
    EXPECT_EQ(port.ReceivePacket(0), "");
    EXPECT_EQ(port.LastError(), 9);
    port.Handle = real;
    close(writeOnly);
}

TEST_F(Transfer, ShortReadReturnsOnlyWhatWasRead) {
    CountingPort port;
    port.LinuxLock = false;
    port.Connect(Pty.SlavePath());
    port.Configure(115200, 8, 'N', 0, false, false);
    ASSERT_TRUE(Pty.Write("ab"));
    ASSERT_TRUE(InputArrives(port));
    ASSERT_TRUE(CountReaches(port, 2));
    // The port expects 64 bytes and read() delivers 2. The result has to be cut to those 2, with
    // no filler from the unused room.
    port.Claimed = 64;
    EXPECT_EQ(port.ReceivePacket(0), "ab");
    EXPECT_EQ(port.LastError(), 0);
}

// The end of input where the count still works (here a file, poll always
// readable): the wait must end with EIO, not wake and look again for ever.
TEST(TransferEndOfInput, EndsWaitsWithIoError) {
    // mkstemp replaces the X characters in place, so it needs the writable buffer that data()
    // gives.
    std::string path = testing::TempDir() + "vimbra-end-of-input-XXXXXX";
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "ab", 2), 2);
    // The port opens the path itself and so starts at offset 0; this descriptor already stands
    // behind the two bytes.
    close(fd);
    TBlockSerial port;
    port.LinuxLock = false;
    port.Connect(path);
    ASSERT_TRUE(port.InstanceActive());

    EXPECT_EQ(port.ReceivePacket(-1), "ab");
    EXPECT_EQ(port.LastError(), 0);
    const auto start = SteadyClock::now();
    EXPECT_EQ(port.ReceivePacket(-1), "");
    EXPECT_EQ(port.LastError(), 5);
    char buffer[4];
    // A failed read returns -1 here, whereas an unconnected port returns 0 from the same call.
    EXPECT_EQ(port.ReceiveBuffer(buffer, 4), -1);
    EXPECT_EQ(port.LastError(), 5);
    EXPECT_LT(SteadyClock::now() - start, kPrompt);
    unlink(path.c_str());
}

// Unplugged adapter: the pty master goes away under an open, configured port.
TEST_F(Transfer, HungUpDeviceAnswersPromptly) {
    // Written before the hang-up, yet the reads below expect nothing: input still queued when the
    // device goes is not handed out.
    ASSERT_TRUE(Pty.Write("lost"));
    Pty.CloseMaster();
    const auto start = SteadyClock::now();

    EXPECT_TRUE(Port.LineHungUp());
    // A vanished device is an I/O error, not a timeout, every time.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Port.ReceivePacket(0), "");
        EXPECT_EQ(Port.LastError(), 5);
    }
    // Even with a second to wait, the answer is 5 (EIO) and not the timeout code.
    EXPECT_EQ(Port.ReceivePacket(1000), "");
    EXPECT_EQ(Port.LastError(), 5);
    // Both counts give 0, as they would on an idle port; only LastError shows that the device is
    // gone.
    EXPECT_EQ(Port.BytesWaiting(), 0);
    EXPECT_EQ(Port.LastError(), 5);
    EXPECT_EQ(Port.BytesUnsent(), 0);
    EXPECT_EQ(Port.LastError(), 5);

    ReportLog reports(Port);
    Port.SendString("hi\r\n");
    EXPECT_EQ(Port.LastError(), 5);
    EXPECT_EQ(Port.LastErrorDesc(), "I/O error");
    EXPECT_EQ(reports.Items, (std::vector<Report>{{HR_WriteCount, "0"}}));

    Port.Configure(115200, 8, 'N', 0, false, false);
    EXPECT_EQ(Port.LastError(), 5);
    // Closing has to work on a dead device too: it clears the old error and resets Handle to -1.
    // The time check that follows spans everything since the hang-up, this close included.
    Port.ClosePort();
    EXPECT_EQ(Port.LastError(), 0);
    EXPECT_EQ(Port.Handle, -1);
    EXPECT_LT(SteadyClock::now() - start, kPrompt);
}

} // namespace
