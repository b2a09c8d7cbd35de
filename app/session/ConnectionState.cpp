/*
 * Words the connection's state for display; StatusLineText starts from StatusWord and appends the
 * port and its speed, then the frame and flow control only where they differ from the defaults.
 */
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

// The speed shown is portSpeed; frame.Speed is not read.
std::string StatusLineText(TConnectionState state, const std::string& portName, int32_t portSpeed,
                           const TLineSettings& frame) {
    std::string text = StatusWord(state);
    if (portName.empty() || portSpeed <= 0)
        return text;
    text += "   " + portName + " @ " + std::to_string(portSpeed);
    const TLineSettings plain;
    const bool plainFrame = frame.DataBits == plain.DataBits && frame.Parity == plain.Parity &&
                            frame.StopBits == plain.StopBits;
    if (!plainFrame) {
        const TConfigureArguments a = ConfigureArguments(frame);
        // The stop bits come from frame, because TConfigureArguments holds 0 for one stop bit.
        text += ' ' + std::to_string(frame.DataBits) + a.Parity + std::to_string(frame.StopBits);
    }
    if (frame.Flow != TFlowControl::None)
        text += std::string(" ") + FlowControlCaption(frame.Flow);
    return text;
}

const char* ConsolePlaceholder(TConnectionState state) {
    return state == stDisconnected ? "Pick a port and press Connect" : "";
}
