#pragma once
// Which speeds a search tries, in which order, and what the device's kind
// changes about it.

#include <cstdint>
#include <string>
#include <vector>

// Most common first. Without 1200 bit/s on a CDC-ACM device: opening at
// 1200 and dropping DTR puts several boards into their bootloader.
std::vector<int32_t> TrialSpeeds(bool acmDevice);

// A ttyACM device, by the path's own name or the node it leads to.
bool IsAcmDevice(const std::string& path);

// The cp210x driver counts framing and parity errors only with input parity
// checking on; the others count without it or not at all.
bool CountsErrorsOnlyWhenChecking(const std::string& path, const std::string& sysfsRoot);
