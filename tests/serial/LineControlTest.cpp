// Break and modem lines on devices that have neither: a pty, a hung-up pty,
// non-ttys and no device. A pty cannot fake real lines, so these show how
// "cannot" is reported, never that a real line moved.

#include "ScratchDir.h"
#include "SerialTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <limits>

namespace {

enum class Target { Pty, HungUpPty, DevNull, RegularFile, NoDevice };

struct TargetRow {
    const char* Name;
    Target Kind;
    // The LastError expected after SendBreak(250), where 0 means the break began and was held.
    int32_t BreakResult;
    // The LastError expected after SetModemLines; the call must return true exactly when this is
    // 0.
    int32_t SetLinesResult;
};

// GoogleTest finds this by argument lookup and prints the row's name in failure messages instead
// of its raw bytes.
void PrintTo(const TargetRow& row, std::ostream* os) {
    *os << row.Name;
}

class LineControl : public testing::TestWithParam<TargetRow> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Pty.Ok());
        ASSERT_TRUE(Scratch.Ok());
        Port.LinuxLock = false;
        Port.SetClock(Clock);
        switch (GetParam().Kind) {
        case Target::Pty:
            Port.Connect(Pty.SlavePath());
            break;
        case Target::HungUpPty:
            Port.Connect(Pty.SlavePath());
            // The master goes only after Connect, so the port holds a descriptor that is then hung
            // up. Closing it first would make the open fail and test something else.
            Pty.CloseMaster();
            break;
        case Target::DevNull:
            Port.Connect("/dev/null");
            break;
        case Target::RegularFile: {
            const std::string path = Scratch.Path() + "device";
            // The temporary stream is destroyed at the end of this statement, so the file exists
            // with its bytes written before Connect opens it.
            std::ofstream(path) << "bytes";
            Port.Connect(path);
            break;
        }
        case Target::NoDevice:
            break;
        }
    }
    PtyPair Pty;
    ScratchDir Scratch;
    FakeClock Clock;
    // Declared last and so destroyed first, while the clock it was given and the pty it has open
    // still exist.
    TBlockSerial Port;
};

TEST_P(LineControl, BreakHoldsTheLineForItsDurationOrSaysWhyNot) {
    Port.SendBreak(250);
    EXPECT_EQ(Port.LastError(), GetParam().BreakResult) << Port.LastErrorDesc();
    // The only wait is the break itself, and only when it began.
    const std::vector<uint32_t> sleeps =
        GetParam().BreakResult == 0 ? std::vector<uint32_t>{250} : std::vector<uint32_t>{};
    EXPECT_EQ(Clock.Sleeps, sleeps);
}

// The same result is expected on every row, the unopened port included. Both the error and the
// lines start with values the call could not produce by accident: Timeout must survive, and the
// CTS and DSR bits must be cleared to 0 even though the read fails.
TEST_P(LineControl, NoModemLinesIsNotAllLinesOff) {
    Port.SetError(SerialCode::Timeout);
    const uint32_t modemWord = Port.ModemWord();
    uint32_t lines = ModemCTS | ModemDSR;
    EXPECT_FALSE(Port.ReadModemLines(lines));
    EXPECT_EQ(lines, 0u);
    EXPECT_EQ(Port.LastError(), SerialCode::Timeout) << "a status poll changed the result";
    EXPECT_EQ(Port.ModemWord(), modemWord);
}

TEST_P(LineControl, SettingOutputLinesSaysWhetherTheDeviceTookThem) {
    for (const uint32_t lines : {ModemDTR, ModemRTS, ModemDTR | ModemRTS}) {
        for (const bool value : {true, false}) {
            // Cleared before each of the six calls (three masks, on and off), so a code left by
            // the previous call cannot pass for this one's.
            Port.SetError(SerialCode::Ok);
            EXPECT_EQ(Port.SetModemLines(lines, value), GetParam().SetLinesResult == 0);
            EXPECT_EQ(Port.LastError(), GetParam().SetLinesResult) << lines << " " << value;
        }
    }
}

// A pty has no break control, and the kernel calls that success.
INSTANTIATE_TEST_SUITE_P(Devices, LineControl,
                         testing::Values(TargetRow{"Pty", Target::Pty, 0, ENOTTY},
                                         TargetRow{"HungUpPty", Target::HungUpPty, EIO, EIO},
                                         TargetRow{"DevNull", Target::DevNull, ENOTTY, ENOTTY},
                                         TargetRow{"RegularFile", Target::RegularFile, ENOTTY,
                                                   ENOTTY},
                                         TargetRow{"NoDevice", Target::NoDevice, EBADF, EBADF}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A pty accepts a break but answers ENOTTY for modem lines. That makes EINVAL here a sign that the
// port refused the argument itself, before any request reached the device.
class LineControlOnPty : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Pty.Ok());
        Port.LinuxLock = false;
        Port.SetClock(Clock);
        Port.Connect(Pty.SlavePath());
        ASSERT_EQ(Port.LastError(), 0);
    }
    PtyPair Pty;
    FakeClock Clock;
    TBlockSerial Port;
};

TEST_F(LineControlOnPty, BreakDurationsOutOfRangeAreRefusedBeforeTheDevice) {
    // The accepted range is 1 to kLongestBreak inclusive. These values lie just outside both ends
    // and at the limits of the type.
    for (const int32_t duration : {0, -1, kLongestBreak + 1, std::numeric_limits<int32_t>::min(),
                                   std::numeric_limits<int32_t>::max()}) {
        Port.SendBreak(duration);
        EXPECT_EQ(Port.LastError(), EINVAL) << duration;
    }
    EXPECT_TRUE(Clock.Sleeps.empty());
    for (const int32_t duration : {1, kLongestBreak}) {
        Port.SendBreak(duration);
        EXPECT_EQ(Port.LastError(), 0) << duration;
    }
    // Exactly two sleeps also shows that no time went into waiting for output, since a pty reports
    // nothing unsent.
    EXPECT_EQ(Clock.Sleeps, (std::vector<uint32_t>{1, static_cast<uint32_t>(kLongestBreak)}));
    EXPECT_EQ(Pty.ReadUntilQuiet(), "") << "a break must not become bytes";
}

TEST_F(LineControlOnPty, OnlyOutputLinesCanBeSet) {
    // A mask passes only if it is not empty and holds nothing but DTR and RTS. DTR with CTS is
    // refused as a whole; the valid half is not applied on its own.
    for (const uint32_t lines :
         {0u, ModemCTS, ModemDTR | ModemCTS, ModemDSR | ModemRing, ModemCarrier, 0xFFFFFFFFu}) {
        EXPECT_FALSE(Port.SetModemLines(lines, true)) << lines;
        // Not ENOTTY: the device was never asked.
        EXPECT_EQ(Port.LastError(), EINVAL) << lines;
    }
}

TEST_F(LineControlOnPty, FailuresRaiseWhenAsked) {
    Port.RaiseExcept = true;
    try {
        Port.SetModemLines(ModemDTR, true);
        // Reached only when the call returns normally. The try block is used instead of
        // EXPECT_THROW so that the code inside the exception can be checked too.
        ADD_FAILURE() << "no exception";
    } catch (const ESerialError& e) {
        EXPECT_EQ(e.Code, ENOTTY);
    }
    EXPECT_THROW(Port.SetModemLines(ModemCTS, true), ESerialError);
    EXPECT_THROW(Port.SendBreak(0), ESerialError);
    uint32_t lines = 0;
    // Reading the lines reports failure by its return value alone, so it must not raise even with
    // RaiseExcept set.
    EXPECT_NO_THROW(EXPECT_FALSE(Port.ReadModemLines(lines)));
}

// Output the line has not sent yet, as flow control can hold it: a pty
// always reports none.
class QueuedOutputPort : public TBlockSerial {
  public:
    int32_t LooksBeforeEmpty = 0; // -1: held for ever
    // Stands in for the driver's count of unsent bytes. Starting from 2 the answers are 5, 5, then
    // 0 from there on; -1 is never counted down, so the answer stays 5.
    int32_t BytesUnsent() override {
        if (LooksBeforeEmpty == 0)
            return 0;
        if (LooksBeforeEmpty > 0)
            --LooksBeforeEmpty;
        return 5;
    }
};

class BreakAfterOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        port.LinuxLock = false;
        port.SetClock(clock);
        port.Connect(pty.SlavePath());
    }
    PtyPair pty;
    FakeClock clock;
    QueuedOutputPort port;
};

TEST_F(BreakAfterOutput, WaitsForTheQueueToEmptyFirst) {
    // Set after SetUp has connected, so nothing done by Connect can use up the looks.
    port.LooksBeforeEmpty = 2;
    port.SendBreak(250);
    EXPECT_EQ(port.LastError(), 0);
    // Two looks find 5 bytes and cost a sleep of 10 each, the third finds none, and only then does
    // the break take its 250.
    EXPECT_EQ(clock.Sleeps, (std::vector<uint32_t>{10, 10, 250}));
}

TEST_F(BreakAfterOutput, HeldOutputEndsTheWaitWithoutABreak) {
    port.LooksBeforeEmpty = -1;
    port.SendBreak(250);
    EXPECT_EQ(port.LastError(), SerialCode::Timeout);
    uint32_t waited = 0;
    for (const uint32_t sleep : clock.Sleeps) {
        EXPECT_NE(sleep, 250u) << "a break was sent";
        waited += sleep;
    }
    // The sleeps must add up to the whole drain limit: giving up early would fail here as surely
    // as waiting too long.
    EXPECT_EQ(waited, static_cast<uint32_t>(kBreakDrainWait));
}

// A driver that reads its lines but refuses to set them: the refusal is no
// longer lost behind the read's success.
TEST(SetModemLine, RecordsARefusedSet) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    PortWithLines port;
    port.LinuxLock = false;
    port.Connect(pty.SlavePath());
    ASSERT_EQ(port.LastError(), 0);
    // DTR starts on and RTS off, so both calls below ask for a real change: RTS to on, then DTR to
    // off.
    port.Lines = ModemDTR;
    port.SetRTS(true);
    EXPECT_EQ(port.LastError(), ENOTTY);
    port.SetDTR(false);
    EXPECT_EQ(port.LastError(), ENOTTY);
}

} // namespace
