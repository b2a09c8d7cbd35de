#pragma once
// What the status bar says when a connect fails or a connection ends on its own.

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

// Errors of a read or a count that mean the device is gone for good.
bool MeansDeviceGone(int32_t code);
