/*
 * Checks how Configure turns its arguments into a DCB record and termios flags, and how
 * ReadSettings turns device attributes back into the record. The shared fixture connects a port to
 * a pty's slave end and reads the result through the master, while character size and parity
 * enable, which a pty overrides, are checked in the state the port sent. Two parameterized suites
 * reuse that fixture for frame formats and speeds; exact speeds are read with
 * KernelGetAttributes2, because the termios speed code alone cannot tell them apart. The
 * translation tests call both conversions directly without a device, and the last test fixes what
 * the record holds after Configure fails.
 */
#include "KernelTermios2.h"
#include "SerialTestSupport.h"

#include <termios.h>

#include <gtest/gtest.h>

namespace {

// The speed code is the low four bits plus 0x1000. B9600 is 0x000D and B115200 is 0x1002, so
// masking with 0x0F alone would lose part of the faster codes.
constexpr tcflag_t kSpeedBits = 0x100F;
// The 0x1000 bit with the low four bits zero means the speed stands as a plain number in the speed
// fields.
constexpr tcflag_t kExactSpeedCode = 0x1000;

class LineSettings : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Pty.Ok());
        Port.LinuxLock = false;
        Port.Connect(Pty.SlavePath());
        ASSERT_EQ(Port.LastError(), 0);
    }
    // The master reads the slave's attributes: an independent look at what
    // the device got.
    termios Device() {
        termios t{};
        EXPECT_EQ(tcgetattr(Pty.MasterFd(), &t), 0);
        return t;
    }
    PtyPair Pty;
    TBlockSerial Port;
};

TEST_F(LineSettings, MonitorSettingsGiveRaw8N1) {
    termios before = Device();
    // The pty must start in line mode, or finding ICANON off afterwards would prove nothing about
    // Configure.
    ASSERT_TRUE(before.c_lflag & ICANON);
    Port.Configure(115200, 8, 'N', 0, false, false);
    EXPECT_EQ(Port.LastError(), 0) << Port.LastErrorDesc();
    const termios t = Device();
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL | HUPCL), static_cast<tcflag_t>(CREAD | CLOCAL | HUPCL));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & kSpeedBits, static_cast<tcflag_t>(B115200));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXANY | IXOFF | ISTRIP | INLCR | IGNCR), 0u);
    // With no timer and a minimum of one byte, a read is satisfied as soon as anything has
    // arrived.
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);

    const DCB& s = Port.LineSettings();
    EXPECT_EQ(s.DCBlength, 28u);
    EXPECT_EQ(s.BaudRate, 115200u);
    // The base value for the flag checks below. Parity adds 0x2 (0x1013), software flow adds 0x300
    // (0x1311), and hardware flow adds 0x4 and trades 0x1000 for 0x2000 (0x2015).
    EXPECT_EQ(s.Flags, 0x1011u);
    EXPECT_EQ(s.XonLim, 1024);
    EXPECT_EQ(s.XoffLim, 1024);
    EXPECT_EQ(s.ByteSize, 8);
    EXPECT_EQ(s.Parity, 0);
    EXPECT_EQ(s.StopBits, 0);
    EXPECT_EQ(s.XonChar, 0x11);
    EXPECT_EQ(s.XoffChar, 0x13);
    EXPECT_EQ(s.ErrorChar + s.EofChar + s.EvtChar + s.wReserved + s.wReserved1, 0);
}

// Configure has to start from the device's current attributes and change only what the record
// describes. Building a termios from zero would lose these input flags and control characters.
TEST_F(LineSettings, AttributesOutsideTheRecordAreKept) {
    termios t = Device();
    t.c_iflag |= IGNPAR | INPCK;
    t.c_cc[VINTR] = 0x07;
    t.c_cc[VEOF] = 0x1A;
    ASSERT_EQ(tcsetattr(Pty.MasterFd(), TCSANOW, &t), 0);
    Port.Configure(9600, 8, 'N', 0, false, false);
    ASSERT_EQ(Port.LastError(), 0);
    const termios after = Device();
    EXPECT_EQ(after.c_iflag & (IGNPAR | INPCK), static_cast<tcflag_t>(IGNPAR | INPCK));
    EXPECT_EQ(after.c_cc[VINTR], 0x07);
    EXPECT_EQ(after.c_cc[VEOF], 0x1A);
    EXPECT_EQ(after.c_line, t.c_line);
}

TEST_F(LineSettings, SevenEvenTwoStop) {
    Port.Configure(9600, 7, 'e', 2, false, false);
    ASSERT_EQ(Port.LastError(), 0);
    // A pty forces CS8 and no parity on every set; check what was sent.
    const termios& sent = Port.TermiosState();
    EXPECT_EQ(sent.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
    EXPECT_TRUE(sent.c_cflag & PARENB);
    const termios t = Device();
    // Parity sense and stop bits can be read from the device, because the pty overrides only the
    // size and the parity enable.
    EXPECT_FALSE(t.c_cflag & PARODD);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_EQ(t.c_cflag & kSpeedBits, static_cast<tcflag_t>(B9600));
    // The record's parity codes are 0 for none, 1 for odd and 2 for even.
    EXPECT_EQ(Port.LineSettings().Parity, 2);
    EXPECT_EQ(Port.LineSettings().Flags, 0x1013u);
}

struct FrameRow {
    const char* Name;
    int Bits;
    char Parity;
    int Stop;
    // This matters because 'N' and unknown letters leave PARODD as it was. With 'X' the parity is
    // switched on and its sense comes from the old bit: odd if it was set, even if not.
    bool OddBefore; // PARODD on the device before Configure
    tcflag_t Size;
    bool ParityOn;
    bool Odd;
    bool TwoStop;
    uint8_t ParityCode;
};

void PrintTo(const FrameRow& row, std::ostream* os) {
    *os << row.Name;
}

// Adds a row parameter to the connected fixture, so each row gets a fresh pty and port.
class LineFrames : public LineSettings, public testing::WithParamInterface<FrameRow> {};

TEST_P(LineFrames, GiveTheseBits) {
    const FrameRow& row = GetParam();
    termios t = Device();
    // The bit is forced both ways instead of relying on the pty's default, since some rows expect
    // it to pass through unchanged.
    if (row.OddBefore)
        t.c_cflag |= PARODD;
    else
        t.c_cflag &= ~static_cast<tcflag_t>(PARODD);
    ASSERT_EQ(tcsetattr(Pty.MasterFd(), TCSANOW, &t), 0);
    Port.Configure(9600, row.Bits, row.Parity, row.Stop, false, false);
    ASSERT_EQ(Port.LastError(), 0);
    // A pty forces CS8 and no parity on every set; check what was sent.
    const termios& sent = Port.TermiosState();
    EXPECT_EQ(sent.c_cflag & CSIZE, row.Size);
    EXPECT_EQ((sent.c_cflag & PARENB) != 0, row.ParityOn);
    t = Device();
    EXPECT_EQ((t.c_cflag & PARODD) != 0, row.Odd);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, row.TwoStop);
    EXPECT_EQ(Port.LineSettings().Parity, row.ParityCode);
}

// Sizes outside 5 to 8 end as CS5, whose value is zero within CSIZE. Stop code 1, one and a half
// bits, has no termios flag of its own and becomes two stop bits.
INSTANTIATE_TEST_SUITE_P(
    Frames, LineFrames,
    testing::Values(FrameRow{"EightNone", 8, 'N', 0, false, CS8, false, false, false, 0},
                    FrameRow{"LowerNone", 8, 'n', 0, true, CS8, false, true, false, 0},
                    FrameRow{"SevenOdd", 7, 'O', 0, false, CS7, true, true, false, 1},
                    FrameRow{"LowerOdd", 7, 'o', 0, false, CS7, true, true, false, 1},
                    FrameRow{"EvenClearsOdd", 7, 'E', 0, true, CS7, true, false, false, 2},
                    FrameRow{"UnknownLetterOdd", 8, 'X', 0, true, CS8, true, true, false, 1},
                    FrameRow{"UnknownLetterEven", 8, 'X', 0, false, CS8, true, false, false, 2},
                    FrameRow{"SixBits", 6, 'N', 0, false, CS6, false, false, false, 0},
                    FrameRow{"FiveBits", 5, 'N', 0, false, CS5, false, false, false, 0},
                    FrameRow{"NineBitsIsFive", 9, 'N', 0, false, CS5, false, false, false, 0},
                    FrameRow{"FourBitsIsFive", 4, 'N', 0, false, CS5, false, false, false, 0},
                    FrameRow{"OneAndHalfStopIsTwo", 8, 'N', 1, false, CS8, false, false, true, 0},
                    FrameRow{"TwoStop", 8, 'N', 2, false, CS8, false, false, true, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LineSettings, SoftwareFlow) {
    Port.Configure(9600, 8, 'N', 0, true, false);
    ASSERT_EQ(Port.LastError(), 0);
    termios t = Device();
    EXPECT_EQ(t.c_iflag & (IXON | IXANY | IXOFF), static_cast<tcflag_t>(IXON | IXANY | IXOFF));
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_EQ(Port.LineSettings().Flags, 0x1311u);
    // A second Configure without flow control shows that the bits are also cleared, not merely
    // added when asked for.
    Port.Configure(9600, 8, 'N', 0, false, false);
    t = Device();
    EXPECT_EQ(t.c_iflag & (IXON | IXANY | IXOFF), 0u);
}

TEST_F(LineSettings, HardwareFlow) {
    Port.Configure(9600, 8, 'N', 0, false, true);
    ASSERT_EQ(Port.LastError(), 0);
    termios t = Device();
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    EXPECT_EQ(t.c_iflag & (IXON | IXANY | IXOFF), 0u);
    EXPECT_EQ(Port.LineSettings().Flags, 0x2015u);
    Port.Configure(9600, 8, 'N', 0, false, false);
    EXPECT_FALSE(Device().c_cflag & CRTSCTS);
}

TEST_F(LineSettings, ReadSettingsTranslatesDevice) {
    termios t = Device();
    cfsetospeed(&t, B115200);
    cfsetispeed(&t, B115200);
    t.c_cflag |= CRTSCTS;
    t.c_cflag &= ~static_cast<tcflag_t>(PARODD | CSTOPB);
    t.c_iflag |= IXOFF;
    ASSERT_EQ(tcsetattr(Pty.MasterFd(), TCSANOW, &t), 0);
    Port.ReadSettings();
    ASSERT_EQ(Port.LastError(), 0);
    const DCB& s = Port.LineSettings();
    EXPECT_EQ(s.BaudRate, 115200u);
    // The mask picks out parity (0x2), CTS flow (0x4), software flow (0x300) and RTS flow
    // (0x2000). All but the parity bit must be set, giving 0x2304.
    EXPECT_EQ(s.Flags & 0x2306u, 0x2304u);
    EXPECT_EQ(s.ByteSize, 8);
    EXPECT_EQ(s.StopBits, 0);
    // Reading takes the parity code from PARODD alone, so a line without parity reads as even.
    // Only flag 0x2 tells whether parity is in use.
    EXPECT_EQ(s.Parity, 2);
}

TEST_F(LineSettings, ReceiveBufferSizeSetsXonLimits) {
    // The limits are a quarter of the buffer size, here 1000 / 4 = 250, and the test sets the size
    // before Configure fills the record.
    Port.SetReceiveBufferSize(1000);
    Port.Configure(9600, 8, 'N', 0, false, false);
    EXPECT_EQ(Port.LineSettings().XonLim, 250);
    EXPECT_EQ(Port.LineSettings().XoffLim, 250);
}

struct SpeedRow {
    const char* Name;
    int Speed;
    tcflag_t Code; // kExactSpeedCode when the speed has no code of its own
};

void PrintTo(const SpeedRow& row, std::ostream* os) {
    *os << row.Name;
}

class LineSpeeds : public LineSettings, public testing::WithParamInterface<SpeedRow> {};

TEST_P(LineSpeeds, DeviceRunsAtExactlyThisSpeed) {
    const SpeedRow& row = GetParam();
    Port.Configure(row.Speed, 8, 'N', 0, false, false);
    ASSERT_EQ(Port.LastError(), 0) << Port.LastErrorDesc();
    EXPECT_EQ(Device().c_cflag & kSpeedBits, row.Code);

    // The speed code for 28800 is just kExactSpeedCode, the same as for 14400 or 250000. Only the
    // kernel's numeric fields show which speed was really set.
    TKernelLineAttributes exact;
    ASSERT_EQ(KernelGetAttributes2(Pty.MasterFd(), exact), 0);
    EXPECT_EQ(exact.Ospeed, static_cast<uint32_t>(row.Speed));
    EXPECT_EQ(exact.Ispeed, static_cast<uint32_t>(row.Speed));

    // Read back through a fresh object, so nothing cached can answer.
    TBlockSerial reader;
    reader.LinuxLock = false;
    reader.Connect(Pty.SlavePath());
    reader.ReadSettings();
    ASSERT_EQ(reader.LastError(), 0);
    EXPECT_EQ(reader.LineSettings().BaudRate, static_cast<uint32_t>(row.Speed));
}

INSTANTIATE_TEST_SUITE_P(
    MonitorList, LineSpeeds,
    testing::Values(SpeedRow{"S115200", 115200, B115200}, SpeedRow{"S57600", 57600, B57600},
                    SpeedRow{"S38400", 38400, B38400}, SpeedRow{"S28800", 28800, kExactSpeedCode},
                    SpeedRow{"S19200", 19200, B19200}, SpeedRow{"S14400", 14400, kExactSpeedCode},
                    SpeedRow{"S9600", 9600, B9600}, SpeedRow{"S4800", 4800, B4800},
                    SpeedRow{"S2400", 2400, B2400}, SpeedRow{"S1200", 1200, B1200},
                    SpeedRow{"S600", 600, B600}, SpeedRow{"S300", 300, B300},
                    SpeedRow{"S250000", 250000, kExactSpeedCode},
                    SpeedRow{"S4000000", 4000000, B4000000}),
    [](const auto& info) { return std::string(info.param.Name); });

// Zero must map to B0. Treated as a speed without a code, it would give kExactSpeedCode instead.
TEST_F(LineSettings, SpeedZeroStaysHangUpCode) {
    Port.Configure(0, 8, 'N', 0, false, false);
    ASSERT_EQ(Port.LastError(), 0);
    EXPECT_EQ(Device().c_cflag & kSpeedBits, static_cast<tcflag_t>(B0));
}

// The old code has to be cleared before the new one goes in. Merging B9600 (0x000D) into a
// leftover 0x1000 would give 0x100D, which is B3000000.
TEST_F(LineSettings, TableSpeedAfterExactSpeedUsesCodeAgain) {
    Port.Configure(28800, 8, 'N', 0, false, false);
    Port.Configure(9600, 8, 'N', 0, false, false);
    ASSERT_EQ(Port.LastError(), 0);
    EXPECT_EQ(Device().c_cflag & kSpeedBits, static_cast<tcflag_t>(B9600));
    Port.ReadSettings();
    EXPECT_EQ(Port.LineSettings().BaudRate, 9600u);
}

TEST(LineSettingsTranslation, ExactSpeedGoesToSpeedFields) {
    TBlockSerial port;
    DCB s{};
    s.BaudRate = 14400;
    s.ByteSize = 8;
    termios t{};
    port.SettingsToTermios(s, t);
    EXPECT_EQ(t.c_cflag & kSpeedBits, kExactSpeedCode);
    EXPECT_EQ(t.c_ospeed, 14400u);
    EXPECT_EQ(t.c_ispeed, 14400u);
    DCB back{};
    port.TermiosToSettings(t, back);
    EXPECT_EQ(back.BaudRate, 14400u);
    // 0x100B is B2000000, while the speed fields still hold 14400. The result of 2000000 shows
    // that a table code wins and the fields count only with kExactSpeedCode.
    t.c_cflag = (t.c_cflag & ~kSpeedBits) | 0x100Bu;
    port.TermiosToSettings(t, back);
    EXPECT_EQ(back.BaudRate, 2000000u);
}

TEST(LineSettingsTranslation, FrameBitsToRecord) {
    TBlockSerial port;
    termios t{};
    DCB s{};
    s.Flags = 0x1011;
    t.c_cflag = CS7 | PARENB | PARODD | CSTOPB | B57600;
    port.TermiosToSettings(t, s);
    EXPECT_EQ(s.BaudRate, 57600u);
    EXPECT_EQ(s.ByteSize, 7);
    EXPECT_EQ(s.Parity, 1);
    // CSTOPB reads back as code 2, so a line configured with one and a half stop bits is reported
    // as two.
    EXPECT_EQ(s.StopBits, 2);
    EXPECT_EQ(s.Flags, 0x1013u) << "RTS-on bit is left alone";
    // The same record is reused, so this also shows old values being replaced: flag 0x2 goes from
    // 0x1013, and parity becomes 2 although PARENB is off.
    t.c_cflag = CS5 | B0;
    port.TermiosToSettings(t, s);
    EXPECT_EQ(s.BaudRate, 0u);
    EXPECT_EQ(s.ByteSize, 5);
    EXPECT_EQ(s.Parity, 2);
    EXPECT_EQ(s.StopBits, 0);
    EXPECT_EQ(s.Flags, 0x1011u);
    t.c_cflag = CS6;
    port.TermiosToSettings(t, s);
    EXPECT_EQ(s.ByteSize, 6);
}

TEST(LineSettingsWithoutDevice, ConfigureGivesBadFileNumber) {
    TBlockSerial port;
    port.Configure(115200, 8, 'N', 0, false, false);
    EXPECT_EQ(port.LastError(), 9);
    EXPECT_EQ(port.LastErrorDesc(), "Bad file number");
    // Without exceptions the failed read does not stop Configure from filling in the record, so
    // the requested speed is there even though no device took it.
    EXPECT_EQ(port.LineSettings().BaudRate, 115200u);

    port.RaiseExcept = true;
    EXPECT_THROW(port.Configure(9600, 8, 'N', 0, false, false), ESerialError);
    EXPECT_EQ(port.LineSettings().BaudRate, 0u) << "a raising read ends before the fields";
}

} // namespace
