#pragma once
// The connection's state and the status line built from it.

#include <cstdint>
#include <string>

enum TConnectionState : int32_t {
    stDisconnected = 0,
    stConnected = 1,
    stDisconnecting = 2,
};

const char* StatusWord(TConnectionState state);

// The state word, then "   <device> @ <speed>" once a connect has been tried.
std::string StatusLineText(TConnectionState state, const std::string& portName, int32_t portSpeed);
