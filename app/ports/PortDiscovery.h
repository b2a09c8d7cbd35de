#pragma once
// Which serial devices the port list offers.

#include <functional>
#include <string>
#include <vector>

// The directory the program searches; tests point the window at another.
inline const std::string DeviceDirectory = "/dev/";

// Whole-name match where '*' stands for any run of bytes; case matters.
bool NameMatches(const std::string& pattern, const std::string& name);

// Bare names of the entries of `directory` matching `namePattern`, in the
// order the directory yields them. Entries whose status cannot be read
// (dangling links), directories and hidden names are left out.
std::vector<std::string> FindDeviceNames(const std::string& directory,
                                         const std::string& namePattern);

// The port list: USB adapters, then ACM devices, then the four fixed UARTs.
// `onFound` sees the bare name of every USB and ACM device, in list order.
std::vector<std::string> BuildPortList(const std::string& directory,
                                       const std::function<void(const std::string&)>& onFound);

// First entry equal to `name`, ASCII letters compared without regard to
// case; -1 when there is none.
int FindPortIndex(const std::vector<std::string>& entries, const std::string& name);
