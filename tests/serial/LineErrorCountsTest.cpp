// The driver's error counts and input parity checking, on what tests have:
// a pty keeps no counts, and checking turned on survives every later speed
// change (a speed search changes the speed many times) and leaves the exact
// speed alone.

#include "LineErrorCounts.h"
#include "BlockSerial.h"
#include "KernelTermios2.h"
#include "PtyPair.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(LineErrorCounts, NoneWhereTheDriverKeepsNone) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    const int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(ReadLineErrorCounts(fd)) << "a pty answers ENOTTY";
    close(fd);
    const int null = open("/dev/null", O_RDWR);
    EXPECT_FALSE(ReadLineErrorCounts(null));
    EXPECT_FALSE(SetInputParityCheck(null, true)) << "not a tty";
    close(null);
    EXPECT_FALSE(ReadLineErrorCounts(-1));
    EXPECT_FALSE(SetInputParityCheck(-1, true));
}

TEST(LineErrorCounts, ParityCheckStaysThroughSpeedChangesAndKeepsTheSpeed) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    TBlockSerial port;
    port.LinuxLock = false;
    port.Connect(pty.SlavePath());
    ASSERT_EQ(port.LastError(), 0);
    port.Configure(74880, 8, 'N', 0, false, false);
    ASSERT_EQ(port.LastError(), 0);
    const auto line = [&] {
        TKernelLineAttributes attributes;
        EXPECT_EQ(KernelGetAttributes2(pty.MasterFd(), attributes), 0);
        return attributes;
    };

    EXPECT_EQ(SetInputParityCheck(port.Handle, true), std::optional<bool>(false));
    EXPECT_NE(line().Iflag & INPCK, 0u);
    EXPECT_EQ(line().Ospeed, 74880u) << "a speed without a code survives";
    for (const int32_t speed : {115200, 250000, 9600}) {
        port.Configure(speed, 8, 'N', 0, false, false);
        EXPECT_NE(line().Iflag & INPCK, 0u) << speed;
        EXPECT_EQ(line().Ospeed, static_cast<uint32_t>(speed));
    }
    EXPECT_EQ(SetInputParityCheck(port.Handle, true), std::optional<bool>(true)) << "already on";
    EXPECT_EQ(SetInputParityCheck(port.Handle, false), std::optional<bool>(true));
    EXPECT_EQ(line().Iflag & INPCK, 0u);
    EXPECT_EQ(line().Ospeed, 9600u);
}

} // namespace
