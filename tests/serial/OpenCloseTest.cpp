/*
 * Opens, locks, purges and closes ports, mostly on a pty whose master end plays the device, and
 * confirms the outcome through fcntl and tcgetattr as well as the port's own state. Together the
 * tests pin down the course of Connect: a failed open leaves the handle at -1 and reports nothing,
 * the lock is tried before echo is touched, and the closing flush can fail with the object already
 * active. Most tests switch LinuxLock off; the two lock tests rely on its being on by default.
 * ReportLog records reports from the moment it is built, so where it stands in a test decides
 * which ones are seen.
 */
#include "SerialTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include <chrono>
#include <cstdlib>

namespace {

using namespace std::chrono_literals;

// Holds only the pty. Each test makes its own port as a local, which controls when it connects and
// is destroyed, and it goes before the pty does.
class OpenClose : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(Pty.Ok()); }
    PtyPair Pty;
};

TEST_F(OpenClose, ConnectOpensAndReportsOnce) {
    TBlockSerial port;
    ReportLog reports(port);
    port.LinuxLock = false;
    port.Connect(Pty.SlavePath());
    EXPECT_EQ(port.LastError(), 0) << port.LastErrorDesc();
    EXPECT_TRUE(port.InstanceActive());
    EXPECT_GE(port.Handle, 0);
    EXPECT_EQ(port.Device(), Pty.SlavePath());
    EXPECT_EQ(port.PortNumber(), -1);
    EXPECT_EQ(reports.Items, (std::vector<Report>{{HR_Connect, Pty.SlavePath()}}));

    // Reads and writes never sleep in the kernel: every wait is a bounded poll.
    const int flags = fcntl(port.Handle, F_GETFL);
    EXPECT_NE(flags & O_NONBLOCK, 0);
    EXPECT_NE(flags & O_DSYNC, 0);
}

TEST_F(OpenClose, ConnectLeavesLineSettingsButSwitchesEchoOff) {
    termios before{};
    ASSERT_EQ(tcgetattr(Pty.MasterFd(), &before), 0);
    // Without echo on at the start, the silence checked below would prove nothing.
    ASSERT_TRUE(before.c_lflag & ECHO);
    TBlockSerial port;
    port.LinuxLock = false;
    port.Connect(Pty.SlavePath());
    ASSERT_EQ(port.LastError(), 0);

    ASSERT_TRUE(Pty.Write("hello\n"));
    EXPECT_EQ(Pty.ReadUntilQuiet(200ms), "") << "the received line was echoed to the device";

    termios after{};
    ASSERT_EQ(tcgetattr(Pty.MasterFd(), &after), 0);
    EXPECT_EQ(after.c_lflag & (ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE), 0u);
    // Only the echo flags may change. Line mode and the input, output and control flags must be
    // what they were before Connect.
    EXPECT_EQ(after.c_lflag & ICANON, before.c_lflag & ICANON);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

// The pty has no modem lines: every modem request fails with ENOTTY.
TEST_F(OpenClose, PtyWithoutModemLines) {
    TBlockSerial port;
    port.LinuxLock = false;
    port.Connect(Pty.SlavePath());
    // The failed RTS/DTR requests are overwritten by the flush.
    EXPECT_EQ(port.LastError(), 0);
    EXPECT_TRUE(port.InstanceActive());
    // False alone could mean that the line is off; the error code that follows tells it from a
    // failed request.
    EXPECT_FALSE(port.GetCTS());
    EXPECT_EQ(port.LastError(), 25);
    EXPECT_EQ(port.LastErrorDesc(), "Not a typewriter");
    EXPECT_EQ(port.ModemWord(), 0u);
}

TEST_F(OpenClose, ControlLineTestFailureClosesAgain) {
    TBlockSerial port;
    ReportLog reports(port);
    port.LinuxLock = false;
    // A pty cannot show DSR, so the check is bound to fail after the device has been opened.
    port.TestDSR = true;
    port.Connect(Pty.SlavePath());
    EXPECT_EQ(port.LastError(), 9995);
    EXPECT_EQ(port.Handle, -1);
    EXPECT_EQ(port.PortNumber(), -1);
    EXPECT_FALSE(port.InstanceActive());
    // The connect report is made even though the line check then fails, and closing again on this
    // path adds no close report.
    EXPECT_EQ(reports.Items, (std::vector<Report>{{HR_Connect, Pty.SlavePath()}}));
}

TEST_F(OpenClose, ConnectOnActiveObjectChangesNothing) {
    TBlockSerial port;
    port.LinuxLock = false;
    port.Connect(Pty.SlavePath());
    const int handle = port.Handle;
    port.LineBuffer = "kept";
    // Built after the first Connect, so the log holds only what the refused second call might
    // report.
    ReportLog reports(port);
    port.Connect("/dev/null");
    EXPECT_EQ(port.LastError(), 9992);
    EXPECT_EQ(port.LastErrorDesc(), "Instance already in use");
    EXPECT_EQ(port.Handle, handle);
    EXPECT_EQ(port.Device(), Pty.SlavePath());
    EXPECT_EQ(port.LineBuffer, "kept");
    EXPECT_TRUE(reports.Items.empty());
    port.RaiseExcept = true;
    EXPECT_THROW(port.Connect("/dev/null"), ESerialError);
}

struct BadPath {
    const char* Name;
    const char* Path;
    int32_t Error;
    // -1 stands for a path that is not a ttyS name, -2 for a ttyS name whose number cannot be
    // read.
    int32_t PortNumber;
    // For ttyS names the device is rebuilt from the number, which is how -2 ends up in
    // "/dev/ttyS-2".
    const char* Device;
};

void PrintTo(const BadPath& row, std::ostream* os) {
    *os << row.Name;
}

class ConnectFails : public testing::TestWithParam<BadPath> {};

TEST_P(ConnectFails, StaysClosedWithErrno) {
    const BadPath& row = GetParam();
    TBlockSerial port;
    ReportLog reports(port);
    port.LinuxLock = false;
    port.Connect(row.Path);
    EXPECT_EQ(port.LastError(), row.Error) << port.LastErrorDesc();
    EXPECT_EQ(port.LastErrorDesc(), TBlockSerial::GetErrorDesc(row.Error));
    EXPECT_EQ(port.Handle, -1);
    EXPECT_FALSE(port.InstanceActive());
    EXPECT_EQ(port.PortNumber(), row.PortNumber);
    EXPECT_EQ(port.Device(), row.Device);
    EXPECT_TRUE(reports.Items.empty());
    // What the window sees next.
    port.Configure(115200, 8, 'N', 0, false, false);
    EXPECT_EQ(port.LastError(), 9);
}

// The codes are errno values: 2 is ENOENT, 20 ENOTDIR and 21 EISDIR. COM names count from one, so
// COM0 has no matching port and is tried as a file in the working directory.
INSTANTIATE_TEST_SUITE_P(
    Paths, ConnectFails,
    testing::Values(BadPath{"Missing", "/dev/ttyUSB-vimbra-missing", 2, -1,
                            "/dev/ttyUSB-vimbra-missing"},
                    BadPath{"Empty", "", 2, -1, ""}, BadPath{"Directory", "/tmp", 21, -1, "/tmp"},
                    BadPath{"NotDirectory", "/dev/null/x", 20, -1, "/dev/null/x"},
                    BadPath{"TtySWithoutNumber", "/dev/ttyS", 2, -2, "/dev/ttyS-2"},
                    BadPath{"TtySAC", "/dev/ttySAC0", 2, -2, "/dev/ttyS-2"},
                    BadPath{"Com0IsARelativePath", "COM0", 2, -1, "COM0"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ConnectNames, ComNamesOpenTtyS) {
    TBlockSerial port;
    port.LinuxLock = false;
    // Whether /dev/ttyS9 exists here or not, the name maps and nothing hangs.
    port.Connect("com10");
    EXPECT_EQ(port.Device(), "/dev/ttyS9");
    EXPECT_EQ(port.PortNumber(), 9);
}

// A session leader without a controlling tty would take the device as one
// and die of SIGHUP when it is unplugged.
TEST_F(OpenClose, ConnectNeverTakesControllingTty) {
    // Done in a child because setsid would detach the test runner from its own terminal. The child
    // answers by exit code alone: 0 for success, 1 if it gained a controlling tty, 2 if setsid
    // failed, 3 if the port did not open. It uses _exit so that the parent's exit handlers do not
    // run twice.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setsid() == -1)
            _exit(2);
        TBlockSerial port;
        port.LinuxLock = false;
        port.Connect(Pty.SlavePath());
        if (!port.InstanceActive())
            _exit(3);
        // Opening /dev/tty fails exactly when the process has no controlling terminal, so failure
        // is the wanted result.
        _exit(open("/dev/tty", O_RDWR) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the port became the controlling tty";
}

TEST(ConnectNonTty, DevNullOpensButDoesNotConfigure) {
    TBlockSerial port;
    port.LinuxLock = false;
    port.Connect("/dev/null");
    EXPECT_EQ(port.LastError(), 25) << "the flush of a non-tty fails";
    EXPECT_TRUE(port.InstanceActive());
    port.Configure(9600, 8, 'N', 0, false, false);
    EXPECT_EQ(port.LastError(), 25);
    port.ClosePort();
    EXPECT_EQ(port.LastError(), 0);
}

TEST(ConnectNonTty, RaisingConnectLeavesObjectActiveAndDestructorCloses) {
    // Held by pointer so the test can run the destructor itself and check the descriptor
    // afterwards.
    auto port = std::make_unique<TBlockSerial>();
    port->LinuxLock = false;
    port->RaiseExcept = true;
    // The flush of /dev/null fails after the object became active.
    EXPECT_THROW(port->Connect("/dev/null"), ESerialError);
    EXPECT_TRUE(port->InstanceActive());
    const int handle = port->Handle;
    EXPECT_THROW(port->ClosePort(), ESerialError);
    EXPECT_EQ(port->Handle, handle) << "a raising close keeps the device";
    port.reset(); // must not throw, and must not leak the descriptor
    // F_GETFD fails on a closed descriptor, which shows that the destructor released what the
    // raising ClosePort had left open.
    EXPECT_EQ(fcntl(handle, F_GETFD), -1);
}

TEST_F(OpenClose, ClosePortClosesAndReports) {
    TBlockSerial port;
    port.LinuxLock = false;
    port.Connect(Pty.SlavePath());
    // Saved because ClosePort resets Handle to -1, and the old number is needed to ask the kernel
    // whether it is closed.
    const int handle = port.Handle;
    ReportLog reports(port);
    port.ClosePort();
    EXPECT_EQ(port.Handle, -1);
    EXPECT_FALSE(port.InstanceActive());
    EXPECT_EQ(port.LastError(), 0);
    EXPECT_EQ(port.Device(), Pty.SlavePath());
    EXPECT_EQ(fcntl(handle, F_GETFD), -1);
    // Closing again is harmless but still reports, and with the same name, because the device name
    // outlives the close.
    port.ClosePort();
    EXPECT_EQ(reports.Items, (std::vector<Report>{{HR_SerialClose, Pty.SlavePath()},
                                                  {HR_SerialClose, Pty.SlavePath()}}));
    // The object can connect again.
    port.Connect(Pty.SlavePath());
    EXPECT_TRUE(port.InstanceActive());
}

TEST(ClosePortUnopened, ReportsEmptyDevice) {
    TBlockSerial port;
    ReportLog reports(port);
    // An old error is planted so that the 0 below shows ClosePort clearing it.
    port.SetError(9997);
    port.ClosePort();
    EXPECT_EQ(port.LastError(), 0);
    EXPECT_EQ(reports.Items, (std::vector<Report>{{HR_SerialClose, ""}}));
}

TEST_F(OpenClose, DestructorClosesTheDevice) {
    int handle = -1;
    {
        TBlockSerial port;
        port.LinuxLock = false;
        port.Connect(Pty.SlavePath());
        handle = port.Handle;
        ASSERT_GE(handle, 0);
    }
    EXPECT_EQ(fcntl(handle, F_GETFD), -1);
}

TEST_F(OpenClose, LockRefusesSecondOwnerUntilClosed) {
    TBlockSerial first;
    first.Connect(Pty.SlavePath());
    ASSERT_EQ(first.LastError(), 0);

    TBlockSerial second;
    second.Connect(Pty.SlavePath());
    EXPECT_EQ(second.LastError(), 9991);
    EXPECT_EQ(second.LastErrorDesc(), "Port owned by other process");
    EXPECT_EQ(second.Handle, -1);
    EXPECT_FALSE(second.InstanceActive());

    // Without the lock setting the port is shared as before.
    TBlockSerial unlocked;
    // The lock binds only ports that ask for it, so this one opens the device while the first
    // still owns it.
    unlocked.LinuxLock = false;
    unlocked.Connect(Pty.SlavePath());
    EXPECT_EQ(unlocked.LastError(), 0);

    // Closing the owner frees the lock even though the unlocked port still has the device open,
    // and the refused object can simply connect again.
    first.ClosePort();
    second.Connect(Pty.SlavePath());
    EXPECT_EQ(second.LastError(), 0);
    EXPECT_TRUE(second.InstanceActive());
}

TEST_F(OpenClose, LockedConnectLeavesOwnersEchoAlone) {
    TBlockSerial owner;
    owner.Connect(Pty.SlavePath());
    termios t{};
    ASSERT_EQ(tcgetattr(Pty.MasterFd(), &t), 0);
    // The owner's Connect switched echo off, so it is put back on to make any change by the
    // refused port visible. Switching echo off before trying the lock would fail this test.
    t.c_lflag |= ECHO;
    ASSERT_EQ(tcsetattr(Pty.MasterFd(), TCSANOW, &t), 0);
    TBlockSerial intruder;
    intruder.Connect(Pty.SlavePath());
    ASSERT_EQ(intruder.LastError(), 9991);
    ASSERT_EQ(tcgetattr(Pty.MasterFd(), &t), 0);
    EXPECT_TRUE(t.c_lflag & ECHO);
}

TEST_F(OpenClose, LineHungUpSeesMasterClosed) {
    TBlockSerial port;
    EXPECT_TRUE(port.LineHungUp()) << "no device is as good as hung up";
    ConnectRaw(port, Pty);
    EXPECT_FALSE(port.LineHungUp());
    port.SetError(9997);
    Pty.CloseMaster();
    EXPECT_TRUE(port.LineHungUp());
    EXPECT_EQ(port.LastError(), 9997) << "LineHungUp must leave LastError alone";
}

// The monitor's idle pause: it must end early for input and for a hang-up,
// never sleep through either.
TEST_F(OpenClose, LineHungUpWaitEndsOnInputOrHangUp) {
    TBlockSerial port;
    ConnectRaw(port, Pty);
    // Returns the time taken and hands the answer back through the reference, so both can be
    // checked for one call.
    const auto waited = [&](int32_t timeout, bool& hungUp) {
        const auto start = std::chrono::steady_clock::now();
        hungUp = port.LineHungUp(timeout);
        return std::chrono::steady_clock::now() - start;
    };
    bool hungUp = true;
    EXPECT_LT(waited(50, hungUp), std::chrono::seconds(2));
    EXPECT_FALSE(hungUp) << "an idle line times out";

    ASSERT_TRUE(Pty.Write("x"));
    // A limit of 5 seconds against a timeout of 60000 leaves room for a slow machine and still
    // shows that the input ended the wait.
    EXPECT_LT(waited(60000, hungUp), std::chrono::seconds(5));
    EXPECT_FALSE(hungUp);
    // Takes the "x" out of the queue. Left there, it would end the next wait at once, before the
    // hang-up.
    port.ReceivePacket(0);

    std::thread unplug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Pty.CloseMaster();
    });
    EXPECT_LT(waited(60000, hungUp), std::chrono::seconds(5));
    // The thread must be joined before its object is destroyed, or the program would be
    // terminated.
    unplug.join();
    EXPECT_TRUE(hungUp);
}

TEST_F(OpenClose, PurgeWithoutDeviceStillEmptiesLineBuffer) {
    TBlockSerial port;
    port.LineBuffer = "abc";
    // The call fails for lack of a device, yet the port's own buffer must be emptied all the same.
    port.PurgeBuffers();
    EXPECT_EQ(port.LastError(), 9);
    EXPECT_TRUE(port.LineBuffer.empty());
    port.DrainOutput();
    EXPECT_EQ(port.LastError(), 9);
}

TEST_F(OpenClose, PurgeDiscardsQueuedInput) {
    TBlockSerial port;
    ConnectRaw(port, Pty);
    ASSERT_TRUE(Pty.Write("12345"));
    // Waits until the bytes are really queued; otherwise the purge could run before they arrive
    // and the count of 0 would say nothing.
    ASSERT_TRUE(InputArrives(port));
    port.LineBuffer = "old";
    port.PurgeBuffers();
    EXPECT_EQ(port.LastError(), 0);
    EXPECT_TRUE(port.LineBuffer.empty());
    EXPECT_EQ(port.BytesWaiting(), 0);
    port.DrainOutput();
    EXPECT_EQ(port.LastError(), 0);
}

} // namespace
