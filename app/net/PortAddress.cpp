/*
 * Sorts what the user entered into a device path, a remote host and port, or a reason for refusing
 * it. ParsePortAddress trims the text and rejects control characters, then looks for a scheme: a
 * known one sends the remainder to ParseRemote, and other text must be an absolute path. Only the
 * form is checked; nothing is opened or looked up here.
 */
#include "PortAddress.h"

#include <arpa/inet.h>
#include <limits.h>

#include <algorithm>
#include <cctype>

namespace {
const std::string Forms = "a device path, rfc2217://HOST:PORT or tcp://HOST:PORT";

TPortEntry Refused(std::string reason) {
    return {std::nullopt, std::move(reason)};
}

std::string Trimmed(const std::string& text) {
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    const auto first = std::find_if_not(text.begin(), text.end(), space);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), space).base();
    // In all-blank text the forward search stops at the end and the backward one at the start, so
    // first is not below last and the result is empty.
    return first < last ? std::string(first, last) : std::string();
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool HostNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

// Only the part before % is parsed, as inet_pton takes no zone; the caller keeps the host whole.
bool IsIpv6(const std::string& host) {
    // A zone (fe80::1%eth0) is for the lookup to judge.
    const std::string address = host.substr(0, host.find('%'));
    in6_addr parsed{};
    return inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

TPortEntry ParseRemote(TPortKind kind, const std::string& rest) {
    TPortAddress address;
    address.Kind = kind;
    std::string port;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos)
            return Refused("The IPv6 address has no closing ]");
        address.Host = rest.substr(1, close - 1);
        if (!IsIpv6(address.Host))
            return Refused("Not an IPv6 address in the brackets: " + address.Host);
        // In "[::1]:2000" the bracket closes at index 4, the colon is at 5 and the port starts at
        // 6.
        if (close + 1 == rest.size() || rest[close + 1] != ':')
            return Refused("Port missing: HOST:PORT, as [::1]:2000");
        port = rest.substr(close + 2);
    } else {
        const size_t colon = rest.find(':');
        // Two different positions mean more than one colon, as in ::1:2000, where host and port
        // cannot be told apart. With no colon both are npos, so the test passes and the missing
        // port is reported below.
        if (colon != rest.rfind(':'))
            return Refused("An IPv6 address goes in brackets, as [::1]:2000");
        address.Host = rest.substr(0, colon);
        if (address.Host.empty())
            return Refused("Host missing: HOST:PORT");
        if (colon == std::string::npos)
            return Refused("Port missing: HOST:PORT");
        port = rest.substr(colon + 1);
        const auto bad =
            std::find_if_not(address.Host.begin(), address.Host.end(), HostNameCharacter);
        if (bad != address.Host.end())
            return Refused(std::string("The host name holds '") + *bad + "'");
        if (address.Host.size() > 253)
            return Refused("The host name is longer than 253 characters");
    }
    // Five digits at most keep stoi from overflowing. Anything else becomes 0 and is refused by
    // the range test, which also stops 99999.
    const bool digits =
        !port.empty() && port.size() <= 5 &&
        std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    const int number = digits ? std::stoi(port) : 0;
    if (number < 1 || number > 65535)
        return Refused("The port must be a number from 1 to 65535");
    address.Port = static_cast<uint16_t>(number);
    return {address, {}};
}
} // namespace

TPortEntry ParsePortAddress(const std::string& text) {
    const std::string entry = Trimmed(text);
    if (entry.empty())
        return Refused("Enter " + Forms);
    if (std::any_of(entry.begin(), entry.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return Refused("The entry holds a control character");
    const size_t scheme = entry.find("://");
    if (scheme != std::string::npos) {
        const std::string name = Lower(entry.substr(0, scheme));
        const std::string rest = entry.substr(scheme + 3);
        if (name == "rfc2217")
            return ParseRemote(TPortKind::Rfc2217, rest);
        if (name == "tcp")
            return ParseRemote(TPortKind::RawTcp, rest);
        if (entry[0] != '/')
            return Refused("Unknown scheme \"" + entry.substr(0, scheme) +
                           "\": use rfc2217:// or tcp://");
    }
    if (entry[0] != '/')
        return Refused("A device path starts with /, as /dev/ttyAMA0; or enter " + Forms);
    // PATH_MAX counts the terminating null, so a path of exactly that length is already too long.
    if (entry.size() >= PATH_MAX)
        return Refused("The path is too long");
    TPortAddress address;
    address.Path = entry;
    return {address, {}};
}
