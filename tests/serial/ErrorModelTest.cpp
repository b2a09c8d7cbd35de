/*
 * Checks how TBlockSerial keeps and reports errors, calls its status hook, handles modem lines and
 * reads port numbers, all without connecting to a port. The tests call single methods on a fresh
 * object and read the outcome back through LastError, LastErrorDesc, ModemWord or PortNumber, or
 * from the ESerialError thrown when RaiseExcept is on. The error texts and the port names are
 * tables, each row of which runs as a test of its own.
 */
#include "SerialTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Pins what a caller gets without setting anything: errors are stored rather than thrown, and -1
// marks both the missing handle and the missing port number.
TEST(SerialObject, NewObjectHasDefaults) {
    TBlockSerial port;
    EXPECT_EQ(port.Handle, -1);
    EXPECT_EQ(port.PortNumber(), -1);
    EXPECT_FALSE(port.InstanceActive());
    EXPECT_EQ(port.LastError(), 0);
    EXPECT_EQ(port.LastErrorDesc(), "OK");
    EXPECT_FALSE(port.RaiseExcept);
    EXPECT_TRUE(port.LinuxLock);
    EXPECT_FALSE(port.TestDSR);
    EXPECT_FALSE(port.TestCTS);
    EXPECT_EQ(port.ReceiveBufferSize(), 4096);
    EXPECT_EQ(port.DeadlockTimeout, 30000);
    EXPECT_EQ(port.AtTimeout, 1000);
    EXPECT_TRUE(port.InterPacketTimeout);
    EXPECT_EQ(port.SendTimeout, -1);
    EXPECT_EQ(port.MaxSendBandwidth(), 0);
    EXPECT_EQ(port.MaxRecvBandwidth(), 0);
    EXPECT_EQ(port.LineSettings().DCBlength, 0u);
    EXPECT_EQ(port.Device(), "");
}

// An error code and the exact text it must give.
struct CodeText {
    const char* Name;
    int32_t Code;
    const char* Text;
};

void PrintTo(const CodeText& row, std::ostream* os) {
    *os << row.Name;
}

class ErrorText : public testing::TestWithParam<CodeText> {};

// The text is asked of the class, not of an object, so it depends on the code alone.
TEST_P(ErrorText, GetErrorDescGivesTheText) {
    EXPECT_EQ(TBlockSerial::GetErrorDesc(GetParam().Code), GetParam().Text);
}

// The class's own codes run from 9991 to 10003, and 9990 and 10004 check both edges; 124 and 125
// do the same for the end of the system codes. Some texts, such as "Bad file number" for 9 and
// "Not a typewriter" for 25, differ from what glibc's strerror gives, so strerror cannot replace
// them.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorText,
    testing::Values(
        CodeText{"Ok", 0, "OK"}, CodeText{"Owned", 9991, "Port owned by other process"},
        CodeText{"InUse", 9992, "Instance already in use"},
        CodeText{"WrongParameter", 9993, "Wrong parameter at call"},
        CodeText{"NotConnected", 9994, "Instance not yet connected"},
        CodeText{"NoAnswer", 9995, "No device answer detected"},
        CodeText{"MaxBuffer", 9996, "Maximal buffer length exceeded"},
        CodeText{"Timeout", 9997, "Timeout during operation"},
        CodeText{"ReadFailed", 9998, "Reading of data failed"},
        CodeText{"Framing", 9999, "Receive framing error"},
        CodeText{"Overrun", 10000, "Receive Overrun Error"},
        CodeText{"QueueOverflow", 10001, "Receive Queue overflow"},
        CodeText{"Parity", 10002, "Receive Parity Error"},
        CodeText{"TransmitFull", 10003, "Tranceive Queue is full"},
        CodeText{"NoEntry", 2, "No such file or directory"}, CodeText{"Io", 5, "I/O error"},
        CodeText{"NoDevAddr", 6, "No such device or address"},
        CodeText{"BadFd", 9, "Bad file number"}, CodeText{"Access", 13, "Permission denied"},
        CodeText{"Busy", 16, "Device or resource busy"}, CodeText{"NoDevice", 19, "No such device"},
        CodeText{"Invalid", 22, "Invalid argument"}, CodeText{"NotTty", 25, "Not a typewriter"},
        CodeText{"IsDirectory", 21, "Is a directory"},
        CodeText{"LastSystem", 124, "Wrong medium type"},
        CodeText{"MinusOne", -1, "Unknown Error (-1)"},
        CodeText{"AboveSystem", 125, "Unknown Error (125)"},
        CodeText{"BelowOwn", 9990, "Unknown Error (9990)"},
        CodeText{"AboveOwn", 10004, "Unknown Error (10004)"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SerialErrors, CheckResultReadsErrnoOnlyForMinusOne) {
    TBlockSerial port;
    // A stale error is left in errno on purpose: if CheckResult looked at it for -2 or 5, the
    // result would be EIO and not 0.
    errno = EIO;
    EXPECT_EQ(port.CheckResult(-2), 0);
    EXPECT_EQ(port.CheckResult(5), 0);
    EXPECT_EQ(port.LastErrorDesc(), "OK");
    // Set again, because calls made since then may have changed errno.
    errno = EIO;
    EXPECT_EQ(port.CheckResult(-1), EIO);
    EXPECT_EQ(port.LastError(), EIO);
    EXPECT_EQ(port.LastErrorDesc(), "I/O error");
}

// With RaiseExcept off, RaiseError only stores the code. With it on, the same call throws, while
// SetError still just stores.
TEST(SerialErrors, RaiseErrorThrowsOnlyInExceptionMode) {
    TBlockSerial port;
    port.RaiseError(9995);
    EXPECT_EQ(port.LastError(), 9995);

    port.RaiseExcept = true;
    EXPECT_NO_THROW(port.SetError(9995));
    try {
        port.RaiseError(9995);
        // FAIL() records the failure and leaves the test; it does not throw, so the handler below
        // never sees it.
        FAIL() << "no exception";
    } catch (const ESerialError& e) {
        EXPECT_EQ(e.Code, 9995);
        EXPECT_EQ(e.Description, "No device answer detected");
        EXPECT_STREQ(e.what(), "Communication error 9995: No device answer detected");
    }
    // With the stored code back at 0, CheckException has nothing to throw even in exception mode.
    port.SetError(0);
    EXPECT_NO_THROW(port.CheckException());
}

// CheckException builds its message from the code stored earlier, so SetError followed by
// CheckException reports like RaiseError.
TEST(SerialErrors, CheckExceptionMessageForSystemError) {
    TBlockSerial port;
    port.RaiseExcept = true;
    port.SetError(2);
    try {
        port.CheckException();
        FAIL() << "no exception";
    } catch (const ESerialError& e) {
        EXPECT_STREQ(e.what(), "Communication error 2: No such file or directory");
    }
}

TEST(SerialErrors, PrecheckOnUnopenedObject) {
    TBlockSerial port;
    // True means that sending must not go on. In exception mode the same check throws instead of
    // returning.
    EXPECT_TRUE(port.SendPrecheckFails());
    EXPECT_EQ(port.LastError(), 9994);
    EXPECT_EQ(port.LastErrorDesc(), "Instance not yet connected");
    port.RaiseExcept = true;
    EXPECT_THROW(port.SendPrecheckFails(), ESerialError);
}

TEST(SerialStatus, NoHookMeansNoCall) {
    TBlockSerial port;
    // Relies on the reasons being consecutive values from HR_SerialClose to HR_Wait; one added
    // outside that range would not be tried.
    for (int reason = HR_SerialClose; reason <= HR_Wait; ++reason)
        EXPECT_NO_THROW(port.DoStatus(static_cast<THookSerialReason>(reason), "x"));
}

TEST(SerialStatus, HookGetsSenderReasonValue) {
    // Declared before the port and so destroyed after it: the hook holds references to both
    // locals.
    TBlockSerial* sender = nullptr;
    std::vector<Report> reports;
    TBlockSerial port;
    port.OnStatus = [&](TBlockSerial* s, THookSerialReason r, const std::string& v) {
        sender = s;
        reports.emplace_back(r, v);
    };
    port.DoStatus(HR_Wait, "12");
    EXPECT_EQ(sender, &port);
    EXPECT_EQ(reports, (std::vector<Report>{{HR_Wait, "12"}}));
}

// The other bits must survive a change. DTR and DSR plus RTS gives all three; DTR and RTS with DTR
// cleared leaves RTS.
TEST(SerialModemLines, SetRtsChangesOnlyItsBit) {
    PortWithLines port;
    port.Lines = ModemDTR | ModemDSR;
    port.SetRTS(true);
    EXPECT_EQ(port.ModemWord(), ModemDTR | ModemDSR | ModemRTS);
    port.Lines = ModemDTR | ModemRTS;
    port.SetDTR(false);
    EXPECT_EQ(port.ModemWord(), ModemRTS);
}

TEST(SerialModemLines, InputLinesFollowTheirBits) {
    PortWithLines port;
    port.Lines = ModemDSR | ModemRing;
    EXPECT_TRUE(port.GetDSR());
    EXPECT_FALSE(port.GetCTS());
    EXPECT_FALSE(port.GetCarrier());
    EXPECT_TRUE(port.GetRing());
    port.Lines = ModemCTS | ModemCarrier;
    EXPECT_TRUE(port.GetCTS());
    EXPECT_TRUE(port.GetCarrier());
    // Only CTS and carrier are on now, so the check fails while it asks for DSR and passes once it
    // asks for CTS alone.
    port.TestDSR = true;
    EXPECT_FALSE(port.TestControlLines());
    port.TestDSR = false;
    port.TestCTS = true;
    EXPECT_TRUE(port.TestControlLines());
}

// With no open handle the system call fails with EBADF, which is 9, and the lines read as off.
// SetRTS still records its bit in the modem word, though the error remains.
TEST(SerialModemLines, WithoutDeviceEveryLineIsOffWithBadFileNumber) {
    TBlockSerial port;
    EXPECT_FALSE(port.GetDSR());
    EXPECT_EQ(port.LastError(), 9);
    EXPECT_EQ(port.LastErrorDesc(), "Bad file number");
    EXPECT_EQ(port.ModemWord(), 0u);
    port.SetRTS(true);
    EXPECT_EQ(port.ModemWord(), ModemRTS);
    EXPECT_EQ(port.LastError(), 9);
}

// A device name and the port number expected from it.
struct PortName {
    const char* Name;
    const char* Input;
    int32_t Number;
};

void PrintTo(const PortName& row, std::ostream* os) {
    *os << row.Name;
}

class PortNumberParsing : public testing::TestWithParam<PortName> {};

TEST_P(PortNumberParsing, GivesNumber) {
    // A new port starts at -1, so rows expecting -1 cannot tell a number set to -1 from one left
    // alone.
    TBlockSerial port;
    port.ParsePortNumber(GetParam().Input);
    EXPECT_EQ(port.PortNumber(), GetParam().Number);
}

// COM names count from one and lose one: COM1 gives 0, COM$10 is hex 16 and gives 15, COM0x1f
// gives 30. The lowest 32-bit value less one wraps to the highest. ttyS numbers stay as they are:
// octal &17 gives 15, binary %101 gives 5. Blanks before a number are skipped, but one after it
// spoils it. An unreadable number gives -1 after COM and -2 after ttyS; other names give -1.
INSTANTIATE_TEST_SUITE_P(
    Names, PortNumberParsing,
    testing::Values(
        PortName{"Com1", "COM1", 0}, PortName{"LowerCom3", "com3", 2}, PortName{"Com0", "COM0", -1},
        PortName{"ComX", "COMX", -1}, PortName{"ComEmpty", "COM", -1},
        PortName{"Com10", "com10", 9}, PortName{"ComHexDollar", "COM$10", 15},
        PortName{"ComHex0x", "COM0x1f", 30}, PortName{"ComBlanks", "COM \t7", 6},
        PortName{"ComTrailing", "COM7 ", -1}, PortName{"ComMinus", "COM-3", -4},
        PortName{"ComMinValueWraps", "COM-2147483648", 2147483647},
        PortName{"ComTooBig", "COM2147483648", -1}, PortName{"TtyS0", "/dev/ttyS0", 0},
        PortName{"TtyLower12", "/dev/ttys12", 12}, PortName{"TtySOctal", "/dev/ttyS&17", 15},
        PortName{"TtySBinary", "/dev/ttyS%101", 5}, PortName{"TtySBare", "/dev/ttyS", -2},
        PortName{"TtyS1a", "/dev/ttyS1a", -2}, PortName{"TtySAC0", "/dev/ttySAC0", -2},
        PortName{"TtySSign", "/dev/ttyS+", -2}, PortName{"Usb", "/dev/ttyUSB0", -1},
        PortName{"Acm", "/dev/ttyACM0", -1}, PortName{"Empty", "", -1}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
