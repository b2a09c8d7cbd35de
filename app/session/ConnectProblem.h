#pragma once
// What the status bar says when a connect fails or a connection ends on its own.

#include "LineSettings.h"

#include <cstdint>
#include <string>

inline const std::string DeviceDisconnectedReason = "Device disconnected";
inline const std::string NotConnectedReason = "Not connected";
inline const std::string WaitingForDeviceReason =
    "Device disconnected - waiting for it to come back";

// "<text> (<code>)"; for permission denied, a hint: the group to join when
// the device's group may use it, else who alone can open it; for a device
// held by another program, that program's name and process id where this
// user can see them.
std::string ConnectFailureReason(int32_t code, const std::string& text,
                                 const std::string& devicePath);

// "Speed <speed> refused: <text> (<code>)"; the line keeps its speed.
std::string SpeedRefusedReason(int32_t speed, int32_t code, const std::string& text);

// "9600 8N1", with " RTS/CTS" or " XON/XOFF" when there is flow control.
std::string LineSettingsText(const TLineSettings& line);

// A driver took the request but the line runs otherwise:
// "Line runs at 9600 8N1: 600 7E1 refused".
std::string SettingsRefusedReason(const TLineSettings& wanted, const TLineSettings& running);

// Errors of a read or a count that mean the device is gone for good.
bool MeansDeviceGone(int32_t code);
