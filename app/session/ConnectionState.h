#pragma once
// The connection's state and the status line built from it.

#include "LineSettings.h"

#include <cstdint>
#include <string>

enum TConnectionState : int32_t {
    stDisconnected = 0,
    stConnected = 1,
    stDisconnecting = 2,
};

const char* StatusWord(TConnectionState state);

// The state word, then "   <device> @ <speed>" once a connect has been tried;
// a frame other than 8N1 follows the speed ("7O2"), and flow control after
// it ("RTS/CTS"), so a line that reads garbage shows why at a glance.
std::string StatusLineText(TConnectionState state, const std::string& portName, int32_t portSpeed,
                           const TLineSettings& frame = {});

// What the empty console says: what to do while there is no connection,
// nothing once connected.
const char* ConsolePlaceholder(TConnectionState state);
