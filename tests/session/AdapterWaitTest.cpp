// Waiting for an unplugged adapter: a table of what is present each time
// the devices change, and what the wait connects to.

#include "AdapterWait.h"

#include <gtest/gtest.h>

namespace {

// Feeds one TAdapterWait a scripted series of device listings and checks, after each, which path
// it offers for connecting, if any. The same object serves all the changes of a row, because
// earlier listings decide later answers: A0 in the list gives nothing while it has never been
// missing, and "/dev/ttyUSB0" once a listing without it has been seen. The constants below give an
// adapter's device path, then its serial-number link, then its USB port link.
const std::string PortTwo = "pci-0000:00:14.0-usb-0:2:1.0-port0";
const std::string PortThree = "pci-0000:00:14.0-usb-0:3:1.0-port0";
const std::string IdA = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
const std::string IdB = "usb-FTDI_FT232R_USB_UART_B7788-if00-port0";

const TAdapterIdentity A0{"/dev/ttyUSB0", IdA, PortTwo};
const TAdapterIdentity A1{"/dev/ttyUSB1", IdA, PortTwo};
// The path matches A0 but both links are empty, so it proves nothing yet; the wait must hold out
// for a listing with the links.
const TAdapterIdentity A0NoLinksYet{"/dev/ttyUSB0", "", ""};
const TAdapterIdentity B0{"/dev/ttyUSB0", IdB, PortThree};
// Shares path and port with A0 and differs only in the serial link, which must outweigh both.
const TAdapterIdentity B0InPortTwo{"/dev/ttyUSB0", IdB, PortTwo};
// No serial number: known by its USB port.
const TAdapterIdentity C1{"/dev/ttyUSB1", "", PortTwo};
const TAdapterIdentity C0OtherPort{"/dev/ttyUSB0", "", PortThree};
const TAdapterIdentity C2{"/dev/ttyUSB2", "", PortTwo};
// Known by its path alone, as the simulated device.
const TAdapterIdentity P9{"/dev/ttyUSB9", "", ""};
// Has P9's path, but its links mark it as a real adapter, so a match on the path alone is not
// enough.
const TAdapterIdentity B9{"/dev/ttyUSB9", IdB, PortThree};

struct Change {
    std::vector<TAdapterIdentity> Present;
    // Empty means keep waiting, which is a result the test checks like any other.
    std::optional<std::string> Connect;
};

struct WaitRow {
    const char* Name;
    TAdapterIdentity Lost;
    std::vector<Change> Changes;
};

void PrintTo(const WaitRow& row, std::ostream* os) {
    *os << row.Name;
}

class Waits : public testing::TestWithParam<WaitRow> {};

TEST_P(Waits, ConnectOnlyToTheAdapterThatWasLost) {
    const WaitRow& row = GetParam();
    TAdapterWait wait(row.Lost);
    int n = 0;
    for (const Change& change : row.Changes)
        EXPECT_EQ(wait.DeviceToTry(change.Present), change.Connect) << "change " << n++;
}

const std::nullopt_t Wait = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Replug, Waits,
    testing::Values(
        WaitRow{"BackUnderItsName", A0, {{{}, Wait}, {{A0}, "/dev/ttyUSB0"}}},
        WaitRow{"BackUnderAnotherNumber", A0, {{{}, Wait}, {{B0, A1}, "/dev/ttyUSB1"}}},
        WaitRow{"OldEntryLingersAfterTheUnplug",
                A0,
                {{{A0}, Wait}, {{}, Wait}, {{A0}, "/dev/ttyUSB0"}}},
        WaitRow{"NeverGoneNeverTaken", A0, {{{A0}, Wait}, {{A0}, Wait}, {{A0, B0}, Wait}}},
        WaitRow{"AnotherAdapterTakesItsName", A0, {{{}, Wait}, {{B0}, Wait}, {{B0}, Wait}}},
        WaitRow{"AnotherAdapterInItsPort", A0, {{{}, Wait}, {{B0InPortTwo}, Wait}}},
        WaitRow{"BackBeforeUdevMadeItsLinks",
                A0,
                {{{}, Wait}, {{A0NoLinksYet}, Wait}, {{A0}, "/dev/ttyUSB0"}}},
        WaitRow{"NoSerialNumberFollowsItsPort",
                C1,
                {{{C0OtherPort}, Wait}, {{C0OtherPort, C2}, "/dev/ttyUSB2"}}},
        WaitRow{"KnownByPathComesBack", P9, {{{}, Wait}, {{P9}, "/dev/ttyUSB9"}}},
        WaitRow{"KnownByPathNotTakenByAnAdapter", P9, {{{}, Wait}, {{B9}, Wait}}}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
