#pragma once
// The link for a port as the user typed or picked it: a tty for a device
// path, a network link for rfc2217:// and tcp://. What each kind can do,
// for the window to grey out what it cannot.

#include "PortLink.h"

#include <memory>
#include <string>

// An unopened link for `address`; a tty link for anything that is not a
// remote port's URL (its open then says what is wrong).
std::unique_ptr<TPortLink> MakeAnyLink(const std::string& address);

struct TPortAbilities {
    bool LineSettings = true; // speed, frame, flow control
    bool ModemLines = true;   // DTR, RTS, the indicators, break
    std::string Reason;       // why not, for a tooltip
};
TPortAbilities PortAbilities(const std::string& address);
