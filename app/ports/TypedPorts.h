#pragma once
// Ports the user typed (Program > Open port...) join the device list for
// this run, after the devices found, and stay when the list is rebuilt.

#include <string>
#include <vector>

// The most typed ports kept; the oldest gives way.
inline constexpr size_t TypedPortLimit = 16;

// Adds `entry` at the end unless it is there already.
void AddTypedPort(std::vector<std::string>& typed, const std::string& entry);

// The devices found, then the typed ports that are not among them.
std::vector<std::string> WithTypedPorts(std::vector<std::string> found,
                                        const std::vector<std::string>& typed);
