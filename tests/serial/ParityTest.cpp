// Parity schemes on a pty: what goes out, what the device reads back with
// TCGETS2, and what a fresh object reads from it. CMSPAR is the bit an
// earlier program may leave behind.

#include "KernelTermios2.h"
#include "SerialTestSupport.h"

#include <termios.h>

#include <gtest/gtest.h>

namespace {

struct ParityRow {
    const char* Name;
    int Bits;
    char Parity;
    tcflag_t LeftOn; // of PARODD and CMSPAR, set on the device before
    // What the object sends: a pty keeps neither CSIZE nor PARENB.
    tcflag_t Size;
    bool ParityOn;
    // What the device reads back.
    bool Odd;
    bool Fixed;         // CMSPAR: mark (odd) or space (even)
    uint8_t ParityCode; // in LineSettings after Configure
    uint8_t ReadBack;   // what a fresh object's ReadSettings finds
};

void PrintTo(const ParityRow& row, std::ostream* os) {
    *os << row.Name;
}

constexpr tcflag_t kMark = CMSPAR | PARODD;
constexpr tcflag_t kSpace = CMSPAR;

class ParitySchemes : public testing::TestWithParam<ParityRow> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Pty.Ok());
        Port.LinuxLock = false;
        Port.Connect(Pty.SlavePath());
        ASSERT_EQ(Port.LastError(), 0);
    }
    PtyPair Pty;
    TBlockSerial Port;
};

TEST_P(ParitySchemes, ReachTheDeviceAndReadBack) {
    const ParityRow& row = GetParam();
    termios start{};
    ASSERT_EQ(tcgetattr(Pty.MasterFd(), &start), 0);
    start.c_cflag &= ~static_cast<tcflag_t>(kMark);
    start.c_cflag |= row.LeftOn;
    ASSERT_EQ(tcsetattr(Pty.MasterFd(), TCSANOW, &start), 0);

    Port.Configure(9600, row.Bits, row.Parity, 0, false, false);
    ASSERT_EQ(Port.LastError(), 0) << Port.LastErrorDesc();
    EXPECT_EQ(Port.TermiosState().c_cflag & CSIZE, row.Size);
    EXPECT_EQ((Port.TermiosState().c_cflag & PARENB) != 0, row.ParityOn);
    EXPECT_EQ(Port.LineSettings().Parity, row.ParityCode);

    TKernelLineAttributes device;
    ASSERT_EQ(KernelGetAttributes2(Pty.MasterFd(), device), 0);
    EXPECT_EQ((device.Cflag & PARODD) != 0, row.Odd);
    EXPECT_EQ((device.Cflag & CMSPAR) != 0, row.Fixed);

    TBlockSerial reader;
    reader.LinuxLock = false;
    reader.Connect(Pty.SlavePath());
    reader.ReadSettings();
    ASSERT_EQ(reader.LastError(), 0);
    EXPECT_EQ(reader.LineSettings().Parity, row.ReadBack);
}

INSTANTIATE_TEST_SUITE_P(
    Pty, ParitySchemes,
    testing::Values(
        ParityRow{"SevenEven", 7, 'E', 0, CS7, true, false, false, 2, 2},
        ParityRow{"SevenEvenAfterSpace", 7, 'E', kSpace, CS7, true, false, false, 2, 2},
        ParityRow{"SevenEvenAfterMark", 7, 'e', kMark, CS7, true, false, false, 2, 2},
        ParityRow{"SevenOdd", 7, 'O', 0, CS7, true, true, false, 1, 1},
        ParityRow{"SevenOddAfterSpace", 7, 'o', kSpace, CS7, true, true, false, 1, 1},
        ParityRow{"EightMark", 8, 'M', 0, CS8, true, true, true, 3, 3},
        ParityRow{"EightMarkAfterSpace", 8, 'm', kSpace, CS8, true, true, true, 3, 3},
        ParityRow{"EightSpace", 8, 'S', 0, CS8, true, false, true, 4, 4},
        ParityRow{"EightSpaceAfterMark", 8, 's', kMark, CS8, true, false, true, 4, 4},
        ParityRow{"EightSpaceAfterOdd", 8, 'S', PARODD, CS8, true, false, true, 4, 4},
        // Without parity PARODD means nothing and stays; CMSPAR goes.
        ParityRow{"EightNoneAfterMark", 8, 'N', kMark, CS8, false, true, false, 0, 1},
        ParityRow{"EightNoneAfterSpace", 8, 'N', kSpace, CS8, false, false, false, 0, 2},
        // An unknown letter keeps the device's scheme, fixed ones included.
        ParityRow{"UnknownLetterKeepsMark", 8, 'X', kMark, CS8, true, true, true, 3, 3},
        ParityRow{"UnknownLetterKeepsSpace", 8, 'X', kSpace, CS8, true, false, true, 4, 4}),
    [](const auto& info) { return std::string(info.param.Name); });

// Every scheme survives the trip through termios, whatever parity bits the
// attributes held before.
TEST(ParityTranslation, EverySchemeRoundTripsOverAnyLeftover) {
    TBlockSerial port;
    for (tcflag_t leftover : {tcflag_t{0}, tcflag_t{PARODD}, kSpace, kMark}) {
        for (uint8_t parity = 1; parity <= 4; ++parity) {
            DCB s{};
            s.ByteSize = 8;
            s.Parity = parity;
            s.Flags = DcbFlag::Parity;
            termios t{};
            t.c_cflag = leftover;
            port.SettingsToTermios(s, t);
            EXPECT_TRUE(t.c_cflag & PARENB);
            DCB back{};
            port.TermiosToSettings(t, back);
            EXPECT_EQ(back.Parity, parity) << "leftover " << leftover;
        }
    }
}

} // namespace
