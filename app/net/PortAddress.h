#pragma once
// A port as the user types it: a device path, rfc2217://HOST:PORT or
// tcp://HOST:PORT (an IPv6 address in brackets).

#include <cstdint>
#include <optional>
#include <string>

enum class TPortKind { Device, Rfc2217, RawTcp };

struct TPortAddress {
    TPortKind Kind = TPortKind::Device;
    std::string Path;  // a device's path
    std::string Host;  // a remote port's host name or address, without brackets
    uint16_t Port = 0; // a remote port's TCP port
    bool operator==(const TPortAddress&) const = default;
};

// The entry read as a port, or no port and the reason to show. Spaces
// around the entry are ignored, the scheme may be in any case.
struct TPortEntry {
    std::optional<TPortAddress> Address;
    std::string Reason;
};
TPortEntry ParsePortAddress(const std::string& text);
