#include "ConnectionState.h"

const char* StatusWord(TConnectionState state) {
    switch (state) {
    case stConnected:
        return "CONNECTED";
    case stDisconnecting:
        return "DISCONNECTING";
    case stDisconnected:
        break;
    }
    return "DISCONNECTED";
}

std::string StatusLineText(TConnectionState state, const std::string& portName, int32_t portSpeed) {
    std::string text = StatusWord(state);
    if (!portName.empty() && portSpeed > 0)
        text += "   " + portName + " @ " + std::to_string(portSpeed);
    return text;
}
