#pragma once
// What the status bar says when a connect fails or a connection ends on its own.

#include <cstdint>
#include <string>

inline const std::string DeviceDisconnectedReason = "Device disconnected";

// "<text> (<code>)"; for permission denied, a hint naming the group that
// owns `devicePath`, since joining it is what gives access.
std::string ConnectFailureReason(int32_t code, const std::string& text,
                                 const std::string& devicePath);

// Errors of a read or a count that mean the device is gone for good.
bool MeansDeviceGone(int32_t code);
