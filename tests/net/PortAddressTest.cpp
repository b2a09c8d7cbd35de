// A typed port: which entries are taken as what, and which are refused
// with what reason.

#include "PortAddress.h"

#include <gtest/gtest.h>

namespace {

// One typed text and its expected outcome. An empty Address marks a refusal, and Reason must then
// be given, since an empty one is found in any string.
struct EntryRow {
    const char* Name;
    std::string Text;
    std::optional<TPortAddress> Address;
    std::string Reason; // a part of it, for a refused entry
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EntryRow; without it a failure prints the row as raw bytes.
void PrintTo(const EntryRow& row, std::ostream* os) {
    *os << row.Name;
}

// The whole address is compared, so the fields a device does not use must come back as an empty
// host and port 0.
TPortAddress Device(const std::string& path) {
    return {TPortKind::Device, path, "", 0};
}
TPortAddress Remote(TPortKind kind, const std::string& host, uint16_t port) {
    return {kind, "", host, port};
}
const auto Rfc = TPortKind::Rfc2217;
const auto Tcp = TPortKind::RawTcp;
const std::nullopt_t Refused = std::nullopt;

class Entries : public testing::TestWithParam<EntryRow> {};

TEST_P(Entries, ReadAsAPortOrRefusedWithAReason) {
    const EntryRow& row = GetParam();
    const TPortEntry entry = ParsePortAddress(row.Text);
    // Two optionals are equal when both are empty or both hold equal values, so this one check
    // covers accepted and refused rows alike.
    EXPECT_EQ(entry.Address, row.Address);
    if (row.Address)
        EXPECT_EQ(entry.Reason, "");
    else
        EXPECT_NE(entry.Reason.find(row.Reason), std::string::npos) << entry.Reason;
}

// Each row runs as a test of its own, named by the lambda at the end, so Name must be unique and
// hold only letters, digits and underscores. The port rows sit on both edges of the range: 65535
// is taken, 0 and 65536 are refused. Blanks are trimmed at the ends, so three spaces count as
// empty, while a newline inside a path is refused. In "::1:2000" the last group could be a port or
// part of the address, hence the demand for brackets.
INSTANTIATE_TEST_SUITE_P(
    Typed, Entries,
    testing::Values(
        EntryRow{"DevicePath", "/dev/ttyAMA0", Device("/dev/ttyAMA0"), ""},
        EntryRow{"DeviceById", "/dev/serial/by-id/usb-FTDI_A-if00-port0",
                 Device("/dev/serial/by-id/usb-FTDI_A-if00-port0"), ""},
        EntryRow{"SpacesAroundIgnored", "  /dev/pts/7\t", Device("/dev/pts/7"), ""},
        // Any absolute path is the device's business, even one with "://".
        EntryRow{"PathWithSchemeLookalike", "/tmp/a://b", Device("/tmp/a://b"), ""},
        EntryRow{"Rfc2217Name", "rfc2217://lab-rack.example:2001",
                 Remote(Rfc, "lab-rack.example", 2001), ""},
        EntryRow{"SchemeInCapitals", "RFC2217://10.0.0.5:7000", Remote(Rfc, "10.0.0.5", 7000), ""},
        EntryRow{"RawTcp", "tcp://127.0.0.1:65535", Remote(Tcp, "127.0.0.1", 65535), ""},
        EntryRow{"Ipv6InBrackets", "tcp://[::1]:2000", Remote(Tcp, "::1", 2000), ""},
        EntryRow{"Ipv6WithZone", "rfc2217://[fe80::1%eth0]:23", Remote(Rfc, "fe80::1%eth0", 23),
                 ""},
        EntryRow{"Empty", "   ", Refused, "Enter a device path"},
        EntryRow{"RelativePath", "ttyUSB0", Refused, "starts with /"},
        EntryRow{"UnknownScheme", "telnet://host:23", Refused, "Unknown scheme \"telnet\""},
        EntryRow{"HostMissing", "rfc2217://:2000", Refused, "Host missing"},
        EntryRow{"PortMissing", "tcp://host", Refused, "Port missing"},
        EntryRow{"PortEmpty", "tcp://host:", Refused, "1 to 65535"},
        EntryRow{"PortZero", "tcp://host:0", Refused, "1 to 65535"},
        EntryRow{"PortTooBig", "tcp://host:65536", Refused, "1 to 65535"},
        EntryRow{"PortWithPath", "tcp://host:2000/x", Refused, "1 to 65535"},
        EntryRow{"PortSigned", "tcp://host:+20", Refused, "1 to 65535"},
        EntryRow{"BareIpv6", "tcp://::1:2000", Refused, "in brackets"},
        EntryRow{"UnclosedBracket", "tcp://[::1:2000", Refused, "closing ]"},
        EntryRow{"NotIpv6InBrackets", "tcp://[host]:2000", Refused, "Not an IPv6 address"},
        EntryRow{"Ipv6WithoutPort", "tcp://[::1]", Refused, "Port missing"},
        EntryRow{"UserInfo", "tcp://user@host:2000", Refused, "holds '@'"},
        EntryRow{"ControlCharacter", "/dev/tty\nUSB0", Refused, "control character"},
        EntryRow{"OverlongPath", "/" + std::string(5000, 'a'), Refused, "too long"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
